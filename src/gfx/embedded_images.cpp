#include "gfx/embedded_images.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/memory_manager.h"
#include "gfx/embedded_image_png.h"
#include "gfx/device_texture.h"

namespace {

struct EmbeddedImageModule {
  const uint8_t* table = nullptr;
  uint32_t count = 0;
  uint32_t totalSize = 0;  // the sum of the image sizes
  uint32_t dataEnd = 0;    // the end of the last image's bytes, from the table's start
};
EmbeddedImageModule g_embedded;

uint32_t ReadWord(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void WriteWord(std::vector<uint8_t>& out, size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }

// --- the raw pictures --------------------------------------------------------

// A white picture whose alpha is shape(x, y) with x, y in -1..1 from the centre.
template <class Shape>
std::vector<uint8_t> WhiteRaw(int width, int height, Shape shape) {
  std::vector<uint8_t> raw(16 + size_t(width) * height * 4);
  std::memcpy(raw.data(), "RAW ", 4);
  WriteWord(raw, 4, uint32_t(width));
  WriteWord(raw, 8, uint32_t(height));
  WriteWord(raw, 12, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double fx = (x + 0.5) / width * 2 - 1, fy = (y + 0.5) / height * 2 - 1;
      const double a = std::clamp(double(shape(fx, fy)), 0.0, 1.0);
      uint8_t* p = raw.data() + 16 + (size_t(y) * width + x) * 4;
      p[0] = p[1] = p[2] = 255;
      p[3] = uint8_t(std::lround(a * 255));
    }
  }
  return raw;
}

// Anti-aliased inside test of a signed distance (in picture units of 64 pixels).
double Edge(double distance) { return std::clamp(0.5 - distance * 32.0, 0.0, 1.0); }

// Small deterministic value noise for the cloudy shapes.
double Noise(double x, double y, int seed) {
  auto hash = [seed](int ix, int iy) {
    uint32_t h = uint32_t(ix) * 374761393u + uint32_t(iy) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
  };
  const double gx = (x + 1) * 4, gy = (y + 1) * 4;
  const int ix = int(std::floor(gx)), iy = int(std::floor(gy));
  const double tx = gx - ix, ty = gy - iy;
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const double top = hash(ix, iy) * (1 - sx) + hash(ix + 1, iy) * sx;
  const double bottom = hash(ix, iy + 1) * (1 - sx) + hash(ix + 1, iy + 1) * sx;
  return top * (1 - sy) + bottom * sy;
}

double StarDistance(double x, double y, int points, double inner, double outer) {
  const double r = std::hypot(x, y);
  const double angle = std::atan2(y, x) + M_PI / 2;
  const double sector = 2 * M_PI / points;
  double t = std::fmod(angle + 4 * M_PI, sector) / sector;  // 0..1 across one point
  t = std::fabs(t - 0.5) * 2;                              // 1 at the tip, 0 between
  const double edge = inner + (outer - inner) * t * t;
  return r - edge;
}

std::vector<uint8_t> ParticleShape(int shape) {
  switch (shape) {
    case 1:  // pixel: a 2 x 2 dot at the centre
      return WhiteRaw(64, 64, [](double x, double y) { return std::fabs(x) < 2.0 / 64 && std::fabs(y) < 2.0 / 64; });
    case 2:  // disk
      return WhiteRaw(64, 64, [](double x, double y) { return Edge(std::hypot(x, y) - 0.95); });
    case 3:  // square
      return WhiteRaw(64, 64, [](double, double) { return 1.0; });
    case 4:  // line: a thin horizontal bar with soft ends
      return WhiteRaw(64, 64, [](double x, double y) { return Edge(std::fabs(y) - 0.06) * (1 - x * x); });
    case 5:  // star
      return WhiteRaw(64, 64, [](double x, double y) { return Edge(StarDistance(x, y, 5, 0.38, 0.95)); });
    case 6:  // circle: an outline
      return WhiteRaw(64, 64, [](double x, double y) { return Edge(std::fabs(std::hypot(x, y) - 0.86) - 0.08); });
    case 7:  // ring: a soft ring
      return WhiteRaw(64, 64, [](double x, double y) {
        const double d = std::hypot(x, y) - 0.7;
        return std::exp(-d * d / 0.02);
      });
    case 8:  // sphere: brightest at the centre
      return WhiteRaw(64, 64, [](double x, double y) { return 1 - std::hypot(x, y); });
    case 9:  // flare: a bright core with a long fall-off
      return WhiteRaw(64, 64, [](double x, double y) {
        const double r = std::hypot(x, y);
        return r >= 1 ? 0.0 : (1 / (1 + 40 * r * r)) * (1 - r);
      });
    case 10:  // spark: four thin rays
      return WhiteRaw(64, 64, [](double x, double y) {
        const double r = std::hypot(x, y);
        const double rays = std::max(std::exp(-x * x * 900), std::exp(-y * y * 900));
        return r >= 1 ? 0.0 : rays * (1 - r) + std::exp(-r * r * 60);
      });
    case 11:  // explosion: a ragged bright blob
      return WhiteRaw(64, 64, [](double x, double y) {
        const double r = std::hypot(x, y) + (Noise(x, y, 11) - 0.5) * 0.5;
        return Edge(r - 0.7) * (0.6 + 0.4 * Noise(x * 2, y * 2, 12));
      });
    case 12:  // cloud
      return WhiteRaw(64, 64, [](double x, double y) {
        const double r = std::hypot(x, y);
        return std::max(0.0, 1 - r) * (0.35 + 0.65 * Noise(x, y, 21));
      });
    case 13:  // smoke
      return WhiteRaw(64, 64, [](double x, double y) {
        const double r = std::hypot(x, y);
        return std::exp(-r * r * 3) * (0.5 + 0.5 * Noise(x * 1.5, y * 1.5, 31)) * (r < 1 ? 1 : 0);
      });
    case 14:  // snow: a six-armed flake
      return WhiteRaw(64, 64, [](double x, double y) {
        const double r = std::hypot(x, y);
        if (r >= 0.95) return 0.0;
        const double angle = std::atan2(y, x);
        const double arm = std::fabs(std::sin(3 * angle)) * r;  // distance to the nearest arm
        return std::max(Edge(arm - 0.05), Edge(r - 0.15));
      });
    default:  // the program's icon: the splash's ring and disc
      return WhiteRaw(64, 64, [](double x, double y) {
        const double r = std::hypot(x, y);
        const bool gap = x > 0 && std::fabs(y) < 0.6 * x;
        return std::max(gap ? 0.0 : Edge(std::fabs(r - 0.72) - 0.12), Edge(r - 0.26));
      });
  }
}

// --- the debug overlay's font -------------------------------------------------

// Printable ASCII (32 to 126) on a 5 x 7 grid, row after row, "#" set.
const char* const kFontGlyphs[95] = {
    "...................................",  // space
    "..#....#....#....#....#.........#..",  // !
    ".#.#..#.#..........................",  // quote
    ".#.#..#.#.#####.#.#.#####.#.#..#.#.",  // #
    "..#...#####.#...###...#.#####...#..",  // $
    "##...##..#...#...#...#...#..##...##",  // %
    ".##..#..#.#.#...#...#.#.##..#..##.#",  // &
    "..#....#...#.......................",  // '
    "...#...#...#....#....#.....#.....#.",  // (
    ".#.....#.....#....#....#...#...#...",  // )
    ".......#..#.#.#.###.#.#.#..#.......",  // star
    ".......#....#..#####..#....#.......",  // +
    ".....................##....#...#...",  // ,
    "...............#####...............",  // -
    "..........................##...##..",  // .
    ".........#...#...#...#...#.........",  // slash
    ".###.#...##..###.#.###..##...#.###.",  // 0
    "..#...##....#....#....#....#...###.",  // 1
    ".###.#...#....#...#...#...#...#####",  // 2
    "#####...#...#.....#.....##...#.###.",  // 3
    "...#...##..#.#.#..#.#####...#....#.",  // 4
    "######....####.....#....##...#.###.",  // 5
    "..##..#...#....####.#...##...#.###.",  // 6
    "#####....#...#...#...#....#....#...",  // 7
    ".###.#...##...#.###.#...##...#.###.",  // 8
    ".###.#...##...#.####....#...#..##..",  // 9
    "......##...##........##...##.......",  // :
    "......##...##........##....#...#...",  // ;
    "...#...#...#...#.....#.....#.....#.",  // <
    "..........#####.....#####..........",  // =
    ".#.....#.....#.....#...#...#...#...",  // >
    ".###.#...#....#...#...#.........#..",  // ?
    ".###.#...#....#.##.##.#.##.#.#.###.",  // @
    ".###.#...##...##...#######...##...#",  // A
    "####.#...##...#####.#...##...#####.",  // B
    ".###.#...##....#....#....#...#.###.",  // C
    "###..#..#.#...##...##...##..#.###..",  // D
    "######....#....####.#....#....#####",  // E
    "######....#....####.#....#....#....",  // F
    ".###.#...##....#.####...##...#.####",  // G
    "#...##...##...#######...##...##...#",  // H
    ".###...#....#....#....#....#...###.",  // I
    "..###...#....#....#....#.#..#..##..",  // J
    "#...##..#.#.#..##...#.#..#..#.#...#",  // K
    "#....#....#....#....#....#....#####",  // L
    "#...###.###.#.##.#.##...##...##...#",  // M
    "#...##...###..##.#.##..###...##...#",  // N
    ".###.#...##...##...##...##...#.###.",  // O
    "####.#...##...#####.#....#....#....",  // P
    ".###.#...##...##...##.#.##..#..##.#",  // Q
    "####.#...##...#####.#.#..#..#.#...#",  // R
    ".#####....#.....###.....#....#####.",  // S
    "#####..#....#....#....#....#....#..",  // T
    "#...##...##...##...##...##...#.###.",  // U
    "#...##...##...##...##...#.#.#...#..",  // V
    "#...##...##...##.#.##.#.##.#.#.#.#.",  // W
    "#...##...#.#.#...#...#.#.#...##...#",  // X
    "#...##...#.#.#...#....#....#....#..",  // Y
    "#####....#...#...#...#...#....#####",  // Z
    ".###..#....#....#....#....#....###.",  // [
    ".....#.....#.....#.....#.....#.....",  // backslash
    ".###....#....#....#....#....#..###.",  // ]
    "..#...#.#.#...#....................",  // ^
    "..............................#####",  // _
    ".#.....#.....#.....................",  // `
    "...........###.....#.#####...#.####",  // a
    "#....#....#.##.##..##...##...#####.",  // b
    "...........###.#....#....#...#.###.",  // c
    "....#....#.##.##..###...##...#.####",  // d
    "...........###.#...#######.....###.",  // e
    "..##..#..#.#...###...#....#....#...",  // f
    "......#####...##...#.####....#.###.",  // g
    "#....#....#.##.##..##...##...##...#",  // h
    "..#........##....#....#....#...###.",  // i
    "...#........##....#....#.#..#..##..",  // j
    "#....#....#..#.#.#..##...#.#..#..#.",  // k
    ".##....#....#....#....#....#...###.",  // l
    "..........##.#.#.#.##.#.##...##...#",  // m
    "..........#.##.##..##...##...##...#",  // n
    "...........###.#...##...##...#.###.",  // o
    "..........####.#...#####.#....#....",  // p
    "...........##.##..##.####....#....#",  // q
    "..........#.##.##..##....#....#....",  // r
    "...........###.#.....###.....#####.",  // s
    ".#....#...###...#....#....#..#..##.",  // t
    "..........#...##...##...##..##.##.#",  // u
    "..........#...##...##...#.#.#...#..",  // v
    "..........#...##...##.#.##.#.#.#.#.",  // w
    "..........#...#.#.#...#...#.#.#...#",  // x
    "..........#...##...#.####....#.###.",  // y
    "..........#####...#...#...#...#####",  // z
    "...#...#....#...#.....#....#.....#.",  // {
    "..#....#....#....#....#....#....#..",  // |
    ".#.....#....#.....#...#....#...#...",  // }
    "...........#...#.#.#...#...........",  // ~
};

constexpr int kGlyphCell = 16;   // cells of 16 x 16 on the 256 x 128 picture, 16 a row
constexpr int kGlyphWidth = 11;  // 5 columns drawn 2 wide, and a column of spacing
constexpr int kGlyphHeight = 13; // 7 rows drawn 2 high, the last one 1 high

struct DebugFont {
  DebugFontGlyph glyphs[256] = {};
  DebugFont() {
    for (int c = 32; c <= 126; ++c) {
      glyphs[c] = DebugFontGlyph{uint8_t((c % 16) * kGlyphCell + 2), uint8_t((c / 16) * kGlyphCell + 1),
                                 uint8_t(kGlyphWidth), uint8_t(kGlyphHeight)};
    }
  }
};

const DebugFont& Font() {
  static const DebugFont font;
  return font;
}

// A glyph row's picture rows: rows 0-5 two pixels high, row 6 one.
int GlyphRowTop(int row) { return row * 2; }
int GlyphRowHeight(int row) { return row < 6 ? 2 : 1; }

std::vector<uint8_t> FontPicture() {
  const int width = 256, height = 128;
  std::vector<uint8_t> raw(16 + size_t(width) * height * 4, 0);
  std::memcpy(raw.data(), "RAW ", 4);
  WriteWord(raw, 4, width);
  WriteWord(raw, 8, height);
  WriteWord(raw, 12, 0);
  for (int c = 32; c <= 126; ++c) {
    const char* rows = kFontGlyphs[c - 32];
    const DebugFontGlyph& g = Font().glyphs[c];
    for (int row = 0; row < 7; ++row) {
      for (int col = 0; col < 5; ++col) {
        if (rows[row * 5 + col] != '#') continue;
        for (int dy = 0; dy < GlyphRowHeight(row); ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            const int x = g.x + col * 2 + dx, y = g.y + GlyphRowTop(row) + dy;
            uint8_t* p = raw.data() + 16 + (size_t(y) * width + x) * 4;
            p[0] = p[1] = p[2] = p[3] = 255;
          }
        }
      }
    }
  }
  return raw;
}

