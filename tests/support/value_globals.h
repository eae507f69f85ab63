// The end of a test that made the value model's globals: the global object
// and the root container freed, every collected object and instance freed,
// the collector and the variable table shut down and the error state made
// fresh, so that the next test starts from nothing.
#pragma once
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/object_base.h"
#include "vm/vm_error.h"

inline void ValueGlobals_FreeAll() {
  KXObjectBase* global = g_GC.globalObject;
  GCObjectContainer* roots = g_GC.rootContainer;
  GC_ReleaseGlobals();
  if (roots) GC_FreeObject(roots, false);
  if (global) GC_FreeObject(global, false);
  g_GC.gameRunning = false;
  GC_CollectAll();
  GC_ProcessDecRefList();
  CInstance_DeleteAll();
  GC_StopThread();
  GC_Shutdown();
  ObjectPool_FreeAll();
  Code_Variable_Shutdown();
  g_VMError = VMErrorState();
}
