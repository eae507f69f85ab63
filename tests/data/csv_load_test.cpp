// CSV parsing into lines, fields and grid cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/csv_load.h"

namespace {

using Cells = std::vector<std::vector<std::string>>;

// Text is taken by value because CSV_SplitLines gets a writable pointer into it. Cells start as
// "-", so a field that CSV_FillGrid never reports stays visible in the result.
Cells ParseCsv(std::string text, int32_t width) {
  int32_t rows = CSV_CountLines(text.c_str());
  std::vector<char*> lines(size_t(rows) + 1);
  int32_t count = CSV_SplitLines(text.data(), lines.data(), int32_t(lines.size()));
  int32_t height = std::min(rows, count);
  Cells cells(size_t(height), std::vector<std::string>(size_t(width), "-"));
  CSV_FillGrid(lines.data(), count,
               [](void* ctx, int32_t col, int32_t row, const char* t) {
                 auto* c = static_cast<Cells*>(ctx);
                 // The row test must come first: with no rows, (*c)[0] would not exist. Extra
                 // fields and rows are dropped here.
                 if (row < int32_t(c->size()) && col < int32_t((*c)[0].size())) (*c)[size_t(row)][size_t(col)] = t;
               },
               &cells);
  return cells;
}

}  // namespace

TEST(CsvLoad, CsvFieldsQuotesAndLines) {
  EXPECT_EQ(CSV_CountLines("a\nb"), 2);
  EXPECT_EQ(CSV_CountLines("a\r\nb\r\n"), 2);
  // A closing "\n" adds a line here, while the closing "\r\n" above does not.
  EXPECT_EQ(CSV_CountLines("a\n"), 2);
  EXPECT_EQ(CSV_CountFields("a,\"b,c\",d"), 3);

  Cells got = ParseCsv("x,\"y,z\",\"say \"\"hi\"\"\"\r\n1,2,3,4\r\n", 3);
  Cells want = {{"x", "y,z", "say \"hi\""}, {"1", "2", "3"}};  // fields past the first line's count dropped
  EXPECT_EQ(got, want);

  got = ParseCsv("a,b\n\nc,d\n", 2);  // an empty line makes no row of its own
  // The third row was reported with one empty field, so its second cell keeps the "-".
  want = {{"a", "b"}, {"c", "d"}, {"", "-"}};
  EXPECT_EQ(got, want);
}
