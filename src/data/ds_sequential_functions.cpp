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

template <class T>
T* Arg(const DSTable<T>& table, RValue* args, int i) {
  return DS_Find(table, KXGetInt32(args, i));
}

// A copy of a slot a container answered, undefined for none.
void Deliver(RValue* result, const RValue* slot) {
  if (slot)
    RValue_Assign(result, slot);
  else
    DS_SetResultUndefined(result);
}

template <class T>
void Destroy(DSTable<T>& table, RValue* args) {
  const int32_t id = KXGetInt32(args, 0);
  T* c = DS_Find(table, id);
  if (!c) return;
  table.slots[id] = nullptr;
  delete c;
}

template <class T>
void Copy(DSTable<T>& table, RValue* args) {
  T* destination = Arg(table, args, 0);
  T* source = destination ? Arg(table, args, 1) : nullptr;
  if (source) destination->Assign(source);
}

template <class T>
void Write(const DSTable<T>& table, RValue* result, RValue* args) {
  T* c = Arg(table, args, 0);
  if (!c) return;
  char* text = nullptr;
  c->WriteText(&text);
  DS_SetResultText(result, text);
}

template <class T>
int32_t Create(DSTable<T>& table) {
  const int32_t slot = table.NewSlot();
  table.slots[slot] = new T();
  return slot;
}

}  // namespace

// ---- stacks ---------------------------------------------------------------

DS_BUILTIN(F_DsStackCreate) { DS_SetResultReal(result, DS_StackCreate()); }
DS_BUILTIN(F_DsStackDestroy) { Destroy(g_DsTables.stacks, args); }

DS_BUILTIN(F_DsStackClear) {
  if (CDS_Stack* s = Arg(g_DsTables.stacks, args, 0)) s->Clear();
}

DS_BUILTIN(F_DsStackCopy) { Copy(g_DsTables.stacks, args); }

DS_BUILTIN(F_DsStackSize) {
  if (CDS_Stack* s = Arg(g_DsTables.stacks, args, 0)) DS_SetResultReal(result, s->Size());
}

DS_BUILTIN(F_DsStackEmpty) {
  if (CDS_Stack* s = Arg(g_DsTables.stacks, args, 0)) DS_SetResultReal(result, s->Empty() ? 1 : 0);
}

DS_BUILTIN(F_DsStackPush) {
  CDS_Stack* s = argc >= 2 ? Arg(g_DsTables.stacks, args, 0) : nullptr;
  if (!s) {
    if (argc < 2) DS_MissingError();
    return;
  }
  for (int i = 1; i < argc; ++i) s->Push(&args[i]);
}

DS_BUILTIN(F_DsStackPop) {
  if (CDS_Stack* s = Arg(g_DsTables.stacks, args, 0)) Deliver(result, s->Pop());
}

DS_BUILTIN(F_DsStackTop) {
  if (CDS_Stack* s = Arg(g_DsTables.stacks, args, 0)) Deliver(result, s->Top());
}

DS_BUILTIN(F_DsStackWrite) { Write(g_DsTables.stacks, result, args); }

DS_BUILTIN(F_DsStackRead) {
  if (CDS_Stack* s = Arg(g_DsTables.stacks, args, 0)) s->ReadText(KXGetString(args, 1), DS_LegacyArg(argc, args));
}

// ---- queues ---------------------------------------------------------------

DS_BUILTIN(F_DsQueueCreate) { DS_SetResultReal(result, Create(g_DsTables.queues)); }
DS_BUILTIN(F_DsQueueDestroy) { Destroy(g_DsTables.queues, args); }

DS_BUILTIN(F_DsQueueClear) {
  if (CDS_Queue* q = Arg(g_DsTables.queues, args, 0)) q->Clear();
}

DS_BUILTIN(F_DsQueueCopy) { Copy(g_DsTables.queues, args); }

DS_BUILTIN(F_DsQueueSize) {
  if (CDS_Queue* q = Arg(g_DsTables.queues, args, 0)) DS_SetResultReal(result, q->Size());
}

DS_BUILTIN(F_DsQueueEmpty) {
  if (CDS_Queue* q = Arg(g_DsTables.queues, args, 0)) DS_SetResultReal(result, q->Empty() ? 1 : 0);
}

DS_BUILTIN(F_DsQueueEnqueue) {
  if (CDS_Queue* q = Arg(g_DsTables.queues, args, 0))
    for (int i = 1; i < argc; ++i) q->Enqueue(&args[i]);
}

DS_BUILTIN(F_DsQueueDequeue) {
  if (CDS_Queue* q = Arg(g_DsTables.queues, args, 0)) Deliver(result, q->Dequeue());
}

