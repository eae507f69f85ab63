// Paths: the PATH chunk laid out by hand and written by the builder, the
// computed lists of straight and smooth paths, positions along them, the
// transforms and the path table.
#include "world/path.h"

#include <cmath>
#include <cstring>

#include "game/game_chunks.h"
#include "world_fixture.h"

namespace {

class PathTest : public WorldTest {
 protected:
  void TearDown() override {
    Path_FreeAll();
    WorldTest::TearDown();
  }
  // A path made in memory from points (x, y, speed).
  static CPath* Make(std::vector<CPathPoint> points, int kind, bool closed, int precision = 4) {
    CPath* p = Path_Find(Path_Add());
    p->SetKind(kind);
    p->SetClosed(closed);
    p->SetPrecision(precision);
    for (const CPathPoint& q : points) p->AddPoint(q.x, q.y, q.speed);
    return p;
  }
  static std::vector<std::vector<float>> Computed(const CPath* p) {
    std::vector<std::vector<float>> out;
    for (int32_t i = 0; i < p->m_computedCount; ++i) {
      const CPathComputedPoint& c = p->m_computed[i];
      out.push_back({c.x, c.y, c.speed});
    }
    return out;
  }
};

// ---- the chunk ------------------------------------------------------------------

// Little-endian words and floats appended to a byte image.
struct Bytes {
  std::vector<uint8_t> data;
  void U32(uint32_t v) {
    for (int b = 0; b < 4; ++b) data.push_back(uint8_t(v >> (8 * b)));
  }
  void F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  void Put(size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) data[at + size_t(b)] = uint8_t(v >> (8 * b));
  }
};

// A PATH body laid out from the field list, at the start of the image (its
// offsets count from there): three slots, the middle one empty; a straight
// open path named "pth_walk" and a smooth closed one of precision 2 without
// a name.
Bytes HandLaidPathChunk() {
  Bytes b;
  b.U32(3);  // path count
  const size_t table = b.data.size();
  for (int i = 0; i < 3; ++i) b.U32(0);
  b.Put(table, uint32_t(b.data.size()));
  const size_t nameWord = b.data.size();
  b.U32(0);   // name offset, patched below
  b.U32(0);   // straight
  b.U32(0);   // open
  b.U32(4);   // precision
  b.U32(3);   // points
  for (float v : {0.f, 0.f, 100.f, 30.f, 40.f, 50.f, 30.f, 100.f, 100.f}) b.F32(v);
  b.Put(table + 8, uint32_t(b.data.size()));
  b.U32(0);   // no name
  b.U32(1);   // smooth
  b.U32(7);   // any non-zero word is closed
  b.U32(2);   // precision
  b.U32(4);
  for (float v : {0.f, 0.f, 100.f, 64.f, 0.f, 100.f, 64.f, 64.f, 100.f, 0.f, 64.f, 100.f}) b.F32(v);
  b.Put(nameWord, uint32_t(b.data.size()));
  for (char c : std::string("pth_walk")) b.data.push_back(uint8_t(c));
  b.data.push_back(0);
  return b;
}

// Reads a body that begins the image through the PATH reader.
void LoadBody(std::vector<uint8_t> bytes) {
  auto* image = static_cast<uint8_t*>(KX_ALLOC(bytes.size() + 1));
  std::memcpy(image, bytes.data(), bytes.size());
  GameData_SetImage(image, bytes.size());
  Path_Load(image, uint32_t(bytes.size()), image);
}

