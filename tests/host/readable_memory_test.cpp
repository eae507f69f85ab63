// Copying a text from an address that may be no readable memory: a text is
// copied whole, across pages; an address that cannot be read, or a text
// that runs into a page that cannot be, is an answer (false), not a fault.
// Both forms: the system's copy from the process itself, and the pipe.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/readable_memory.h"

namespace {

// Two pages, the second unreadable.
struct Pages {
  size_t page = size_t(sysconf(_SC_PAGESIZE));
  char* base = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  Pages() { mprotect(base + page, page, PROT_NONE); }
  ~Pages() { munmap(base, 2 * page); }
};

TEST(ReadableMemory, ReadsTextsAndRefusesWhatCannotBeRead) {
  for (auto copy : {HostReadableMemory_CopyText, HostReadableMemory_CopyTextThroughPipe}) {
    std::string out = "stale";
    EXPECT_TRUE(copy("hello", &out));
    EXPECT_EQ(out, "hello");
    EXPECT_TRUE(copy("", &out));
    EXPECT_EQ(out, "");
    // A long text crosses pages.
    const std::string longText(3 * size_t(sysconf(_SC_PAGESIZE)) + 17, 'x');
    EXPECT_TRUE(copy(longText.c_str(), &out));
    EXPECT_EQ(out, longText);

    Pages pages;
    ASSERT_NE(pages.base, MAP_FAILED);
    // A text ending just before the unreadable page.
    char* end = pages.base + pages.page;
    std::memset(pages.base, 'a', pages.page);
    end[-1] = '\0';
    EXPECT_TRUE(copy(end - 4, &out));
    EXPECT_EQ(out, "aaa");
    // One running into it, and addresses that are no memory.
    end[-1] = 'a';
    out = "stale";
    EXPECT_FALSE(copy(end - 4, &out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(copy(end, &out));
    EXPECT_FALSE(copy(reinterpret_cast<const void*>(16), &out));
    EXPECT_FALSE(copy(reinterpret_cast<const void*>(0x4004000000000000), &out));
    EXPECT_FALSE(copy(nullptr, &out));
  }
}

}  // namespace
