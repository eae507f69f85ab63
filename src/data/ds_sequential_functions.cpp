// The ds_stack, ds_queue and ds_priority built-ins and the two shared ones,
// ds_exists and ds_set_precision.
#include "data/ds_compare.h"
#include "data/ds_functions.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "data/ds_tables.h"
#include "value/arg_readers.h"

namespace {

// These return references, so a slot filled or emptied through them changes g_DsTables itself, the
// state that the native builders and DS_Find read too.
DSTable<CDS_Stack>& Stacks() { return g_DsTables.stacks; }
DSTable<CDS_Queue>& Queues() { return g_DsTables.queues; }
DSTable<CDS_Priority>& Priorities() { return g_DsTables.priorities; }

// Turns argument i into a container pointer. An index out of range or a freed slot raises the
// script error inside DS_Find and comes back as null, so the callers below only test the pointer
// and raise nothing further.
template <class T>
T* Arg(const DSTable<T>& table, RValue* args, int i = 0) {
  return DS_Find(table, KXGetInt32Sat(args, i));
}

// A copy of a slot a container answered, undefined for none.
void Deliver(RValue* result, const RValue* slot) {
  // The slot still belongs to its container, so the value is assigned to the result and not
  // released here. For a stack's Pop this has to happen before the next push, which reuses that
  // cell.
  if (slot)
    RValue_Assign(result, slot);
  else
    DS_SetResultUndefined(result);
}

// The built-ins every one of the three kinds has.
template <class T>
struct Common {
  // Passing true makes a free slot an error as well: destroying index 2 twice reports the missing
  // structure on the second call.
  static void Destroy(DSTable<T>& t, RValue* args) { DS_Destroy(t, KXGetInt32Sat(args, 0), true); }
  static void Clear(DSTable<T>& t, RValue* args) {
    if (T* c = Arg(t, args)) c->Clear();
  }
  // The source is looked up only after the destination was found, so a call with two bad indices
  // raises one error, not two, and a failed look-up leaves the destination as it was.
  static void Copy(DSTable<T>& t, RValue* args) {
    T* destination = Arg(t, args, 0);
    T* source = destination ? Arg(t, args, 1) : nullptr;
    if (source) destination->Assign(source);
  }
  // On a bad index the result is not written here; it keeps whatever the caller put in it before
  // the call. Empty and Write behave alike.
  static void Size(DSTable<T>& t, RValue* result, RValue* args) {
    if (T* c = Arg(t, args)) DS_SetResultReal(result, c->Size());
  }
  static void Empty(DSTable<T>& t, RValue* result, RValue* args) {
    if (T* c = Arg(t, args)) DS_SetResultReal(result, c->Empty() ? 1 : 0);
  }
  static void Write(DSTable<T>& t, RValue* result, RValue* args) {
    if (T* c = Arg(t, args)) DS_SetResultWritten(result, *c);
  }
  static void Read(DSTable<T>& t, RValue* args, bool legacy) {
    // (the built-in answers nothing: a text of another kind leaves it as it was)
    if (T* c = Arg(t, args)) (void)c->ReadText(KXGetString(args, 1), legacy);
  }
  // NewSlot returns a slot that is still null and has already moved firstFree past it, so the
  // container must be stored at once to keep every slot below firstFree in use. A failed growth
  // passes -1 on as the index.
  static int32_t Create(DSTable<T>& t) {
    const int32_t slot = t.NewSlot();
    if (slot >= 0) t.slots[slot] = new T();
    return slot;
  }
};

using StackOps = Common<CDS_Stack>;
using QueueOps = Common<CDS_Queue>;
using PriorityOps = Common<CDS_Priority>;

}  // namespace

// ---- stacks ---------------------------------------------------------------

DS_BUILTIN(F_DsStackCreate) { DS_SetResultReal(result, DS_StackCreate()); }
DS_BUILTIN(F_DsStackDestroy) { StackOps::Destroy(Stacks(), args); }
DS_BUILTIN(F_DsStackClear) { StackOps::Clear(Stacks(), args); }
DS_BUILTIN(F_DsStackCopy) { StackOps::Copy(Stacks(), args); }
DS_BUILTIN(F_DsStackSize) { StackOps::Size(Stacks(), result, args); }
DS_BUILTIN(F_DsStackEmpty) { StackOps::Empty(Stacks(), result, args); }

DS_BUILTIN(F_DsStackPush) {
  // The count is tested before the look-up, so a call without a value raises the missing-structure
  // error even when its stack exists. With two or more arguments a bad index was already reported
  // by Arg, hence the second test of argc, which avoids a double report.
  CDS_Stack* s = argc >= 2 ? Arg(Stacks(), args) : nullptr;
  if (!s) {
    if (argc < 2) DS_MissingError();
    return;
  }
  // args[0] is the index, so values start at 1. They go in from left to right: pushing a, b, c in
  // one call leaves c on top.
  for (int i = 1; i < argc; ++i) s->Push(&args[i]);
}

DS_BUILTIN(F_DsStackPop) {
  // An empty stack gives a null slot, which Deliver turns into undefined; only a bad index is an
  // error.
  if (CDS_Stack* s = Arg(Stacks(), args)) Deliver(result, s->Pop());
}

DS_BUILTIN(F_DsStackTop) {
  if (CDS_Stack* s = Arg(Stacks(), args)) Deliver(result, s->Top());
}

DS_BUILTIN(F_DsStackWrite) { StackOps::Write(Stacks(), result, args); }
DS_BUILTIN(F_DsStackRead) { StackOps::Read(Stacks(), args, DS_LegacyArg(argc, args)); }

// ---- queues ---------------------------------------------------------------