// The program's table is laid out at once from the images' fixed sizes and
// each image is drawn into it when it is first asked for: a run reads few of
// them (the icon with a window, a shape when particles draw), and the others
// then cost neither time nor memory.
constexpr uint32_t kRawShapeBytes = 16 + 64 * 64 * 4;
constexpr uint32_t kRawFontBytes = 16 + 256 * 128 * 4;
constexpr int kFontImage = 15, kParticlePngImage = 16, kSplashPngImage = 17;
static_assert(kEmbeddedImageCount == kSplashPngImage + 1);

uint32_t ProgramImageBytes(int n) {
  if (n < kFontImage) return kRawShapeBytes;
  if (n == kFontImage) return kRawFontBytes;
  return n == kParticlePngImage ? uint32_t(kEmbeddedParticlePngSize) : uint32_t(kEmbeddedSplashPngSize);
}

struct ProgramTable {
  uint8_t* bytes = nullptr;  // never freed: textures and the module point into it
  bool drawn[kEmbeddedImageCount] = {};

  ProgramTable() {
    constexpr uint32_t headerBytes = 4 + 8 * kEmbeddedImageCount;
    uint32_t total = headerBytes;
    for (int i = 0; i < kEmbeddedImageCount; ++i) total += ProgramImageBytes(i);
    // Left uncleared: the pages of an image are touched only when it is drawn.
    bytes = static_cast<uint8_t*>(MemoryManager::Alloc(total, __FILE__, __LINE__, false));
    if (!bytes) MemoryManager::OutOfMemory(total);
    const uint32_t count = kEmbeddedImageCount;
    std::memcpy(bytes, &count, 4);
    uint32_t offset = headerBytes;
    for (int i = 0; i < kEmbeddedImageCount; ++i) {
      const uint32_t size = ProgramImageBytes(i);
      std::memcpy(bytes + 4 + 8 * i, &size, 4);
      std::memcpy(bytes + 8 + 8 * i, &offset, 4);
      offset += size;
    }
  }
  const uint8_t* Image(int n) {
    uint8_t* at = bytes + ReadWord(bytes + 8 + 8 * size_t(n));
    if (drawn[n]) return at;
    if (n < kFontImage) {
      const std::vector<uint8_t> image = ParticleShape(n);
      std::memcpy(at, image.data(), kRawShapeBytes);
    } else if (n == kFontImage) {
      const std::vector<uint8_t> image = FontPicture();
      std::memcpy(at, image.data(), kRawFontBytes);
    } else {
      std::memcpy(at, n == kParticlePngImage ? kEmbeddedParticlePng : kEmbeddedSplashPng, ProgramImageBytes(n));
    }
    drawn[n] = true;
    return at;
  }
};

