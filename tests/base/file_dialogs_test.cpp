// Opening web addresses (the address normalised, only http, https and mailto,
// as one argument of xdg-open) and the file dialogs' filters and answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/file_dialogs.h"
#include "base/program_launch.h"
#include "host/dialogs.h"
#include "host/process.h"
#include "support/recording_process_host.h"

namespace {

TEST(FileDialogs, AddressesCollapseSlashesButKeepTheSchemesOwn) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://example.com//a///b", "http://example.com/a/b"},
      {"https:\\\\example.com\\a\\\\b", "https://example.com/a/b"},
      {"http:///example.com", "http://example.com"},
      {"//server/x", "/server/x"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(OS_NormaliseURL(c.in), c.out) << c.in;
}

TEST(FileDialogs, OnlyWebAndMailAddressesOpenAsOneArgument) {
  File_SetProcessHost(&kRecordingProcessHost);
  // The list outlives a single test, so entries from earlier ones must go before the sizes below
  // can be trusted.
  g_startedPrograms.clear();
  EXPECT_EQ(OS_OpenURL("https://example.com/a b;rm -rf ~"), 0);
  // The scheme is matched in either case, yet the address is passed on as it was written.
  EXPECT_EQ(OS_OpenURL("MAILTO:someone@example.com"), 0);
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "example.com", ""})
    EXPECT_EQ(OS_OpenURL(refused), 1) << refused;
  // The host is put back before the ASSERT, which leaves the test at once on failure and would
  // otherwise keep the recording host in place for later tests.
  File_SetProcessHost(nullptr);
  ASSERT_EQ(g_startedPrograms.size(), 2u);
  EXPECT_EQ(g_startedPrograms[0], (std::vector<std::string>{"xdg-open", "https://example.com/a b;rm -rf ~"}));
  EXPECT_EQ(g_startedPrograms[1], (std::vector<std::string>{"xdg-open", "MAILTO:someone@example.com"}));
}

TEST(FileDialogs, TheSaveDialogProposesTheFirstPatternsExtension) {
  EXPECT_EQ(OS_FilterDefaultExtension("Saves|*.sav|All files|*.*"), "sav");
  // Patterns are separated by semicolons and only the first one counts. A "*.*" pattern names no
  // extension, so it gives an empty text.
  EXPECT_EQ(OS_FilterDefaultExtension("Text|*.txt;*.log"), "txt");
  EXPECT_EQ(OS_FilterDefaultExtension("No pattern"), "");
  EXPECT_EQ(OS_FilterDefaultExtension("All|*.*"), "");
  EXPECT_EQ(OS_FilterDefaultExtension(nullptr), "");

  const std::string path = testing::TempDir() + "file_answers_" + std::to_string(::getpid());
  FILE* f = std::fopen(path.c_str(), "w");
  // One line answers one dialog, in order: "ok" with the path picked, or "cancel".
  std::fputs("ok /tmp/game/slot1\nok /tmp/game/slot2.dat\ncancel\nok /tmp/picked.png\n", f);
  std::fclose(f);
  std::unique_ptr<HostDialogProvider> provider(HostDialogs_NewScripted(path.c_str()));
  std::remove(path.c_str());
  HostDialogs_SetProvider(provider.get());
  std::string chosen;
  EXPECT_TRUE(OS_GetSaveFileName("Saves|*.sav", "slot", nullptr, nullptr, &chosen));
  // The answer had no extension, so the filter's was added. The next one, slot2.dat, has its own
  // and keeps it.
  EXPECT_EQ(chosen, "/tmp/game/slot1.sav");
  EXPECT_TRUE(OS_GetSaveFileName("Saves|*.sav", "slot", nullptr, nullptr, &chosen));
  EXPECT_EQ(chosen, "/tmp/game/slot2.dat");
  chosen = "unchanged";
  EXPECT_FALSE(OS_GetOpenFileName("Pictures|*.png", "", nullptr, nullptr, &chosen));
  // A cancelled dialog must leave the caller's text alone.
  EXPECT_EQ(chosen, "unchanged");
  EXPECT_TRUE(OS_GetOpenFileName("Pictures|*.png", "", "/tmp", "Pick", &chosen));
  EXPECT_EQ(chosen, "/tmp/picked.png");
  // The provider is taken out before the unique_ptr deletes it at the end of the test. A dialog
  // opened after this reports that nothing was chosen.
  HostDialogs_SetProvider(nullptr);
  EXPECT_FALSE(OS_GetOpenFileName("", "", nullptr, nullptr, &chosen));
}

}  // namespace