DS_BUILTIN(F_DsQueueCreate) { DS_SetResultReal(result, QueueOps::Create(Queues())); }
DS_BUILTIN(F_DsQueueDestroy) { QueueOps::Destroy(Queues(), args); }
DS_BUILTIN(F_DsQueueClear) { QueueOps::Clear(Queues(), args); }
DS_BUILTIN(F_DsQueueCopy) { QueueOps::Copy(Queues(), args); }
DS_BUILTIN(F_DsQueueSize) { QueueOps::Size(Queues(), result, args); }
DS_BUILTIN(F_DsQueueEmpty) { QueueOps::Empty(Queues(), result, args); }

DS_BUILTIN(F_DsQueueEnqueue) {
  // Any count is taken: a call without the queue names none.
  if (argc < 1) return;
  // With the index alone the look-up still runs and can raise its error, but the loop has nothing
  // to add. This differs from the stack push, which treats a missing value as an error.
  if (CDS_Queue* q = Arg(Queues(), args))
    for (int i = 1; i < argc; ++i) q->Enqueue(&args[i]);
}

DS_BUILTIN(F_DsQueueDequeue) {
  if (CDS_Queue* q = Arg(Queues(), args)) Deliver(result, q->Dequeue());
}

DS_BUILTIN(F_DsQueueHead) {
  if (CDS_Queue* q = Arg(Queues(), args)) Deliver(result, q->Head());
}

DS_BUILTIN(F_DsQueueTail) {
  if (CDS_Queue* q = Arg(Queues(), args)) Deliver(result, q->Tail());
}

DS_BUILTIN(F_DsQueueWrite) { QueueOps::Write(Queues(), result, args); }
DS_BUILTIN(F_DsQueueRead) { QueueOps::Read(Queues(), args, DS_LegacyArg(argc, args)); }

// ---- priority queues ------------------------------------------------------

DS_BUILTIN(F_DsPriorityCreate) { DS_SetResultReal(result, PriorityOps::Create(Priorities())); }
DS_BUILTIN(F_DsPriorityDestroy) { PriorityOps::Destroy(Priorities(), args); }
DS_BUILTIN(F_DsPriorityClear) { PriorityOps::Clear(Priorities(), args); }
DS_BUILTIN(F_DsPriorityCopy) { PriorityOps::Copy(Priorities(), args); }
DS_BUILTIN(F_DsPrioritySize) { PriorityOps::Size(Priorities(), result, args); }
DS_BUILTIN(F_DsPriorityEmpty) { PriorityOps::Empty(Priorities(), result, args); }

DS_BUILTIN(F_DsPriorityAdd) {
  if (CDS_Priority* p = Arg(Priorities(), args)) p->Add(&args[1], &args[2]);
}

DS_BUILTIN(F_DsPriorityChangePriority) {
  if (CDS_Priority* p = Arg(Priorities(), args)) p->ChangePriority(&args[1], &args[2]);
}

DS_BUILTIN(F_DsPriorityDeleteValue) {
  if (CDS_Priority* p = Arg(Priorities(), args)) p->DeleteValue(&args[1]);
}

DS_BUILTIN(F_DsPriorityDeleteMax) {
  // The result goes straight to the container here, and to DeleteMin below, while the find
  // built-ins get a slot back and copy it out through Deliver.
  if (CDS_Priority* p = Arg(Priorities(), args)) p->DeleteMax(result);
}

DS_BUILTIN(F_DsPriorityDeleteMin) {
  if (CDS_Priority* p = Arg(Priorities(), args)) p->DeleteMin(result);
}

DS_BUILTIN(F_DsPriorityFindMax) {
  if (CDS_Priority* p = Arg(Priorities(), args)) Deliver(result, p->FindMax());
}

DS_BUILTIN(F_DsPriorityFindMin) {
  if (CDS_Priority* p = Arg(Priorities(), args)) Deliver(result, p->FindMin());
}

DS_BUILTIN(F_DsPriorityFindPriority) {
  if (CDS_Priority* p = Arg(Priorities(), args)) Deliver(result, p->FindPriority(&args[1]));
}

DS_BUILTIN(F_DsPriorityWrite) { PriorityOps::Write(Priorities(), result, args); }

// The priority queue reads its flag as a bool.
DS_BUILTIN(F_DsPriorityRead) { PriorityOps::Read(Priorities(), args, argc > 2 && KXGetBool(args, 2)); }

// ---- shared ---------------------------------------------------------------

DS_BUILTIN(F_DsExists) {
  // Maps can be created and destroyed on other threads, so the look-up in their table needs the
  // lock. It is taken for every kind, before the kind is known.
  DSLock lock;
  const int32_t id = KXGetInt32Sat(args, 0);
  bool exists = false;
  // The second argument selects the table, since each kind numbers its containers separately:
  // index 0 can name a live map and a live list at once. At is used instead of DS_Find so that an
  // absent structure answers 0 without a script error; an unlisted kind answers 0 as well.
  switch (KXGetInt32Sat(args, 1)) {
    case 1: exists = g_DsTables.maps.At(id) != nullptr; break;
    case 2: exists = g_DsTables.lists.At(id) != nullptr; break;
    case 3: exists = Stacks().At(id) != nullptr; break;
    case 4: exists = Queues().At(id) != nullptr; break;
    case 5: exists = g_DsTables.grids.At(id) != nullptr; break;
    case 6: exists = Priorities().At(id) != nullptr; break;
    default: break;
  }
  DS_SetResultReal(result, exists ? 1 : 0);
}

DS_BUILTIN(F_DsSetPrecision) { DS_SetPrecision(KXGetReal(args, 0)); }
