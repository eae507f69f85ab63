// Sprites and backgrounds from web addresses, fetched from a server this
// test runs on 127.0.0.1: the index comes back at once and stays empty until
// an async pass fills it and raises the image-loaded event with its map; a
// missing page, an empty answer and bytes that are no image leave it empty;
// a load begun before the table was emptied fills nothing of the new table.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "assets/background.h"
#include "assets/sprite.h"
#include "data/async_requests.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "game/resource_functions.h"
#include "gfx/gfx_test_support.h"
#include "gfx/image_fixtures.h"
#include "support/local_http_server.h"

namespace {

using namespace std::chrono_literals;

// One image-loaded event: its subtype and map, and what its target held
// while the event ran.
struct ImageEvent {
  int32_t subtype = 0;
  std::map<std::string, std::string> map;
  int frames = -1;  // the sprite's frame count, or the background's width
};
std::vector<ImageEvent> g_events;
bool g_sprites = true;  // whether the events target sprites or backgrounds
std::vector<int32_t> g_refreshed;

std::string Text(const RValue& v) {
  if (v.Kind() == KIND_STRING) return v.GetString() ? v.GetString() : "";
  char* t = RValue_ToText(&v);
  std::string s = t;
  KX_FREE(t);
  return s;
}

// Records the image-loaded events; the transfers' progress events (HTTP
// events with status 1) are left out.
void RecordEvent(int32_t subtype, int32_t mapIndex) {
  if (subtype == ASYNC_EVENT_HTTP) return;
  ImageEvent e;
  e.subtype = subtype;
  if (const CDS_Map* m = DS_MapGet(mapIndex)) m->ForEach([&](const RValuePair* p) { e.map[Text(p->key)] = Text(p->value); });
  const int id = std::stoi(e.map.count("id") ? e.map["id"] : "-1");
  if (g_sprites) {
    if (CSprite* s = Sprite_Data(id)) e.frames = s->m_numFrames;
  } else if (CBackground* b = Background_Data(id)) {
    e.frames = b->GetWidth();
  }
  g_events.push_back(e);
}

class ImageWebLoads : public ::testing::Test {
 protected:
  void SetUp() override {
    Graphics_SetDeviceFactory(RecorderFactory);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
    ASSERT_TRUE(server.Running());
    g_events.clear();
    g_refreshed.clear();
    g_sprites = true;
    Sprite_SetWebLoadedHook([](int32_t sprite) { g_refreshed.push_back(sprite); });
  }
  void TearDown() override {
    LoadSave_ClearRequests();
    Sprite_SetWebLoadedHook(Resource_RefreshSpriteInstances);
    Sprite_Reset();
    Background_Init();
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    Graphics_SetDeviceFactory(nullptr);
  }
  std::string Url(const std::string& path) const { return server.Address() + path; }
  // Runs async passes, one per "frame", until n events have come.
  bool PumpEvents(size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (g_events.size() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      LoadSave_HandleAsyncRequests(RecordEvent);
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  const ImageEvent* EventFor(int id) const {
    for (const ImageEvent& e : g_events)
      if (e.map.count("id") && e.map.at("id") == std::to_string(id)) return &e;
    return nullptr;
  }

  static LocalHttpAnswer Route(const std::string&, const std::string& target, const std::string&) {
    const std::string path = target.substr(0, target.find('?'));
    if (path == "/strip.png") {
      const std::vector<uint8_t> png = MakePng(40, 10);
      return {"200 OK", std::string(png.begin(), png.end()), "image/png"};
    }
    if (path == "/garbage") return {"200 OK", "no picture here"};
    if (path == "/empty") return {"200 OK", ""};
    return {"404 Not Found", "missing"};
  }
  LocalHttpServer server{Route};
  ConsoleCapture console;
};

TEST_F(ImageWebLoads, SpritesComeBackAtOnceAndFillInTheAsyncPass) {
  const int before = Sprite_Count();
  const int strip = Sprite_Add(Url("/strip.png").c_str(), 2, false, false, false, true, 1, 2);
  const int missing = Sprite_Add(Url("/missing.png").c_str(), 1, false, false, false, false, 0, 0);
  const int empty = Sprite_Add(Url("/empty").c_str(), 1, false, false, false, false, 0, 0);
  const int garbage = Sprite_Add(Url("/garbage?token=secret").c_str(), 1, false, false, false, false, 0, 0);
  EXPECT_EQ(strip, before);
  EXPECT_EQ(garbage, before + 3);
  for (int index : {strip, missing, empty, garbage}) {
    ASSERT_TRUE(Sprite_Exists(index));
    EXPECT_EQ(Sprite_Data(index)->m_numFrames, 0) << "nothing before the async pass";
    EXPECT_EQ(Sprite_Find(Sprite_Name(index)), index);
  }
  ASSERT_TRUE(PumpEvents(4));

  struct Expect {
    int index;
    std::string path, httpStatus, status;
    int frames;
  };
  for (const Expect& x : {Expect{strip, "/strip.png", "200", "0", 2}, Expect{missing, "/missing.png", "404", "0", 0},
                          Expect{empty, "/empty", "200", "-1", 0}, Expect{garbage, "/garbage?token=secret", "200", "0", 0}}) {
    SCOPED_TRACE(x.path);
    const ImageEvent* e = EventFor(x.index);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->subtype, 60);
    EXPECT_EQ(e->map.size(), 4u);
    EXPECT_EQ(e->map.at("filename"), Url(x.path));
    EXPECT_EQ(e->map.at("http_status"), x.httpStatus);
    EXPECT_EQ(e->map.at("status"), x.status);
    EXPECT_EQ(e->frames, x.frames) << "the sprite is filled before its event runs";
  }
  const CSprite* s = Sprite_Data(strip);
  EXPECT_EQ(s->m_width, 20);
  EXPECT_EQ(s->m_height, 10);
  EXPECT_EQ(s->m_xOrigin, 1);
  EXPECT_EQ(s->m_yOrigin, 2);
  EXPECT_EQ(s->m_index, strip);
  // The instances that show a filled sprite are told; the bytes that are no
  // picture are reported with the address, its query left out.
  std::sort(g_refreshed.begin(), g_refreshed.end());  // the transfers end in any order
  EXPECT_EQ(g_refreshed, (std::vector<int32_t>{strip, garbage}));
  EXPECT_NE(console.errors.text.find("Failed to decode data in Sprite_Add " + Url("/garbage") +
                                     ": not a PNG, JPEG or GIF image"), std::string::npos)
      << console.errors.text;
  EXPECT_EQ(console.errors.text.find("secret"), std::string::npos);

  // Replacing from the web answers false at once and fills later.
  g_events.clear();
  EXPECT_FALSE(Sprite_Replace(missing, Url("/strip.png").c_str(), 4, false, false, false, false, 0, 0));
  EXPECT_EQ(Sprite_Data(missing)->m_numFrames, 0);
  ASSERT_TRUE(PumpEvents(1));
  EXPECT_EQ(Sprite_Data(missing)->m_numFrames, 4);
  EXPECT_EQ(Sprite_Data(missing)->m_width, 10);
}

TEST_F(ImageWebLoads, ALoadBegunBeforeTheTableWasEmptiedFillsNothing) {
  const int old = Sprite_Add(Url("/strip.png").c_str(), 1, false, false, false, false, 0, 0);
  const int oldBackground = Background_Add(Url("/strip.png").c_str(), false, false, false);
  // The game is read again: new tables take the same indices.
  Sprite_Reset();
  Background_Init();
  const int fresh = Sprite_Create();
  const int freshBackground = Background_Create();
  ASSERT_EQ(fresh, old);
  ASSERT_EQ(freshBackground, oldBackground);
  ASSERT_TRUE(PumpEvents(2));
  EXPECT_EQ(Sprite_Data(fresh)->m_numFrames, 0);
  EXPECT_EQ(Background_Data(freshBackground)->GetWidth(), 0);
  EXPECT_TRUE(g_refreshed.empty());
  // A deleted sprite is not brought back.
  g_events.clear();
  const int deleted = Sprite_Add(Url("/strip.png").c_str(), 1, false, false, false, false, 0, 0);
  ASSERT_TRUE(Sprite_Delete(deleted));
  ASSERT_TRUE(PumpEvents(1));
  EXPECT_FALSE(Sprite_Exists(deleted));
  ASSERT_NE(EventFor(deleted), nullptr);
  EXPECT_EQ(EventFor(deleted)->map.at("http_status"), "200");
}

TEST_F(ImageWebLoads, BackgroundsComeBackAtOnceAndFillInTheAsyncPass) {
  g_sprites = false;
  const int strip = Background_Add(Url("/strip.png").c_str(), false, false, false);
  const int missing = Background_Add(Url("/missing.png").c_str(), false, false, false);
  const int garbage = Background_Add(Url("/garbage").c_str(), false, false, false);
  for (int index : {strip, missing, garbage}) {
    ASSERT_TRUE(Background_Exists(index));
    EXPECT_EQ(Background_Data(index)->GetWidth(), 0);
  }
  ASSERT_TRUE(PumpEvents(3));
  struct Expect {
    int index;
    std::string path, httpStatus;
    int width;
  };
  for (const Expect& x : {Expect{strip, "/strip.png", "200", 40}, Expect{missing, "/missing.png", "404", 0},
                          Expect{garbage, "/garbage", "200", 0}}) {
    SCOPED_TRACE(x.path);
    const ImageEvent* e = EventFor(x.index);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->subtype, 60);
    EXPECT_EQ(e->map.at("filename"), Url(x.path));
    EXPECT_EQ(e->map.at("http_status"), x.httpStatus);
    EXPECT_EQ(e->map.at("status"), "0");
    EXPECT_EQ(e->frames, x.width) << "the background is filled before its event runs";
  }
  EXPECT_EQ(Background_Data(strip)->GetHeight(), 10);
  EXPECT_NE(console.errors.text.find("Failed to decode background data in " + Url("/garbage") +
                                     ": not a PNG, JPEG or GIF image (unknown first bytes)\n"), std::string::npos)
      << console.errors.text;

  g_events.clear();
  EXPECT_FALSE(Background_Replace(missing, Url("/strip.png").c_str(), false, false, false));
  ASSERT_TRUE(PumpEvents(1));
  EXPECT_EQ(Background_Data(missing)->GetWidth(), 40);
}

}  // namespace
