// The dialogs: modal answers, the asynchronous queue shown one dialog at a
// time, and the event maps of each kind, answered by the scripted provider.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/async_requests.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "data/input_query.h"
#include "host/dialogs.h"
#include "support/captured_console.h"
#include "value/rvalue.h"

namespace {

// One event as the async pass raised it: its map's keys and values as text.
using Event = std::map<std::string, std::string>;
std::vector<Event> g_events;

// The async pass calls this for a delivered event. It turns the map into text during the call, so
// the tests need not look at the map afterwards.
void Record(int32_t subtype, int32_t mapIndex) {
  EXPECT_EQ(subtype, ASYNC_EVENT_DIALOG);
  Event e;
  CDS_Map* map = DS_MapGet(mapIndex);
  // A key the map lacks is left out of the event. Reading it later through g_events[i][key]
  // inserts and returns an empty string, so an expected "" matches an absent key as well as an
  // empty one.
  for (const char* key : {"id", "status", "result", "value", "username", "password"}) {
    RValue k = RValue_OfKind(KIND_UNDEFINED);
    k.SetString(key);
    if (RValuePair* p = map ? map->Find(&k) : nullptr) {
      // Numbers are cut to whole ones first: an id of 3.0 is stored as "3", the form
      // std::to_string gives for the int32_t ids the tests compare with.
      const RValue& v = p->value;
      e[key] = v.Kind() == KIND_STRING ? std::string(v.GetString() ? v.GetString() : "")
                                       : std::to_string(int64_t(v.val));
    }
    RValue_Free(&k);
  }
  g_events.push_back(e);
}

class InputQueryTest : public testing::Test {
 protected:
  // Answers from these lines (one per dialog).
  void Answer(const std::string& lines) {
    // The process id keeps test processes that run side by side from writing the same file.
    const std::string path = testing::TempDir() + "answers_" + std::to_string(::getpid());
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(lines.c_str(), f);
    std::fclose(f);
    provider_.reset(HostDialogs_NewScripted(path.c_str()));
    // The file goes before the first dialog is shown, so the provider cannot open it again by path
    // later.
    std::remove(path.c_str());
    ASSERT_TRUE(provider_);
    // The dialogs get a bare pointer while provider_ stays the owner, so TearDown has to withdraw
    // it before the fixture's members are destroyed.
    HostDialogs_SetProvider(provider_.get());
  }
  void TearDown() override {
    LoadSave_ClearRequests();
    InputQuery_Clear();
    HostDialogs_SetProvider(nullptr);
    g_events.clear();
  }
  std::unique_ptr<HostDialogProvider> provider_;
};

// Each dialog uses up one line. "ok" alone confirms the default, "ok 12abc" answers with the text
// behind it, and the sixth dialog finds no line left and counts as no.
TEST_F(InputQueryTest, ModalDialogsAnswerAtOnce) {
  Answer("ok\ncancel\nok 12abc\nyes\nno\n");
  std::string text = "old";
  EXPECT_TRUE(InputQuery_Show("Game", "Count?", "5", &text));
  EXPECT_EQ(text, "5");  // confirmed unchanged: the default
  EXPECT_FALSE(InputQuery_Show("Game", "Count?", "5", &text));
  EXPECT_EQ(text, "5");  // a cancel leaves the caller's text alone
  EXPECT_TRUE(InputQuery_Show("Game", "Count?", "", &text));
  EXPECT_EQ(text, "12abc");
  EXPECT_TRUE(InputQuery_Question("Game", "Sure?"));
  EXPECT_FALSE(InputQuery_Question("Game", "Sure?"));
  EXPECT_FALSE(InputQuery_Question("Game", "Past the last answer"));
}

TEST_F(InputQueryTest, QuestionAnswersAreLoggedOnTheMainConsole) {
  CapturedConsole console;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &console;
  Answer("yes\nno\nyes\n");
  EXPECT_TRUE(InputQuery_Question("Game", "Sure?"));
  EXPECT_FALSE(InputQuery_Question("Game", "Sure?"));
  // No async pass runs in this test: the third log line shows that the queued question was
  // answered during this call.
  InputQuery_ShowQuestionAsync("Game", "Sure?");
  EXPECT_EQ(console.text, "Finished dialog - IDOK\nFinished dialog - IDCANCEL\nFinished dialog - IDOK\n");
  ErrorConsole = saved;
}

TEST_F(InputQueryTest, QueuedDialogsAreShownOneAtATimeOldestFirst) {
  Answer("shown\nshown\nshown\n");
  const int32_t a = InputQuery_ShowMessageAsync("Game", "one");
  const int32_t b = InputQuery_ShowMessageAsync("Game", "two");
  const int32_t c = InputQuery_ShowMessageAsync("Game", "three");
  // The count includes the dialog already answered, because its event has not been delivered yet.
  EXPECT_EQ(InputQuery_QueuedCount(), 3);
  // Only the first is on screen (answered); the next is shown once its
  // event has run.
  int finished = 0;
  for (HTTP_REQ_CONTEXT* r = LoadSave_RequestListHead(); r; r = r->m_pNext)
    if (r->m_State == REQ_STATE_FINISHED) ++finished;
  EXPECT_EQ(finished, 1);
  for (int pass = 0; pass < 3; ++pass) LoadSave_HandleAsyncRequests(Record);
  ASSERT_EQ(g_events.size(), 3u);
  EXPECT_EQ(g_events[0]["id"], std::to_string(a));
  EXPECT_EQ(g_events[0]["status"], "1");
  EXPECT_EQ(g_events[1]["id"], std::to_string(b));
  EXPECT_EQ(g_events[2]["id"], std::to_string(c));
  EXPECT_EQ(InputQuery_QueuedCount(), 0);
}

TEST_F(InputQueryTest, EachKindDeliversItsMap) {
  // Lines pair with the calls below by position. The two spaces in the last one leave the user
  // name empty and make "pw" the password.
  Answer("ok 12abc\ncancel\nyes\nno\nlogin bob x\nlogin a#b pw\ncancel\nlogin  pw\n");
  InputQuery_GetStringAsync("Game", "Count?", "5");
  InputQuery_GetStringAsync("Game", "Name?", "anon");
  InputQuery_ShowQuestionAsync("Game", "Sure?");
  InputQuery_ShowQuestionAsync("Game", "Sure?");
  InputQuery_GetLoginAsync("bob", "");
  InputQuery_GetLoginAsync("", "");
  InputQuery_GetLoginAsync("bob", "secret");
  InputQuery_GetLoginAsync("", "");
  for (int i = 0; i < 8; ++i) LoadSave_HandleAsyncRequests(Record);
  ASSERT_EQ(g_events.size(), 8u);
  // A user name of three characters gives status 3 + 1 = 4. A confirmed login with an empty name
  // gives 0 rather than 1, so there the password is what tells it from a cancel.
  const std::vector<Event> expected = {
      {{"result", "12abc"}, {"value", "12"}, {"status", "1"}},
      {{"result", ""}, {"value", "0"}, {"status", "0"}},
      {{"result", "1"}, {"value", "1"}, {"status", "1"}},
      {{"result", ""}, {"value", "0"}, {"status", "0"}},
      // a login: the user name's length plus one; a "#" stays in the name
      {{"username", "bob"}, {"password", "x"}, {"status", "4"}},
      {{"username", "a#b"}, {"password", "pw"}, {"status", "4"}},
      // cancelled, and confirmed without a user name
      {{"username", ""}, {"password", ""}, {"status", "0"}},
      {{"username", ""}, {"password", "pw"}, {"status", "0"}},
  };
  for (size_t i = 0; i < expected.size(); ++i)
    for (const auto& [key, value] : expected[i]) EXPECT_EQ(g_events[i][key], value) << "event " << i << " " << key;
}

TEST_F(InputQueryTest, WithoutAProviderEveryDialogIsCancelled) {
  HostDialogs_SetProvider(nullptr);
  std::string text;
  EXPECT_FALSE(InputQuery_Show("Game", "Name?", "x", &text));
  EXPECT_FALSE(InputQuery_Question("Game", "Sure?"));
  // The given password must not reach the event when nobody confirmed it.
  InputQuery_GetLoginAsync("bob", "pw");
  LoadSave_HandleAsyncRequests(Record);
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0]["status"], "0");
  EXPECT_EQ(g_events[0]["password"], "");
}

}  // namespace