TEST_F(PathTest, AChunkLaidOutByHandLoadsFieldForField) {
  LoadBody(HandLaidPathChunk().data);
  EXPECT_EQ(Path_Number(), 3);
  EXPECT_EQ(Path_Count(), 2);
  EXPECT_FALSE(Path_Exists(1));
  EXPECT_STREQ(Path_GetName(1), "<undefined>");
  EXPECT_STREQ(Path_GetName(0), "pth_walk");
  EXPECT_EQ(Path_FindByName("pth_walk"), 0);

  const CPath* walk = Path_Find(0);
  EXPECT_EQ(walk->GetKind(), PATH_KIND_STRAIGHT);
  EXPECT_FALSE(walk->GetClosed());
  ASSERT_EQ(walk->GetPointCount(), 3);
  EXPECT_EQ(walk->GetPoint(1).x, 30);
  EXPECT_EQ(walk->GetPoint(1).y, 40);
  EXPECT_EQ(walk->GetPoint(1).speed, 50);
  EXPECT_EQ(walk->GetLength(), 110) << "50 to the corner, 60 down";

  const CPath* loop = Path_Find(2);
  EXPECT_EQ(loop->GetKind(), PATH_KIND_SMOOTH);
  EXPECT_TRUE(loop->GetClosed());
  EXPECT_EQ(loop->GetPrecision(), 2);
  EXPECT_STREQ(Path_GetName(2), "");
  ASSERT_GT(loop->m_computedCount, 4);
  const CPathComputedPoint& first = loop->m_computed[0];
  const CPathComputedPoint& last = loop->m_computed[loop->m_computedCount - 1];
  EXPECT_EQ(first.x, last.x);
  EXPECT_EQ(first.y, last.y);
}

