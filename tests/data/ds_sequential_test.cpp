// Stacks, queues and priority queues.
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "data/ds_fixture.h"

namespace {

using DSSequential = DSTest;

// Takes over the caller's value and frees it after the add, which works because the queue keeps
// its own hold on the text. The priority is a real and needs no release.
void Add(CDS_Priority* p, RValue value, double priority) {
  RValue pr = RValue_Real(priority);
  p->Add(&value, &pr);
  RValue_Free(&value);
}

// The result starts at -1, so the "0" expected from an empty queue can only have been written by
// the delete call.
std::string Take(CDS_Priority* p, bool max) {
  RValue out = RValue_Real(-1);
  if (max)
    p->DeleteMax(&out);
  else
    p->DeleteMin(&out);
  std::string s = DSTest::Show(out);
  RValue_Free(&out);
  return s;
}

TEST_F(DSSequential, EqualPrioritiesFollowPositions) {
  CDS_Priority p;
  Add(&p, Text("a"), 1);
  Add(&p, Text("b"), 1);
  Add(&p, Text("c"), 1);
  // The entries sit at positions 0, 1, 2 as a, b, c. Among equals the lowest position wins, so a
  // goes first; c then fills position 0, which puts it ahead of b.
  EXPECT_EQ(Take(&p, true), "a");
  EXPECT_EQ(Show(p.m_values[0]), "c") << "the last entry moved into the freed position";
  EXPECT_EQ(Take(&p, true), "c");
  EXPECT_EQ(Take(&p, true), "b");
  EXPECT_EQ(Take(&p, true), "0") << "empty: real 0";
  EXPECT_EQ(Take(&p, false), "0");
}

TEST_F(DSSequential, ChangeFindAndDeleteByValue) {
  CDS_Priority p;
  Add(&p, Text("x"), 5);
  Add(&p, Text("y"), 9);
  EXPECT_EQ(Show(*p.FindMin()), "x");
  RValue x = Text("x"), ten = RValue_Real(10), missing = Text("q");
  p.ChangePriority(&x, &ten);
  EXPECT_EQ(Show(*p.FindMax()), "x");
  EXPECT_EQ(Show(*p.FindPriority(&x)), "10");
  EXPECT_EQ(p.FindPriority(&missing), nullptr);
  // Deleting a value that is not present must leave the others alone: two entries, one miss and
  // one hit leave a size of 1.
  p.DeleteValue(&missing);
  p.DeleteValue(&x);
  EXPECT_EQ(p.Size(), 1);
  EXPECT_EQ(Show(*p.FindMax()), "y");
  RValue_Free(&x);
  RValue_Free(&missing);
  CDS_Priority empty;
  EXPECT_EQ(empty.FindMax(), nullptr);
}

TEST_F(DSSequential, AStringPriorityThatDoesNotParseIsGreaterBothWays) {
  CDS_Priority p;
  Add(&p, Text("number"), 100);
  RValue word = Text("word"), high = Text("high");
  p.Add(&word, &high);
  EXPECT_EQ(Show(*p.FindMax()), "word");
  EXPECT_EQ(Show(*p.FindMin()), "number") << "neither compares below the other; position 0 stays";
  RValue_Free(&word);
  RValue_Free(&high);
}

TEST_F(DSSequential, QueueCompactsAfterMoreThanHalfIsTaken) {
  CDS_Queue q;
  for (int i = 0; i < 40; ++i) {
    RValue v = RValue_Real(i);
    q.Enqueue(&v);
  }
  RValue* last = nullptr;
  // Twenty-one of 40 is the first count above half. The 19 values left, 21 to 39, move down to
  // cells 0 to 18, so cell 20, which the last result points at, is not overwritten.
  for (int i = 0; i < 21; ++i) last = q.Dequeue();
  EXPECT_EQ(q.m_head, 0);
  EXPECT_EQ(q.m_tail, 19);
  EXPECT_EQ(Show(*last), "20") << "the value dequeued last is still in its cell";
  EXPECT_EQ(Show(*q.Head()), "21");
  EXPECT_EQ(Show(*q.Tail()), "39");
  // Dequeue returns null once nothing is left, which ends the loop.
  while (q.Dequeue()) {
  }
  EXPECT_EQ(q.Tail(), nullptr);
  EXPECT_EQ(q.Head(), nullptr);
  EXPECT_EQ(q.Size(), 0);
}

TEST_F(DSSequential, StackPopLeavesTheValueUntilTheNextPush) {
  CDS_Stack s;
  RValue one = RValue_Real(1), two = RValue_Real(2), three = RValue_Real(3);
  s.Push(&one);
  s.Push(&two);
  // Pop returns a pointer into the stack's own storage, not a copy, so the value must be used
  // before anything else is pushed.
  RValue* popped = s.Pop();
  EXPECT_EQ(Show(*popped), "2");
  EXPECT_EQ(s.Size(), 1);
  s.Push(&three);
  EXPECT_EQ(Show(*popped), "3") << "the push overwrote that cell";
  EXPECT_EQ(Show(*s.Top()), "3");
  s.Clear();
  EXPECT_EQ(s.Pop(), nullptr);
  EXPECT_EQ(s.Top(), nullptr);
}

TEST_F(DSSequential, CopiesTakeCountersAndEveryCell) {
  CDS_Queue q, copy;
  for (int i = 0; i < 3; ++i) {
    RValue v = RValue_Real(i);
    q.Enqueue(&v);
  }
  q.Dequeue();
  copy.Assign(&q);
  // The copy keeps the source's head of 1 instead of renumbering from 0, so its first live value
  // is in cell 1.
  EXPECT_EQ(copy.m_head, 1);
  EXPECT_EQ(copy.m_tail, 3);
  EXPECT_EQ(Show(*copy.Head()), "1");
  // Assigning null empties the target.
  copy.Assign(nullptr);
  EXPECT_TRUE(copy.Empty());
  CDS_Priority p, pc;
  Add(&p, Text("v"), 4);
  pc.Assign(&p);
  EXPECT_EQ(Show(*pc.FindMax()), "v");
  CDS_Stack s, sc;
  RValue t = Text("t");
  s.Push(&t);
  sc.Assign(&s);
  EXPECT_EQ(Show(*sc.Top()), "t");
  RValue_Free(&t);
}

}  // namespace