DS_BUILTIN(F_DsQueueHead) {
  if (CDS_Queue* q = Arg(g_DsTables.queues, args, 0)) Deliver(result, q->Head());
}

DS_BUILTIN(F_DsQueueTail) {
  if (CDS_Queue* q = Arg(g_DsTables.queues, args, 0)) Deliver(result, q->Tail());
}

DS_BUILTIN(F_DsQueueWrite) { Write(g_DsTables.queues, result, args); }

DS_BUILTIN(F_DsQueueRead) {
  if (CDS_Queue* q = Arg(g_DsTables.queues, args, 0)) q->ReadText(KXGetString(args, 1), DS_LegacyArg(argc, args));
}

// ---- priority queues ------------------------------------------------------

DS_BUILTIN(F_DsPriorityCreate) { DS_SetResultReal(result, Create(g_DsTables.priorities)); }
DS_BUILTIN(F_DsPriorityDestroy) { Destroy(g_DsTables.priorities, args); }

DS_BUILTIN(F_DsPriorityClear) {
  if (CDS_Priority* p = Arg(g_DsTables.priorities, args, 0)) p->Clear();
}

DS_BUILTIN(F_DsPriorityCopy) { Copy(g_DsTables.priorities, args); }

DS_BUILTIN(F_DsPrioritySize) {
  if (CDS_Priority* p = Arg(g_DsTables.priorities, args, 0)) DS_SetResultReal(result, p->Size());
}

DS_BUILTIN(F_DsPriorityEmpty) {
  if (CDS_Priority* p = Arg(g_DsTables.priorities, args, 0)) DS_SetResultReal(result, p->Empty() ? 1 : 0);
}

DS_BUILTIN(F_DsPriorityAdd) {
  if (CDS_Priority* p = Arg(g_DsTables.priorities, args, 0)) p->Add(&args[1], &args[2]);
}

DS_BUILTIN(F_DsPriorityChangePriority) {
  if (CDS_Priority* p = Arg(g_DsTables.priorities, args, 0)) p->ChangePriority(&args[1], &args[2]);
}

DS_BUILTIN(F_DsPriorityDeleteValue) {
  if (CDS_Priority* p = Arg(g_DsTables.priorities, args, 0)) p->DeleteValue(&args[1]);
}

DS_BUILTIN(F_DsPriorityDeleteMax) {
  if (CDS_Priority* p = Arg(g_DsTables.priorities, args, 0)) p->DeleteMax(result);
}

DS_BUILTIN(F_DsPriorityDeleteMin) {
  if (CDS_Priority* p = Arg(g_DsTables.priorities, args, 0)) p->DeleteMin(result);
}

DS_BUILTIN(F_DsPriorityFindMax) {
  if (CDS_Priority* p = Arg(g_DsTables.priorities, args, 0)) Deliver(result, p->FindMax());
}

DS_BUILTIN(F_DsPriorityFindMin) {
  if (CDS_Priority* p = Arg(g_DsTables.priorities, args, 0)) Deliver(result, p->FindMin());
}

DS_BUILTIN(F_DsPriorityFindPriority) {
  if (CDS_Priority* p = Arg(g_DsTables.priorities, args, 0)) Deliver(result, p->FindPriority(&args[1]));
}

DS_BUILTIN(F_DsPriorityWrite) { Write(g_DsTables.priorities, result, args); }

DS_BUILTIN(F_DsPriorityRead) {
  // The priority queue reads its flag as a bool.
  if (CDS_Priority* p = Arg(g_DsTables.priorities, args, 0))
    p->ReadText(KXGetString(args, 1), argc > 2 && KXGetBool(args, 2));
}

// ---- shared ---------------------------------------------------------------

DS_BUILTIN(F_DsExists) {
  DSLock lock;
  const int32_t id = KXGetInt32(args, 0);
  bool exists = false;
  switch (KXGetInt32(args, 1)) {
    case 1: exists = g_DsTables.maps.At(id) != nullptr; break;
    case 2: exists = g_DsTables.lists.At(id) != nullptr; break;
    case 3: exists = g_DsTables.stacks.At(id) != nullptr; break;
    case 4: exists = g_DsTables.queues.At(id) != nullptr; break;
    case 5: exists = g_DsTables.grids.At(id) != nullptr; break;
    case 6: exists = g_DsTables.priorities.At(id) != nullptr; break;
    default: break;
  }
  DS_SetResultReal(result, exists ? 1 : 0);
}

DS_BUILTIN(F_DsSetPrecision) { DS_SetPrecision(KXGetReal(args, 0)); }
