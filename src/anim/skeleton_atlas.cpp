// The text atlas: pages, each a line with the image name followed by
// "key: value" lines, then its regions, each a name line followed by
// indented "key: value" lines; a blank line starts the next page.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "anim/skeleton_data.h"

namespace {

// Dropping the carriage return lets text with Windows line ends read the same. Line feeds are gone
// by then, as the reader splits on them.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Up to four comma-separated integers of a value; the count read.
int ReadInts(std::string_view value, int32_t* out, int max) {
  // Returns -1 when a part is not a whole number in range: "12, 40" gives 2, "12,,4" gives -1.
  // Parts beyond max are left unread.
  int n = 0;
  while (n < max) {
    value = Trim(value);
    if (value.empty()) break;
    const size_t comma = value.find(',');
    const std::string part(Trim(value.substr(0, comma)));
    char* end = nullptr;
    const long v = std::strtol(part.c_str(), &end, 10);
    // An empty part needs its own test, since strtol reads it as 0 with nothing left over. Numbers
    // too big for a long are clamped by strtol and so fail the range test.
    if (part.empty() || *end || v < -(1L << 24) || v > (1L << 24)) return -1;
    out[n++] = int32_t(v);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return n;
}

void PlaceRegion(SkAtlasRegion& r, const SkAtlasPage& p) {
  // While the page size is unknown the coordinates stay as they are; SkAtlas_SetPageSize places
  // the regions later.
  if (p.width <= 0 || p.height <= 0) return;
  const float w = float(p.width), h = float(p.height);
  r.u = float(r.x) / w;
  r.v = float(r.y) / h;
  // A rotated region lies on the page turned a quarter: its packed width
  // runs down the page.
  r.u2 = float(r.x + (r.rotate ? r.height : r.width)) / w;
  // A rotated 64 x 32 region at (0, 0) on a 128 x 128 page ends at u2 = 32/128 = 0.25 and v2 =
  // 64/128 = 0.5.
  r.v2 = float(r.y + (r.rotate ? r.width : r.height)) / h;
}

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

// The first region wins when names repeat. The pointer leads into the vector and holds only while
// the regions are not added to or moved.
const SkAtlasRegion* SkAtlas::FindRegion(const std::string& name) const {
  for (const SkAtlasRegion& r : regions)
    if (r.name == name) return &r;
  return nullptr;
}

// Recomputes the coordinates of the page's regions, but does not repeat the reader's check that
// they lie inside it.
void SkAtlas_SetPageSize(SkAtlas* atlas, int32_t page, int32_t width, int32_t height) {
  if (page < 0 || size_t(page) >= atlas->pages.size()) return;
  atlas->pages[size_t(page)].width = width;
  atlas->pages[size_t(page)].height = height;
  for (SkAtlasRegion& r : atlas->regions)
    if (r.page == page) PlaceRegion(r, atlas->pages[size_t(page)]);
}

bool SkAtlas_Read(const char* text, size_t length, SkAtlas* out, std::string* error) {
  // Everything is built in a local atlas and moved out at the end, so a failed read leaves the
  // caller's atlas untouched.
  SkAtlas atlas;
  std::string_view all(text, length);
  // These two variables decide what a line means: a page name after a blank line, a page property
  // while no region is open, and a region property otherwise.
  bool newPage = true;
  SkAtlasRegion* region = nullptr;
  int lineNumber = 0;
  while (!all.empty()) {
    const size_t nl = all.find('\n');
    const std::string_view raw = all.substr(0, nl);
    all.remove_prefix(nl == std::string_view::npos ? all.size() : nl + 1);
    ++lineNumber;
    const std::string_view line = Trim(raw);
    if (line.empty()) {
      newPage = true;
      region = nullptr;
      continue;
    }
    // ReadInts hands its text on as a C string, so digits followed by a zero byte would pass for a
    // whole number.
    if (line.find('\0') != std::string_view::npos) return Fail(error, "atlas text holds a zero byte");
    const size_t colon = line.find(':');
    // Tested before the colon is looked at, so an image name may contain one.
    if (newPage) {
      atlas.pages.push_back(SkAtlasPage{std::string(line), 0, 0, -1});
      newPage = false;
      continue;
    }
    if (atlas.pages.empty()) return Fail(error, "atlas region before any page");
    if (colon == std::string_view::npos) {
      SkAtlasRegion r;
      r.name = std::string(line);
      r.page = int32_t(atlas.pages.size() - 1);
      atlas.regions.push_back(r);
      // Stays valid until the next push_back, which is followed at once by a new assignment.
      region = &atlas.regions.back();
      continue;
    }
    const std::string_view key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
    int32_t v[4] = {};
    const auto want = [&](int n) {
      // The count must match exactly: "size: 64" reads one number where two are wanted and fails.
      if (ReadInts(value, v, 4) != n)
        return Fail(error, "atlas line " + std::to_string(lineNumber) + ": bad value of \"" + std::string(key) + "\"");
      return true;
    };
    if (!region) {  // a page's properties
      SkAtlasPage& p = atlas.pages.back();
      if (key == "size") {
        if (!want(2)) return false;
        if (v[0] <= 0 || v[1] <= 0) return Fail(error, "atlas page of size " + std::to_string(v[0]) + " x " + std::to_string(v[1]));
        p.width = v[0], p.height = v[1];
      }
      continue;  // format, filter and repeat do not change what is drawn here
    }
    if (key == "rotate") {
      // Only a quarter turn is accepted, because placing a region can do no more than swap its
      // width and height.
      if (value == "true" || value == "90") region->rotate = true;
      else if (value == "false" || value == "0") region->rotate = false;
      else return Fail(error, "atlas region \"" + region->name + "\" turned by " + std::string(value));
    } else if (key == "xy") {
      if (!want(2)) return false;
      region->x = v[0], region->y = v[1];
    } else if (key == "size") {
      if (!want(2)) return false;
      region->width = v[0], region->height = v[1];
    } else if (key == "orig") {
      if (!want(2)) return false;
      region->originalWidth = v[0], region->originalHeight = v[1];
    } else if (key == "offset") {
      if (!want(2)) return false;
      region->offsetX = v[0], region->offsetY = v[1];
    }
  }
  // Checked only after all lines are read, since a region's place, size and rotation may come in
  // any order and each affects its edges.
  for (SkAtlasRegion& r : atlas.regions) {
    const SkAtlasPage& p = atlas.pages[size_t(r.page)];
    if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0)
      return Fail(error, "atlas region \"" + r.name + "\" has a negative place or size");
    const int64_t right = int64_t(r.x) + (r.rotate ? r.height : r.width);
    const int64_t bottom = int64_t(r.y) + (r.rotate ? r.width : r.height);
    // A region may touch the page's edge exactly. Pages without a size line skip this test.
    if (p.width > 0 && (right > p.width || bottom > p.height))
      return Fail(error, "atlas region \"" + r.name + "\" lies outside its page \"" + p.name + "\"");
    // Without an "orig" line the region counts as untrimmed, so its original size is its packed
    // size.
    if (r.originalWidth == 0 && r.originalHeight == 0) r.originalWidth = r.width, r.originalHeight = r.height;
    PlaceRegion(r, p);
  }
  // Reached with empty text or nothing but blank lines.
  if (atlas.pages.empty()) return Fail(error, "atlas without pages");
  *out = std::move(atlas);
  return true;
}
