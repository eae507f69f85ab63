// The asset-tag built-ins: an asset is given by name (found with Asset_Find)
// or by index and a later type argument; tags as one string or an array of
// strings.
#include "base/memory_manager.h"
#include "game/asset_query.h"
#include "game/resource_functions.h"
#include "game/resource_support.h"
#include "game/tag_manager.h"
#include "value/script_error.h"

namespace {

// A name list that frees itself.
struct NameList {
  const char** names = nullptr;
  int32_t count = 0;
  NameList(RValue* args, int position, const char* builtin) {
    names = Resource_ReadNameList(args, position, builtin, &count);
  }
  ~NameList() { KX_FREE(names); }
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;
};

// The asset of an asset_ built-in: a name, or an index and its type at
// `typePosition`. False after the built-in's error when the count is not
// one it takes or the type is missing.
bool ReadAsset(RValue* args, int argc, int firstCount, int typePosition, const char* name, int32_t* index,
               int32_t* type) {
  if (argc != firstCount && argc != firstCount + 1) {
    Resource_WrongCount(name);
    return false;
  }
  if (args[0].Kind() == KIND_STRING) {
    *type = -1;
    *index = Asset_Find(args[0].GetString(), type);
    return true;
  }
  if (argc <= typePosition) {
    VM_Error("%s() - asset type argument is required", name);
    return false;
  }
  *index = KXGetInt32Sat(args, 0);
  *type = KXGetInt32Sat(args, typePosition);
  return true;
}

// add, remove, has-all and has-any: asset, tags [, type].
using TagOperation = bool (*)(int32_t index, int32_t type, const char** tags, int32_t count);

bool HasAll(int32_t index, int32_t type, const char** tags, int32_t count) {
  return TagManager_HasTags(index, type, tags, count, true);
}
bool HasAny(int32_t index, int32_t type, const char** tags, int32_t count) {
  return TagManager_HasTags(index, type, tags, count, false);
}

// `name` for the errors, `listName` for the tag list's warnings.
void TagsCall(RValue* result, int argc, RValue* args, const char* name, const char* listName, TagOperation op) {
  Resource_SetReal(result, 0);
  int32_t index, type;
  if (!ReadAsset(args, argc, 2, 2, name, &index, &type)) return;
  NameList tags(args, 1, listName);
  if (!tags.names) return;
  Resource_SetReal(result, op(index, type, tags.names, tags.count) ? 1 : 0);
}

RESOURCE_HANDLER(F_AssetAddTags) { TagsCall(result, argc, args, "asset_add_tags", "asset_add_tags", TagManager_AddTags); }
RESOURCE_HANDLER(F_AssetRemoveTags) {
  TagsCall(result, argc, args, "asset_remove_tags", "asset_remove_tags", TagManager_RemoveTags);
}
RESOURCE_HANDLER(F_AssetHasTags) { TagsCall(result, argc, args, "asset_has_tag", "asset_has_tag", HasAll); }
RESOURCE_HANDLER(F_AssetHasAnyTag) { TagsCall(result, argc, args, "asset_has_any_tag", "asset_has_tag", HasAny); }

RESOURCE_HANDLER(F_AssetClearTags) {
  Resource_SetReal(result, 0);
  int32_t index, type;
  if (!ReadAsset(args, argc, 1, 1, "asset_clear_tags", &index, &type)) return;
  Resource_SetReal(result, TagManager_ClearTags(index, type) ? 1 : 0);
}

RESOURCE_HANDLER(F_AssetGetTags) {
  Resource_SetStringArray(result, nullptr, 0);
  int32_t index, type;
  if (!ReadAsset(args, argc, 1, 1, "asset_get_tags", &index, &type)) return;
  if (const TagList* list = TagManager_GetAssetTags(index, type)) Resource_SetStringArray(result, list->tags, list->count);
}

RESOURCE_HANDLER(F_TagGetAssets) {
  Resource_SetStringArray(result, nullptr, 0);
  if (argc != 1) {
    Resource_WrongCount("tag_get_assets");
    return;
  }
  NameList tags(args, 0, "tag_get_assets");
  if (!tags.names) return;
  int32_t length = 0;
  const char** names = TagManager_GetAssetNames(tags.names, tags.count, &length);
  Resource_SetStringArray(result, names, length);
  KX_FREE(names);
}

RESOURCE_HANDLER(F_TagGetAssetIds) {
  Resource_SetRealArray(result, nullptr, 0);
  if (argc != 2) {
    Resource_WrongCount("tag_get_asset_ids");
    return;
  }
  NameList tags(args, 0, "tag_get_asset_ids");
  if (!tags.names) return;
  int32_t length = 0;
  int32_t* ids = TagManager_GetAssetIds(tags.names, tags.count, KXGetInt32Sat(args, 1), &length);
  Resource_SetRealArray(result, ids, length);
  KX_FREE(ids);
}

constexpr auto Always = ResourceVariant::Always;

const ResourceFunction kTagFunctions[] = {
    {"tag_get_asset_ids", F_TagGetAssetIds, 2, Always},
    {"tag_get_assets", F_TagGetAssets, 1, Always},
    {"asset_get_tags", F_AssetGetTags, 1, Always},
    {"asset_add_tags", F_AssetAddTags, 2, Always},
    {"asset_remove_tags", F_AssetRemoveTags, 2, Always},
    {"asset_has_tags", F_AssetHasTags, 2, Always},
    {"asset_has_any_tag", F_AssetHasAnyTag, 2, Always},
    {"asset_clear_tags", F_AssetClearTags, 1, Always},
};

}  // namespace

void Resource_RegisterTagFunctions() { Resource_Register(kTagFunctions); }
