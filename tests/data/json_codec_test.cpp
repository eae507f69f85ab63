// JSON encoding and decoding of ds_map trees: the exact text written, the
// number typing and the int64 marker, the wrapping of texts that are no
// object, nulls, nested maps and lists (also through the secure map files),
// and nesting too deep to follow.
#include "data/json_codec.h"

#include <json-c/json.h>

#include <string>

#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_nesting.h"
#include "data/file_fixture.h"
#include "data/ds_tables.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_function.h"

namespace {

using JsonCodec = FileTest;

std::string Encoded(double map) { return DSTest::Shown("json_encode", map); }

TEST_F(JsonCodec, WritesTheFixedTextForEveryKind) {
  struct Case {
    RValue value;
    std::string text;
  } cases[] = {
      {RValue_Real(1.5), "{ \"v\": 1.500000 }"},
      {RValue_Int32(-7), "{ \"v\": -7 }"},
      {RValue_Int64(5), "{ \"v\": 5 }"},
      {RValue_Int64(2147483647), "{ \"v\": 2147483647.000000 }"},
      {RValue_Int64(-2147483647), "{ \"v\": -2147483647 }"},
      {RValue_Int64((int64_t(1) << 60) + 1), "{ \"v\": \"@i64@1000000000000001$i64$\" }"},
      {RValue_Int64(-1), "{ \"v\": -1 }"},
      {RValue_Bool(true), "{ \"v\": true }"},
      {RValue_OfKind(KIND_UNDEFINED), "{ \"v\": null }"},
      {RValue_OfKind(KIND_VEC3), "{ \"v\": null }"},
      {Text("a\"b/c\\d\b\t\n\r\x01\x0c\xC3\xA9"), "{ \"v\": \"a\\\"b\\/c\\\\d\\b\\t\\n\\r\\u0001\\u000c\xC3\xA9\" }"},
  };
  for (Case& c : cases) {
    const double map = Real("ds_map_create");
    RValue key = Text("v");
    Call("ds_map_add", map, key, c.value);
    EXPECT_EQ(Encoded(map), c.text);
    RValue_Free(&key);
    RValue_Free(&c.value);
  }
  EXPECT_EQ(Encoded(Real("ds_map_create")), "{ }");
  EXPECT_EQ(Shown("json_encode", 99), "");  // no map: the empty text
}

TEST_F(JsonCodec, KeysAreTheirDisplayTextAndTheLaterOfTwoWins) {
  const double map = Real("ds_map_create");
  Call("ds_map_add", map, 2.5, "real");
  EXPECT_EQ(Encoded(map), "{ \"2.50\": \"real\" }");
  const double twice = Real("ds_map_create");
  Call("ds_map_add", twice, 1, "number");
  Call("ds_map_add", twice, "1", "text");
  const std::string text = Encoded(twice);
  EXPECT_TRUE(text == "{ \"1\": \"text\" }" || text == "{ \"1\": \"number\" }") << text;
  // The member written is the entry the map visits later.
  std::string later;
  DS_MapGet(int32_t(twice))->ForEach([&](const RValuePair* e) { later = Show(e->value); });
  EXPECT_EQ(text, "{ \"1\": \"" + later + "\" }");
}

// A key that is no string takes its text from its toString; one that
// destroys the map being written (or its nested list) leaves the writer
// walking its copies of the entries.
double g_doomedMap = -1, g_doomedList = -1;
void DestroysTheMap(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  DS_MapDestroyIndex(int32_t(g_doomedMap));
  if (g_doomedList >= 0) DSTest::Call("ds_list_destroy", g_doomedList);
  result->SetString("key");
}

TEST_F(JsonCodec, AKeyWhoseTextDestroysTheMapIsWrittenFromACopy) {
  g_doomedMap = Real("ds_map_create");
  RValue key;
  JS_ConstructPlainObject(&key, nullptr, nullptr, 0, nullptr);
  KXObjectBase* fn = JS_CreateBuiltinFunction(DestroysTheMap, 0, false);
  key.pObj->AddObject("toString", fn, FLAG_CONFIGURABLE | FLAG_WRITABLE);
  g_GC.globalObject->Add("__json_key", &key, 0);
  Call("ds_map_add", g_doomedMap, key, 5);
  Call("ds_map_add", g_doomedMap, "after", "text");
  const std::string text = Encoded(g_doomedMap);
  EXPECT_NE(text.find("\"key\": 5.000000"), std::string::npos) << text;
  EXPECT_NE(text.find("\"after\": \"text\""), std::string::npos) << text;
  EXPECT_EQ(DS_MapGet(int32_t(g_doomedMap)), nullptr) << "the key's toString destroyed it";

  // A list inside another map: its elements are looked up again as they are
  // written, and a list destroyed meanwhile ends.
  g_doomedMap = Real("ds_map_create");
  g_doomedList = Real("ds_list_create");
  const double outer = Real("ds_map_create");
  Call("ds_list_add", g_doomedList, 1, 2, 3);
  Call("ds_map_add_list", outer, "list", g_doomedList);
  Call("ds_map_add", g_doomedMap, key, 1);
  Call("ds_map_add_map", outer, "map", g_doomedMap);
  EXPECT_NE(Encoded(outer).find("\"key\": 1.000000"), std::string::npos);
  g_doomedList = -1;
}

TEST_F(JsonCodec, NestedMapsAndListsRoundTrip) {
  const double map = Real("ds_map_create");
  const double list = Real("ds_list_create");
  Call("ds_list_add", list, 1, "two");
  const double inner = Real("ds_map_create");
  Call("ds_map_add", inner, "deep", 3);
  Call("ds_list_add", list, inner);
  Call("ds_list_mark_as_map", list, 2);
  Call("ds_map_add_list", map, "items", list);
  const std::string text = Encoded(map);
  EXPECT_EQ(text, "{ \"items\": [ 1.000000, \"two\", { \"deep\": 3.000000 } ] }");
  const double back = Real("json_decode", text.c_str());
  EXPECT_EQ(Encoded(back), text);
  EXPECT_EQ(Real("ds_map_is_list", back, "items"), 1);
  RValue items = Call("ds_map_find_value", back, "items");
  RValue third = Call("ds_list_find_value", items, 2);
  EXPECT_EQ(Real("ds_list_is_map", items, 2), 1);
  EXPECT_EQ(Real("ds_map_find_value", third, "deep"), 3);
  RValue_Free(&items);
  RValue_Free(&third);
  // A flag whose index names nothing is written as null, never followed.
  const double broken = Real("ds_map_create");
  RValue key = Text("gone"), gone = RValue_Real(9999);
  gone.kind |= DS_NESTED_MAP;
  DS_MapGet(int32_t(broken))->Add(&key, &gone);
  RValue_Free(&key);
  EXPECT_EQ(Encoded(broken), "{ \"gone\": null }");
}

TEST_F(JsonCodec, DecodingWrapsWhatIsNoObject) {
  struct {
    RValue in;
    std::string encoded;  // of the decoded map; "" for -1
  } cases[] = {
      {Text(""), "{ \"default\": \"\" }"},
      {Text("  [1, 2] "), "{ \"default\": [ 1.000000, 2.000000 ] }"},
      {Text("hello"), "{ \"default\": \"hello\" }"},
      {RValue_Real(5), "{ \"default\": \"5.00\" }"},
      {Text("{ \"a\": null, \"b\": true }"), "{ \"b\": 1.000000 }"},
      {Text("{ \"a\": [null, 3000000000] }"), "{ \"a\": [ null, 3000000000.000000 ] }"},
      {Text("\xEF\xBB\xBF{ \"bom\": 1 }"), "{ \"bom\": 1.000000 }"},
      {Text("{ \"a\": }"), ""},
      {Text("   "), "{ \"default\": \"   \" }"},
  };
  for (auto& c : cases) {
    const double map = Real("json_decode", c.in);
    if (c.encoded.empty()) {
      EXPECT_EQ(map, -1) << Show(c.in);
    } else {
      EXPECT_GE(map, 0) << Show(c.in);
      EXPECT_EQ(Encoded(map), c.encoded) << Show(c.in);
    }
    RValue_Free(&c.in);
  }
}

TEST_F(JsonCodec, ScalarsAndTheInt64Marker) {
  struct Case {
    const char* json;
    uint32_t kind;
    std::string shown;
  } cases[] = {
      {"null", KIND_UNDEFINED, "undefined"},
      {"true", KIND_REAL, "1"},
      {"2.25", KIND_REAL, "2.25"},
      {"3000000000", KIND_REAL, "3000000000"},
      {"\"@i64@1000000000000001$i64$\"", KIND_INT64, "1152921504606846977"},
      {"\"@i64@ffffffffffffffff$i64$\"", KIND_INT64, "-1"},
      {"\"@i64@$i64$\"", KIND_STRING, "@i64@$i64$"},  // too short to be the marker
      {"\"plain\"", KIND_STRING, "plain"},
  };
  for (const Case& c : cases) {
    json_object* json = json_tokener_parse(c.json);
    RValue v = RValue_OfKind(KIND_UNDEFINED);
    Json_ScalarToValue(json, &v);
    EXPECT_EQ(v.Kind(), c.kind) << c.json;
    EXPECT_EQ(Show(v), c.shown) << c.json;
    RValue_Free(&v);
    json_object_put(json);
  }
}

TEST_F(JsonCodec, TheNativeDecodersFillNewOrLiveStructures) {
  const double map = Real("ds_map_create");
  Call("ds_map_add", map, "kept", 1);
  EXPECT_EQ(Json_DecodeMapText("{ \"kept\": 2, \"added\": [1] }", int32_t(map)), -1);
  EXPECT_EQ(Real("ds_map_find_value", map, "kept"), 1);  // a present key keeps its value
  EXPECT_EQ(Real("ds_map_is_list", map, "added"), 1);
  EXPECT_EQ(Json_DecodeMapText("[1]", -1), -1);
  EXPECT_EQ(Json_DecodeMapText("not json", -1), -1);
  EXPECT_GE(Json_DecodeMapText("{ }", -1), 0);

  const int32_t list = Json_DecodeListText("{ \"xs\": [4, 5] }", "xs", -1);
  ASSERT_GE(list, 0);
  EXPECT_EQ(Real("ds_list_size", list), 2);
  EXPECT_EQ(Json_DecodeListText("{ \"xs\": [6] }", "xs", list), -1);
  EXPECT_EQ(Real("ds_list_size", list), 3);
  EXPECT_EQ(Json_DecodeListText("{ \"xs\": [] }", "xs", -1), -1);
  EXPECT_EQ(Json_DecodeListText("{ \"xs\": 1 }", "xs", -1), -1);

  const char text[] = "  \t{";
  EXPECT_EQ(Json_SkipSpace(text, 1, 10), text + 3);
  EXPECT_EQ(Json_SkipSpace(text, 1, 1), text + 1);
  EXPECT_EQ(Json_SkipSpace(text, 1, 0), text);
}

TEST_F(JsonCodec, SecureMapsKeepNestedStructures) {
  const double map = Real("ds_map_create");
  const double list = Real("ds_list_create");
  Call("ds_list_add", list, "a", 2);
  Call("ds_map_add_list", map, "list", list);
  const double inner = Real("ds_map_create");
  Call("ds_map_add", inner, "x", -1);
  Call("ds_map_add_map", map, "inner", inner);
  const std::string text = Encoded(map);
  Call("ds_map_secure_save", map, "secure.dat");
  const double loaded = Real("ds_map_secure_load", "secure.dat");
  ASSERT_GE(loaded, 0);
  EXPECT_EQ(Encoded(loaded), text);
  EXPECT_EQ(Real("ds_map_is_map", loaded, "inner"), 1);

  const double buffer = Real("buffer_create", 0, buffer_grow, 1);
  EXPECT_EQ(Real("ds_map_secure_save_buffer", map, buffer), 0);
  Call("buffer_seek", buffer, buffer_seek_start, 0);
  const double fromBuffer = Real("ds_map_secure_load_buffer", buffer);
  ASSERT_GE(fromBuffer, 0);
  EXPECT_EQ(Encoded(fromBuffer), text);
  EXPECT_EQ(Real("ds_map_secure_load_buffer", buffer), -1);  // at its end now
  EXPECT_EQ(Error("ds_map_secure_save_buffer", map, 77), "Illegal Buffer Index 77");
}

TEST_F(JsonCodec, NestingTooDeepIsWrittenAsNullAndTheTextReadsBack) {
  // A chain of maps deeper than the writer follows: no stack runs out, and
  // the text written is as deep as JSON text from this program gets.
  const double top = Real("ds_map_create");
  double at = top;
  for (int i = 0; i < kJsonMaxDepth + 50; ++i) {
    const double next = Real("ds_map_create");
    Call("ds_map_add_map", at, "n", next);
    at = next;
  }
  const std::string text = Encoded(top);
  EXPECT_NE(text.find("\"n\": null"), std::string::npos);
  EXPECT_EQ(text.rfind("{ \"n\": { ", 0), 0u);

  // Every reader takes it; read back, the innermost map loses its null
  // member.
  std::string back = text;
  const size_t cut = back.find("{ \"n\": null }");
  ASSERT_NE(cut, std::string::npos);
  back.replace(cut, 13, "{ }");
  const double decoded = Real("json_decode", text.c_str());
  ASSERT_GE(decoded, 0);
  EXPECT_TRUE(Encoded(decoded) == back);
  EXPECT_EQ(Real("ds_map_secure_save", top, "deep.dat"), 0);  // written
  const double loaded = Real("ds_map_secure_load", "deep.dat");
  ASSERT_GE(loaded, 0) << "a map saved as a success must load";
  EXPECT_TRUE(Encoded(loaded) == back);

  // The deepest array a script object writes, which json_decode wraps in
  // one more level.
  const std::string array = std::string(size_t(kJsonMaxDepth), '[') + "1" + std::string(size_t(kJsonMaxDepth), ']');
  const double wrapped = Real("json_decode", array.c_str());
  ASSERT_GE(wrapped, 0);
  EXPECT_EQ(Real("ds_map_is_list", wrapped, "default"), 1);
}

}  // namespace
