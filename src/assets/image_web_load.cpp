/*
 * Runs a web image load on one heap copy of the caller's ImageWebLoad, which travels as the
 * request's user data: Completed reads it to hand over the bytes and build the event's map, and
 * Freed deletes it.
 */
#include "assets/image_web_load.h"

#include <cstring>

#include "data/async_requests.h"
#include "data/ds_tables.h"
#include "data/http_requests.h"

namespace {

int32_t Completed(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex) {
  const auto* load = static_cast<const ImageWebLoad*>(userData);
  const int32_t status = record->m_Status.load(), size = record->m_Used.load();
  const char* url = record->m_pURL ? record->m_pURL : "";
  *mapIndex = DS_MapCreateFromPairs(4, "filename", 0.0, url, "id", double(load->index), nullptr, "http_status",
                                    double(status), nullptr, "status", size > 0 ? 0.0 : -1.0, nullptr);
  // The "status" above depends on the bytes alone: a 404 with a body reports 0 there, yet its
  // bytes are not handed on.
  if (status == 200 && size > 0 && record->m_pData && load->arrived) {
    char where[1024];
    LoadSave_RedactURL(url, where, sizeof where);
    load->arrived(*load, record->m_pData, size, where);
  }
  return ASYNC_EVENT_IMAGE_LOADED;
}

void Freed(HTTP_REQ_CONTEXT* record) {
  delete static_cast<ImageWebLoad*>(record->m_pUserData);
  record->m_pUserData = nullptr;
}

}  // namespace

bool ImageWebLoad_IsAddress(const char* name) {
  return name && (std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0);
}

void ImageWebLoad_Start(const char* url, const ImageWebLoad& load) {
  LoadSave_SetHttpUsed(true);
  auto* copy = new ImageWebLoad(load);
  int32_t id = -1;
  LoadSave_HttpGet(url, -1, Completed, Freed, copy, &id);
  if (id < 0) delete copy;  // no request was made: the client could not start
}