ProgramTable& Program() {
  static ProgramTable table;
  return table;
}

// The image bytes of the table in use: the program's are drawn on demand.
const uint8_t* ImageAt(int n) {
  if (g_embedded.table == Program().bytes) return Program().Image(n);
  return g_embedded.table + ReadWord(g_embedded.table + 8 + 8 * size_t(n));
}

}  // namespace

const uint8_t* EmbeddedImage_ProgramTable() {
  ProgramTable& table = Program();
  for (int i = 0; i < kEmbeddedImageCount; ++i) table.Image(i);
  return table.bytes;
}

void EmbeddedImage_UseProgramTable() { EmbeddedImage_SetTable(Program().bytes); }

const uint8_t* EmbeddedImage_ProgramImage(int n, int* size) {
  *size = 0;
  if (n < 0 || n >= kEmbeddedImageCount) return nullptr;
  *size = int(ProgramImageBytes(n));
  return Program().Image(n);
}

void EmbeddedImage_SetTable(const uint8_t* table) {
  g_embedded.table = table;
  g_embedded.count = table ? ReadWord(table) : 0;
  g_embedded.totalSize = 0;
  g_embedded.dataEnd = 0;
  for (uint32_t i = 0; i < g_embedded.count; ++i) {
    const uint32_t size = ReadWord(table + 4 + 8 * i);
    g_embedded.totalSize += size;
    g_embedded.dataEnd = std::max(g_embedded.dataEnd, ReadWord(table + 8 + 8 * i) + size);
  }
}

const uint8_t* EmbeddedImage_GetData(int n) {
  if (!g_embedded.table || n < 0 || uint32_t(n) >= g_embedded.count) return nullptr;
  return ImageAt(n);
}

int EmbeddedImage_GetSize(int n) {
  if (!g_embedded.table || n < 0 || uint32_t(n) >= g_embedded.count) return 0;
  return int(ReadWord(g_embedded.table + 4 + 8 * size_t(n)));
}

DeviceTexture* EmbeddedImage_Get(int n) {
  return Graphics_CreateTextureFromData(EmbeddedImage_GetData(n), EmbeddedImage_GetSize(n), nullptr, true);
}

bool EmbeddedImage_Contains(const void* address) {
  if (!g_embedded.table || !address) return false;
  const auto* p = static_cast<const uint8_t*>(address);
  // The whole image data, up to the last image's end (the sum of the sizes
  // alone would stop short of it by the table's header).
  return p >= g_embedded.table && p < g_embedded.table + g_embedded.dataEnd;
}

const DebugFontGlyph* EmbeddedImage_DebugFontGlyphs() { return Font().glyphs; }
