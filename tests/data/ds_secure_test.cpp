// The machine binding of saved maps. The expected digests were worked out
// apart from this code (HMAC-SHA1 and SHA-1 of the texts the format names).
#include "data/ds_secure.h"

#include <gtest/gtest.h>

#include <string>

#include "base/memory_manager.h"
#include "host/process_env.h"

namespace {

// DS_SecureHeaderOf hands back a buffer the caller owns, so the text is copied into a string
// before KX_FREE releases it.
std::string HeaderOf(const std::string& identifier) {
  char* h = DS_SecureHeaderOf(identifier);
  std::string s(h);
  KX_FREE(h);
  return s;
}

// The key outlives a single test. Resetting it in a destructor restores the built-in key even when
// an ASSERT leaves the test early; otherwise the digests expected by later tests would not match.
struct KeyReset {
  ~KeyReset() { DS_SecureSetKey(nullptr); }
};

TEST(DSSecure, TheIdentifierIsTheKeyedDigestOfTheMachineId) {
  KeyReset reset;
  EXPECT_EQ(DS_SecureIdentifier("0123456789abcdef0123456789abcdef"), "f01507d78a26d26bf42eeea93f62f278e5b664c9");
  EXPECT_EQ(DS_SecureIdentifier(""), "6068cbe0458155ca472fc3fcd76685237dc15cc2") << "no machine id: NOT SUPPORTED";
  DS_SecureSetKey("other key");
  EXPECT_EQ(DS_SecureIdentifier("0123456789abcdef0123456789abcdef"), "49aa7a2cec12536198db616cbb127d1062588c94");
  DS_SecureSetKey("");
  EXPECT_EQ(DS_SecureIdentifier("0123456789abcdef0123456789abcdef"), "f01507d78a26d26bf42eeea93f62f278e5b664c9")
      << "an empty key restores the built-in one";
}

TEST(DSSecure, TheHeaderInterleavesTheTwoDigestsWordByWord) {
  // Two digests of 40 hex digits give 80 characters, taken alternately in words of 8 digits.
  EXPECT_EQ(HeaderOf("f01507d78a26d26bf42eeea93f62f278e5b664c9"),
            "cadf59590275efb538f04377014dd28d1043c8f96c3b418423ab630793f7ca2f67dfba32df83f30a");
  EXPECT_EQ(HeaderOf("abc"), "a7901d77e04af03a3192c53140ec1046729cf0748ab500968213d871f66629d9c4c63d47ea846a52");
}

TEST(DSSecure, ThisMachinesHeaderChecksAndAnyChangedCharacterDoesNot) {
  KeyReset reset;
  char* built = DS_SecureHeaderBuild();
  const std::string header(built);
  KX_FREE(built);
  ASSERT_EQ(header.size(), 80u);
  EXPECT_EQ(header.find_first_not_of("0123456789abcdef"), std::string::npos);
  char* again = DS_SecureHeaderBuild();
  EXPECT_EQ(header, again);
  KX_FREE(again);
  EXPECT_EQ(header, HeaderOf(DS_SecureIdentifier(HostProcess_MachineId())));
  // The check reads the header as a prefix, so map data may follow it directly.
  EXPECT_TRUE(DS_SecureHeaderCheck((header + "trailing data").c_str()));
  // Steps of 7 visit positions 0, 7, 14 up to 77, which touches all ten 8-digit words and so both
  // digests.
  for (size_t i = 0; i < header.size(); i += 7) {
    std::string changed = header;
    // Writing '1' over a '0' and '0' over anything else guarantees a real change.
    changed[i] = changed[i] == '0' ? '1' : '0';
    EXPECT_FALSE(DS_SecureHeaderCheck(changed.c_str())) << i;
  }
  EXPECT_FALSE(DS_SecureHeaderCheck(header.substr(0, 40).c_str()));
  EXPECT_FALSE(DS_SecureHeaderCheck(nullptr));
  // The header was built under the built-in key, so changing the key alone must make it fail.
  DS_SecureSetKey("another machine's key");
  EXPECT_FALSE(DS_SecureHeaderCheck(header.c_str()));
}

}  // namespace