TEST_F(PathTest, DamagedRecordsAreRefused) {
  struct Case {
    const char* what;
    size_t word;   // the word of the hand-laid body to replace
    uint32_t value;
  };
  const Bytes good = HandLaidPathChunk();
  const uint32_t firstRecord = good.data[4] | good.data[5] << 8;
  const Case cases[] = {
      {"a record past the end", 1, 0x100000},
      {"a negative point count", firstRecord / 4 + 4, 0xFFFFFFFF},
      {"points past the end", firstRecord / 4 + 4, 1000},
      {"a name past the end", firstRecord / 4, 0x7FFFFFF0},
      {"more paths than the body holds", 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    bad.Put(c.word * 4, c.value);
    EXPECT_THROW(LoadBody(bad.data), GameDataError);
    GameData_Free();
  }
}

TEST_F(PathTest, TheBuilderAndTheLoaderAgree) {
  game.header.roomOrder = {};
  gamebuild::Path walk;
  walk.name = "pth_walk";
  walk.points = {{0, 0, 100}, {30, 40, 50}, {30, 100, 100}};
  gamebuild::Path loop;
  loop.name = "pth_loop";
  loop.kind = 1;
  loop.closed = true;
  loop.precision = 2;
  loop.points = {{0, 0, 100}, {64, 0, 100}, {64, 64, 100}, {0, 64, 100}};
  game.AddPath(walk);
  game.paths.emplace_back();
  game.AddPath(loop);
  ASSERT_TRUE(Load());
  ASSERT_EQ(Path_Number(), 3);
  EXPECT_FALSE(Path_Exists(1));
  for (int32_t i : {0, 2}) {
    const gamebuild::Path& src = *game.paths[size_t(i)];
    const CPath* p = Path_Find(i);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(Path_GetName(i), src.name.c_str());
    EXPECT_EQ(p->GetKind(), src.kind);
    EXPECT_EQ(p->GetClosed(), src.closed);
    EXPECT_EQ(p->GetPrecision(), src.precision);
    ASSERT_EQ(p->GetPointCount(), int(src.points.size()));
    for (size_t k = 0; k < src.points.size(); ++k) {
      EXPECT_EQ(p->GetPoint(int(k)).x, src.points[k].x);
      EXPECT_EQ(p->GetPoint(int(k)).y, src.points[k].y);
      EXPECT_EQ(p->GetPoint(int(k)).speed, src.points[k].speed);
    }
  }
  // The loaded path and one made by the path operations compute alike.
  CPath* made = Make({{0, 0, 100}, {64, 0, 100}, {64, 64, 100}, {0, 64, 100}}, 1, true, 2);
  EXPECT_EQ(Computed(made), Computed(Path_Find(2)));
}

// ---- computed lists ---------------------------------------------------------------

TEST_F(PathTest, ComputedListsOfStraightAndSmoothPaths) {
  using Points = std::vector<std::vector<float>>;
  // Two points of a smooth open path: only the ends.
  EXPECT_EQ(Computed(Make({{0, 0, 100}, {100, 0, 50}}, 1, false)), (Points{{0, 0, 100}, {100, 0, 50}}));
  // Precision 0: the ends only, also with a middle point.
  EXPECT_EQ(Computed(Make({{0, 0, 100}, {50, 50, 100}, {100, 0, 100}}, 1, false, 0)),
            (Points{{0, 0, 100}, {100, 0, 100}}));
  // Three points: the first, the curve of the middle corner, the last; the
  // curve's middle is (S + 2C + E) / 4 of the corner's two half-way points.
  const CPath* corner = Make({{0, 0, 100}, {64, 0, 100}, {64, 64, 100}}, 1, false, 1);
  EXPECT_EQ(Computed(corner), (Points{{0, 0, 100}, {56, 8, 100}, {64, 64, 100}}));
  // A closed straight triangle repeats its first point; the length has the
  // closing edge.
  const CPath* tri = Make({{0, 0, 100}, {30, 0, 100}, {30, 40, 100}}, 0, true);
  EXPECT_EQ(tri->m_computedCount, 4);
  EXPECT_EQ(tri->GetLength(), 120);
  // A closed smooth path of precision 0 computes no curve point: its list
  // stays empty rather than repeating a point never computed, and it reads
  // as the empty path.
  CPath* flat = Make({{0, 0, 100}, {64, 0, 100}, {64, 64, 100}}, 1, true, 0);
  EXPECT_EQ(flat->m_computedCount, 0);
  EXPECT_EQ(flat->GetLength(), 0);
  float x, y, s;
  flat->GetPosition(0.5f, &x, &y, &s);
  EXPECT_EQ((std::vector<float>{x, y, s}), (std::vector<float>{0, 0, 100}));
}

TEST_F(PathTest, SmoothingRefinesOnlyLongLegsAndNeverPastDepthEight) {
  // Legs of 4 pixels or less are not refined: one point per corner.
  const CPath* tiny = Make({{0, 0, 100}, {4, 0, 100}, {4, 4, 100}}, 1, false, 8);
  EXPECT_EQ(tiny->m_computedCount, 3);
  // A precision read from a file outside 0..8 smooths as if clamped: huge
  // legs with precision 1000 give no more points than precision 8.
  CPath* deep = Make({{0, 0, 100}, {1e9f, 0, 100}, {1e9f, 1e9f, 100}}, 1, false, 8);
  const int32_t atEight = deep->m_computedCount;
  deep->m_precision = 1000;
  deep->SetClosed(false);
  EXPECT_EQ(deep->m_computedCount, atEight);
  EXPECT_LE(atEight, 2 + 255);
}

TEST_F(PathTest, PositionsAlongThePath) {
  const CPath* line = Make({{0, 0, 100}, {100, 0, 50}}, 0, false);
  struct Case {
    float t, x, y, speed;
  } cases[] = {{0.5f, 50, 0, 75}, {0, 0, 0, 100}, {-3, 0, 0, 100}, {1, 100, 0, 50}, {7, 100, 0, 50}};
  for (const Case& c : cases) {
    float x, y, s;
    line->GetPosition(c.t, &x, &y, &s);
    EXPECT_EQ((std::vector<float>{x, y, s}), (std::vector<float>{c.x, c.y, c.speed})) << "t " << c.t;
  }
  // Two points at the same place: the earlier one, never a division by 0.
  const CPath* still = Make({{5, 5, 100}, {5, 5, 100}, {15, 5, 100}}, 0, false);
  EXPECT_EQ(still->GetX(0.25f), 7.5f);
}

TEST_F(PathTest, AppendingPointsComputesAsAFullRecompute) {
  CPath* grown = Make({}, 0, false);
  for (int i = 0; i < 50; ++i) grown->AddPoint(float(i * i % 17), float(i * 3), float(100 + i));
  const auto incremental = Computed(grown);
  const float length = grown->GetLength();
  grown->SetClosed(false);  // a full recompute
  EXPECT_EQ(Computed(grown), incremental);
  EXPECT_EQ(grown->GetLength(), length);
  for (int32_t i = 0; i < grown->m_computedCount; ++i) {
    const float d = grown->m_computed[i].distance;
    grown->SetClosed(false);
    EXPECT_EQ(grown->m_computed[i].distance, d);
  }
}

TEST_F(PathTest, PointEditsAndTransformsAboutTheCentre) {
  CPath* p = Make({{0, 0, 10}, {10, 0, 20}, {10, 20, 30}}, 0, false);
  p->InsertPoint(1, 5, 5, 15);
  p->InsertPoint(9, 1, 1, 1);   // past the end: nothing
  p->InsertPoint(-1, 1, 1, 1);  // nothing
  p->ChangePoint(7, 1, 1, 1);   // nothing
  p->DeletePoint(7);            // nothing
  ASSERT_EQ(p->GetPointCount(), 4);
  EXPECT_EQ(p->GetPoint(1).speed, 15);
  EXPECT_EQ(p->GetPoint(9).speed, 1) << "outside the path: (0, 0, speed 1)";
  p->DeletePoint(1);
  // Centre (5, 10): flip, mirror, rotate 90 and scale keep speeds.
  p->Flip();
  EXPECT_EQ((std::vector<float>{p->GetPoint(0).x, p->GetPoint(0).y}), (std::vector<float>{0, 20}));
  p->Mirror();
  EXPECT_EQ((std::vector<float>{p->GetPoint(0).x, p->GetPoint(0).y}), (std::vector<float>{10, 20}));
  p->Scale(2, 0.5f);
  EXPECT_EQ((std::vector<float>{p->GetPoint(0).x, p->GetPoint(0).y}), (std::vector<float>{15, 15}));
  p->Shift(-15, -15);
  // Now (0, 0), (-20, 0), (-20, -10), centre (-10, -5). A quarter turn
  // counter-clockwise on screen takes the point right of the centre above it.
  p->Rotate(90);
  EXPECT_NEAR(p->GetPoint(0).x, -5, 1e-4);
  EXPECT_NEAR(p->GetPoint(0).y, -15, 1e-4);
  EXPECT_EQ(p->GetPoint(0).speed, 10);
  p->Reverse();
  EXPECT_EQ(p->GetPoint(0).speed, 30);
  p->SetPrecision(12);
  EXPECT_EQ(p->GetPrecision(), 8);
  p->SetPrecision(-2);
  EXPECT_EQ(p->GetPrecision(), 0);
  p->SetKind(2);
  EXPECT_EQ(p->GetKind(), PATH_KIND_STRAIGHT);
  // A path appended to itself doubles its points.
  p->Append(p);
  EXPECT_EQ(p->GetPointCount(), 6);
  p->Clear();
  EXPECT_EQ(p->GetPointCount(), 0);
  EXPECT_EQ(p->GetLength(), 0);
}

TEST_F(PathTest, TheTableNamesAndKeepsItsSlots) {
  EXPECT_EQ(Path_Add(), 0);
  EXPECT_EQ(Path_Add(), 1);
  EXPECT_STREQ(Path_GetName(1), "__newpath1");
  EXPECT_EQ(Path_FindByName("__NEWPATH1"), -1) << "names compare byte for byte";
  Path_Find(0)->AddPoint(1, 2, 3);
  EXPECT_TRUE(Path_Delete(1));
  EXPECT_FALSE(Path_Delete(1));
  EXPECT_EQ(Path_Duplicate(1), -1) << "nothing to duplicate";
  EXPECT_EQ(Path_Number(), 2);
  EXPECT_EQ(Path_Duplicate(0), 2);
  EXPECT_STREQ(Path_GetName(2), "__newpath2");
  EXPECT_EQ(Path_Find(2)->GetPoint(0).speed, 3);
  // Assigning fills an empty slot; a path assigned to itself is an error.
  EXPECT_TRUE(Path_Assign(1, 0));
  EXPECT_EQ(Path_Find(1)->GetPointCount(), 1);
  EXPECT_FALSE(Path_Assign(7, 0));
  g_VMError.quietErrors = true;
  EXPECT_FALSE(Path_Assign(0, 0));
  EXPECT_TRUE(g_VMError.errorSeen);
  EXPECT_EQ(Path_Count(), 3);
  Path_FreeAll();
  EXPECT_EQ(Path_Number(), 0);
}

}  // namespace
