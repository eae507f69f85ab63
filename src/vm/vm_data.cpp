// Data movement: constant and variable pushes, stores, duplication and
// discards.
//
// Variable reference operand (the 32-bit operand of a variable push or pop):
//   bits 0-26 variable id; bit 28 create (an indexed read may make the cell
//   an array; on a store of first type 2 the value loses flag bit 1);
//   bit 29 the instance code is the immediate (else an int32 from the
//   stack); bit 30 the instance code has 100000 added; bit 31 no array
//   index (else an int32 index from the stack). In a push, bits 28 and 31
//   together mean create and grow, and an index is still taken.
// Values come off the stack in this order: array index, instance code, then
// for codes -9 and -10 the target (and key).
#include <cstring>

#include "value/builtin_variables.h"
#include "value/js_array_object.h"
#include "value/js_object.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/declared_globals.h"
#include "vm/variable_targets.h"
#include "vm/vm_call.h"
#include "vm/vm_error.h"
#include "vm/vm_extended.h"
#include "vm/vm_side_stack.h"
#include "vm/vm_strings.h"
#include "vm/vm_value.h"
#include "vm/vm_value_util.h"
#include "vm/vm_world.h"

namespace {
constexpr uint32_t REF_CREATE = 1u << 28;
constexpr uint32_t REF_IMMEDIATE = 1u << 29;
constexpr uint32_t REF_PLUS_ID = 1u << 30;
constexpr uint32_t REF_NO_INDEX = 1u << 31;

struct VarRef {
  int32_t id = -1;
  int32_t code = 0;
  int32_t index = ARRAY_NO_INDEX;
  bool create = false;
  bool grow = false;
  RValue target;  // code -9 / -10
  RValue key;     // code -10
  VarRef() : target(RValue_OfKind(KIND_UNDEFINED)), key(RValue_OfKind(KIND_UNDEFINED)) {}
  // The targets taken off the stack go with the reference, also when a
  // raise passes (a freed target is undefined: freeing it again is nothing).
  ~VarRef() {
    RValue_Free(&target);
    RValue_Free(&key);
  }
  VarRef(const VarRef&) = delete;
  VarRef& operator=(const VarRef&) = delete;
};

// Takes the index, the instance code and the targets off the stack. The
// targets (and `after`, the bytes taken after them) must lie within the
// running code's values, and an index must name an element; null after the
// error was raised (errors quiet).
uint8_t* DecodeRef(uint32_t w, const uint8_t* operand, uint8_t* top, bool isPush, VarRef& r, VMExecState* s,
                   int after) {
  uint8_t* const start = top;
  bool indexed = false;
  if (!operand) {
    r.code = VM_WordImmediate(w);
    r.id = -1;
  } else {
    const uint32_t ref = VM_Load<uint32_t>(operand);
    r.id = int32_t(ref & 0x7FFFFFFu);
    bool hasIndex;
    if (isPush) {
      r.create = (ref & REF_CREATE) != 0;
      r.grow = r.create && (ref & REF_NO_INDEX);
      hasIndex = !(ref & REF_NO_INDEX) || r.grow;
    } else {
      hasIndex = !(ref & REF_NO_INDEX);
    }
    if (hasIndex) {
      indexed = true;
      r.index = VM_Load<int32_t>(top);
      top += 4;
    }
    if (ref & REF_IMMEDIATE) {
      r.code = VM_WordImmediate(w) + ((ref & REF_PLUS_ID) ? 100000 : 0);
    } else {
      r.code = VM_Load<int32_t>(top);
      top += 4;
      // A code the code computes was checked as one that takes no target.
      if ((r.code == -9 || r.code == -10) && VM_ComputedCodeAt(s, operand - 4)) {
        VM_ExecError(s, "Variable %s: an instance code computed at run time cannot be %d (the code gives no target)",
                     Code_Variable_Name(s->Name(), -1, r.id), int(r.code));
        return nullptr;
      }
    }
  }
  if ((r.code == -9 || r.code == -10) && !VM_StackHolds(s, start, (top - start) + (r.code == -9 ? 16 : 32) + after)) {
    VM_StackUnderflow(s);
    return nullptr;
  }
  if (indexed && !VM_CheckElementIndex(s, r.index)) return nullptr;
  if (r.code == -9) {
    r.target = VM_LoadValue(top);
    top += 16;
  } else if (r.code == -10) {
    r.target = VM_LoadValue(top);
    r.key = VM_LoadValue(top + 16);
    top += 32;
  }
  return top;
}

// The element of an array value a member key names: the key as a real,
// truncated by the one rule (a real outside int32 gives ARRAY_NO_INDEX, which
// is no element).
int32_t ArrayKeyIndex(const RValue& key) { return VM_TruncToInt32(RValue_ToReal(&key)); }

// Records an index outside the array for the caller's report.
void RecordIndexError(int32_t index, const RValue& array) {
  ArrayIndexErrorRecord& e = ArrayIndexError();
  e.pending = true;
  e.index = index;
  e.length = array.pArray ? array.pArray->m_length : 0;
  e.length2 = -1;
}

void FreeRef(VarRef& r) {
  RValue_Free(&r.target);
  RValue_Free(&r.key);
}

const char* VarName(VMExecState* s, const VarRef& r) {
  return Code_Variable_Name(s->Name(), r.code, r.id);
}

int ArgumentZeroId() { return Variable_BuiltIn_FirstGlobal() + 2; }

bool IsTargetKind(uint32_t k) {
  return k == KIND_REAL || k == KIND_STRING || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL;
}

// Reads a cell with an object as the container of any array it makes.
bool ReadCell(RValue* out, RValue* cell, KXObjectBase* container, const VarRef& r) {
  const VariableContainerScope named(container);
  return RValue_ArrayIndex(out, cell, r.index, r.create, r.grow);
}

// The arguments object of the locals object `links` parent links up.
KXObjectBase* ArgumentsObjectUp(KXObjectBase* locals, int links) {
  for (int i = 0; i < links && locals; ++i) locals = locals->m_parent;
  if (!locals) return nullptr;
  // (slot 0 of code that takes no arguments object is one of its locals)
  const RValue* cell = VM_ArgumentsCell(locals, false);
  return cell && cell->Kind() == KIND_OBJECT && cell->pObj &&
                 cell->pObj->m_getOwnProperty == JS_Arguments_GetOwnProperty
             ? cell->pObj
             : nullptr;
}

// The cell that code -13 names, or null; *container receives the object
// holding it (null for the running call's own argument block). One scope
// up or more, the cell is an element of that call's "Arguments" object,
// whose element store is an object of numbered cells.
RValue* ArgumentScopeCell(VMExecState* s, int id, bool& chainEnded, KXObjectBase** container) {
  chainEnded = false;
  *container = nullptr;
  const int links = (id >> 8) & 0xFF;
  const int n = id & 0xFF;
  if (links == 0) return n < g_VM.argCount ? &g_VM.args[n] : nullptr;
  KXObjectBase* a = ArgumentsObjectUp(s->pLocals, links);
  if (!a) {
    chainEnded = true;
    return nullptr;
  }
  return JS_ArgumentsElement(a, n, container);
}

bool ReadByCode(VMExecState* s, VarRef& r, RValue* out) {
  switch (r.code) {
    case -16: {
      if (!s->pCCode) return false;
      KXObjectBase* st = s->pCCode->GetStaticObject();
      if (RValue* cell = st->PeekSlot(r.id)) return ReadCell(out, cell, st, r);
      return Variable_GetValue_Direct(st, r.id, r.index, out, r.create, r.grow);
    }
    case -15: {
      const int n = r.id - ArgumentZeroId();
      if (r.id < ArgumentZeroId() || n >= g_VM.argCount) return false;
      return RValue_ArrayIndex(out, &g_VM.args[n], r.index, r.create, r.grow);
    }
    case -14:
      return true;
    case -13: {
      bool ended;
      KXObjectBase* container;
      RValue* cell = ArgumentScopeCell(s, r.id, ended, &container);
      if (!cell) return false;
      RValue_Copy(out, cell);
      return true;
    }
    case -12: {
      for (KXObjectBase* o = s->pLocals; o; o = o->m_parent) {
        if (o->m_slotCount <= r.id - 100000) continue;
        RValue* cell = VM_LocalCell(o, r.id);
        if (cell && cell->Kind() != KIND_UNSET) {
          RValue_Copy(out, cell);
          return true;
        }
      }
      return false;
    }
    case -11:
      return Variable_ScopeChain_GetValue(r.id, r.index, out);
    case -10: {
      const uint32_t k = r.target.Kind();
      if (k == KIND_ARRAY) {
        const int32_t i = ArrayKeyIndex(r.key);
        if (RValue* e = RValue_ArrayElement(&r.target, i)) {
          RValue_Copy(out, e);
          return true;
        }
        RecordIndexError(i, r.target);
        *out = RValue_Real(0.0);
        return false;
      }
      KXObjectBase* container = nullptr;
      if (k == KIND_OBJECT) {
        container = r.target.pObj;
      } else if (k == KIND_PTR) {
        container = VM_ObjectOfPointer(r.target);
      } else if (k == KIND_UNDEFINED) {
        JS_ThrowTypeError("Variable %s.%s(%d, %d) cannot be resolved.", "undefined", VarName(s, r), r.id, r.index);
        return true;
      } else if (k == KIND_UNSET) {
        JS_ThrowReferenceError("Variable %s.%s(%d, %d) cannot be resolved.", "unset", VarName(s, r), r.id, r.index);
        return true;
      } else {
        const int32_t code = RValue_ToInt32(&r.target);
        container = Variable_FirstTargetObject(s->pSelf, s->pOther, code);
        if (!container) {
          VM_Error("Unable to get object for index %d\n", int(code));
          return true;
        }
      }
      if (!container) return true;
      // Accessors run their getters; an "Array" reads its elements by a
      // number key, and names (length, its methods) as any object does.
      const uint32_t keyKind = r.key.Kind();
      const bool numberKey = keyKind == KIND_REAL || keyKind == KIND_INT32 || keyKind == KIND_INT64;
      if (numberKey && container->m_className && std::strcmp(container->m_className, "Array") == 0) {
        RValue object = RValue_OfKind(KIND_OBJECT);
        object.pObj = container;
        (void)JS_GetMember(&object, &r.key, out);  // (an "Array" is always handled)
      } else if (keyKind == KIND_STRING) {
        // a text key is its own name (a getter's throw: the read ends, and
        // the loop takes the throw to its try)
        (void)JS_Object_Get(container, out, r.key.GetString() ? r.key.GetString() : "");
      } else {
        OwnedValue name;  // (released also when a getter raises)
        if (F_JS_ToString(&name.v, &r.key) == RESULT_DONE)
          (void)JS_Object_Get(container, out, name.v.GetString() ? name.v.GetString() : "");  // (as above)
      }
      if (out->Kind() == KIND_UNSET) *out = RValue_OfKind(KIND_UNDEFINED);
      return true;
    }
    case -9: {
      const uint32_t k = r.target.Kind();
      if (IsTargetKind(k)) {
        const int32_t code = RValue_ToInt32(&r.target);
        KXObjectBase* inst = Variable_FirstTargetObject(s->pSelf, s->pOther, code);
        if (!inst) {
          VM_Error("Unable to find instance for object index %d", int(code));
          return true;
        }
        return Variable_GetValue_Direct(inst, r.id, r.index, out, r.create, r.grow);
      }
      if (k == KIND_PTR || k == KIND_OBJECT) {
        KXObjectBase* obj = k == KIND_OBJECT ? r.target.pObj : VM_ObjectOfPointer(r.target);
        return obj && Variable_GetValue_Direct(obj, r.id, r.index, out, r.create, r.grow);
      }
      if (k == KIND_UNDEFINED || k == KIND_UNSET) {
        if (g_VM.ignoreBadRefs) {
          *out = RValue_OfKind(KIND_UNDEFINED);
          return true;
        }
        if (k == KIND_UNDEFINED)
          JS_ThrowTypeError("Variable %s.%s(%d, %d) cannot be resolved.", "undefined", VarName(s, r), r.id, r.index);
        else
          JS_ThrowReferenceError("Variable %s.%s(%d, %d) cannot be resolved.", "unset", VarName(s, r), r.id, r.index);
        return true;
      }
      const int32_t code = RValue_ToInt32(&r.target);
      KXObjectBase* obj = Variable_FirstTargetObject(s->pSelf, s->pOther, code);
      if (!obj) {
        VM_Error("Unable to get object for index %d\n", int(code));
        return true;
      }
      return Variable_GetValue_Direct(obj, r.id, r.index, out, r.create, r.grow);
    }
    case -8:
      if (r.id >= 100000 && s->pLocals) {
        RValue* cell = VM_LocalCell(s->pLocals, r.id);
        if (cell && cell->Kind() != KIND_UNSET && ReadCell(out, cell, s->pLocals, r)) return true;
        RValue_Free(out);
        *out = RValue();
      }
      return Variable_GetValue_Direct(s->pSelf, r.id, r.index, out, r.create, r.grow);
    case -7: {
      KXObjectBase* l = s->pLocals;
      if (!l || l->m_slotCount == 0) return false;
      RValue* cell = VM_LocalCell(l, r.id);
      if (!cell) return false;
      if (r.create && cell->Kind() != KIND_ARRAY) {
        RValue_Free(cell);
        RValue_SetNewArray(cell);
        GC_WriteBarrier(l, cell->pObj);
      }
      return ReadCell(out, cell, l, r);
    }
    case -6:
      if (Variable_Global_IsDeclared(r.id))
        return Variable_Global_GetValue(r.id, r.index, out, r.create, r.grow);
      return Variable_GetValue_Direct(s->pSelf, r.id, r.index, out, r.create, r.grow);
    case -5:
      return Variable_Global_GetValue(r.id, r.index, out, r.create, r.grow);
    case -2:
      return Variable_GetValue_Direct(s->pOther, r.id, r.index, out, r.create, r.grow);
    case -1:
      return Variable_GetValue_Direct(s->pSelf, r.id, r.index, out, r.create, r.grow);
    case -4:
      Variable_SetInstanceNotFound(true);
      return false;
    default: {
      const bool ok = Variable_GetValue(r.code, r.id, r.index, out, r.create, r.grow);
      if (!ok && !ArrayIndexError().pending && Variable_InstanceNotFound())
        VM_ExecError(s, "Unable to find any instance for object index '%d' name '%s'", int(r.code),
                     VM_World_ObjectName(r.code));
      return ok;
    }
  }
}

// The element cell that a read for writing handed out, as the reference the
// stack keeps for it (vm/vm_side_stack) in the slot at `slot`. A pointer
// value read as it stands (a variable holding one) is left as it is: it
// names no record.
RValue ElementReference(VMExecState* s, const uint8_t* slot, const RValue& handed) {
  RefDynamicArrayOfRValue* a = RValue_LastElementArray();
  const RValue* cell = static_cast<const RValue*>(handed.ptr);
  if (!a || !a->m_pArray || cell < a->m_pArray || cell >= a->m_pArray + a->Length()) return handed;
  return VM_Side_CellReference(s, slot, a, int32_t(cell - a->m_pArray), cell);
}

// Pushes a variable read (first type v).
uint8_t* PushVariable(uint32_t w, uint8_t* top, const uint8_t* operand, VMExecState* s) {
  WriteTargetScope scope(nullptr);
  VarRef r;
  uint8_t* const taken = DecodeRef(w, operand, top, true, r, s, 0);
  if (!taken) return top;
  top = taken;
  RValue out;  // unset
  Variable_SetInstanceNotFound(false);
  const bool ok = ReadByCode(s, r, &out);
  FreeRef(r);
  uint8_t* p = top - 16;
  if (out.Kind() == KIND_PTR && (out.flags & FLAG_CELL_REFERENCE)) out = ElementReference(s, p, out);
  VM_StoreValue(p, out);
  if (out.Kind() == KIND_UNSET && !g_JSObjectModel.enabled) {
    const char* type = Variable_ObjectTypeName(s->pSelf, s->pOther, r.code);
    VM_ExecError(s, "Variable %s.%s(%d, %d) not set before reading it.", type, VarName(s, r), r.id,
                 r.index);
    return p;
  }
  if (!ok) {
    ArrayIndexErrorRecord& e = ArrayIndexError();
    if (e.pending) {
      e.pending = false;
      VM_ExecError(s, "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                   int(e.index), int(e.length), int(r.code), VarName(s, r), r.id, r.index);
    } else if (Variable_InstanceNotFound()) {
      VM_ExecError(s, "Unable to find any instance for object index '%d' name '%s'", int(r.code),
                   VM_World_ObjectName(r.code));
    } else {
      const int shown = r.code == -1 && s->pSelf ? VM_InstanceId(s->pSelf) : r.code;
      VM_ExecError(s, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", shown, VarName(s, r), r.id,
                   r.index);
    }
  }
  return p;
}
}  // namespace

namespace {
inline bool PlainNumberKind(uint32_t k) {
  return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL;
}

// The commonest variable reads without their general machinery: a plain
// number in an argument slot, a script variable of self, or an element of a
// local array. Null when the general path must run.
inline const RValue* FastReadCell(uint32_t w, uint32_t ref, uint8_t*& top, VMExecState* s) {
  if (ref & (REF_CREATE | REF_PLUS_ID)) return nullptr;
  if (!(ref & REF_IMMEDIATE)) return nullptr;
  const int code = VM_WordImmediate(w);
  const int id = int(ref & 0x7FFFFFFu);
  if (ref & REF_NO_INDEX) {
    if (code == -13) {
      if (id & 0xFF00) return nullptr;
      const int n = id & 0xFF;
      return n < g_VM.argCount ? &g_VM.args[n] : nullptr;
    }
    if (code == -1 && s->pSelf && id >= 100000) return s->pSelf->PeekSlot(id);
    if (code == -11) {
      int32_t slot = -1;
      return VM_GlobalScopeHeadCell(id, slot);
    }
    return nullptr;
  }
  if (code == -7) {
    const RValue* cell = VM_LocalCell(s->pLocals, id);
    if (!cell || cell->kind != KIND_ARRAY || !cell->pArray) return nullptr;
    const int32_t index = VM_Load<int32_t>(top);
    RefDynamicArrayOfRValue* a = cell->pArray;
    if (index < 0 || index >= a->m_length) return nullptr;
    const RValue* e = &a->m_pArray[index];
    if (!PlainNumberKind(e->kind)) return nullptr;
    top += 4;  // the index is consumed
    return e;
  }
  return nullptr;
}
}  // namespace

uint8_t* Push(uint32_t w, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  const uint8_t* op = reinterpret_cast<const uint8_t*>(operand);
  switch (VM_WordType1(w)) {
    case VMT_DOUBLE:
    case VMT_LONG:
      top -= 8;
      std::memcpy(top, op, 8);
      return top;
    case VMT_FLOAT:
    case VMT_INT:
    case VMT_BOOL:
      top -= 4;
      std::memcpy(top, op, 4);
      return top;
    case VMT_STRING:
      top -= 4;
      VM_Store<uint32_t>(top, VM_StringSlot_Put(VM_Strings_Ref(VM_Load<int32_t>(op))));
      return top;
    case VMT_DEBUGSTRING:
      top -= 4;
      VM_Store<uint32_t>(top, VM_StringSlot_Put(VM_DebugStrings_Ref(VM_Load<int32_t>(op))));
      return top;
    case VMT_EXCHANGE:
      top -= 4;
      VM_Store<int32_t>(top, VM_WordImmediate(w));
      return top;
    case VMT_VARIABLE: {
      if (!VM_WordHasOperand(w)) return PushVariable(w, top, nullptr, s);
      uint8_t* t = top;
      const uint32_t ref = VM_Load<uint32_t>(op);
      const RValue* cell = FastReadCell(w, ref, t, s);
      // A plain number; or, from the global scope chain, an object other
      // than an accessor pair (the general read copies it with no write
      // target, so nothing else happens).
      if (cell && (PlainNumberKind(cell->kind) || (VM_WordImmediate(w) == -11 && VM_CopiesAsBits(cell)))) {
        t -= 16;
        VM_CopyValue(t, cell);
        return t;
      }
      return PushVariable(w, top, op, s);
    }
    default:
      return top;
  }
}

uint8_t* DoPushI(uint32_t w, uint8_t* top, const uint32_t*, VMExecState*) {
  top -= 4;
  VM_Store<int32_t>(top, VM_WordImmediate(w));
  return top;
}

uint8_t* DoPushLocal(uint32_t, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  const int id = int(VM_Load<uint32_t>(reinterpret_cast<const uint8_t*>(operand)) & 0x7FFFFFFu);
  RValue* cell = VM_LocalCell(s->pLocals, id);
  top -= 16;
  if (__builtin_expect(cell != nullptr, 1)) {
    const uint32_t k = cell->kind;
    if (k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL) {
      VM_StoreValue(top, *cell);
      return top;
    }
    if ((k & KIND_MASK) != KIND_UNSET) {
      RValue v;
      RValue_Copy(&v, cell);
      VM_StoreValue(top, v);
      return top;
    }
  }
  VM_StoreValue(top, RValue());
  VM_ExecError(s, "local variable %s(%d, %d) not set before reading it.", Code_Variable_Name(s->Name(), -7, id),
               id, int(ARRAY_NO_INDEX));
  return top;
}

uint8_t* DoPushGlobal(uint32_t, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  const int id = int(VM_Load<uint32_t>(reinterpret_cast<const uint8_t*>(operand)) & 0x7FFFFFFu);
  KXObjectBase* g = VM_GlobalObject();
  RValue* cell = g ? g->PeekSlot(id) : nullptr;
  top -= 16;
  if (cell && cell->Kind() != KIND_UNSET) {
    RValue v;
    RValue_Copy(&v, cell);
    VM_StoreValue(top, v);
    return top;
  }
  VM_StoreValue(top, RValue());
  VM_ExecError(s, "global variable name '%s' index (%d) not set before reading it.",
               Code_Variable_Name(s->Name(), -5, id), id);
  return top;
}

uint8_t* DoPushBuiltin(uint32_t, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  const int index = int(VM_Load<uint32_t>(reinterpret_cast<const uint8_t*>(operand)) & 0x7FFFFFFu);
  top -= 16;
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.kind = 0;
  const int count = Variable_BuiltIn_Count();
  if (index >= count) {
    VM_StoreValue(top, v);
    VM_ExecError(s, "DoPushBuiltin :: variable index is out of range %d max is %d", index, count);
    return top;
  }
  CBuiltinVariable* b = Variable_BuiltIn_Record(index);
  // An instance variable is read from self, which must be an instance.
  CInstance* self = nullptr;
  if (index < Variable_BuiltIn_FirstGlobal()) {
    self = CInstance_From(s->pSelf);
    if (!self) {
      VM_StoreValue(top, v);
      VM_ExecError(s, "DoPushBuiltin :: variable %s needs an instance", b->name);
      return top;
    }
  }
  // (a variable without a getter reads as v stands: unset)
  (void)Variable_BuiltIn_Get(b, self, ARRAY_NO_INDEX, &v);
  VM_StoreValue(top, v);
  return top;
}

// ---- stores -------------------------------------------------------------

namespace {
// Takes the value to store (by the second type) into a variable.
bool TakeStoreValue(uint8_t*& top, unsigned t1, unsigned t2, RValue& v, VMExecState* s) {
  switch (t2) {
    case VMT_DOUBLE: v = RValue_Real(VM_Load<double>(top)); top += 8; return true;
    case VMT_INT: v = RValue_Real(double(VM_Load<int32_t>(top))); top += 4; return true;
    case VMT_LONG:
      if (t1 == VMT_INT)
        v = RValue_Real(double(VM_Load<int64_t>(top)));
      else
        v = RValue_Int64(VM_Load<int64_t>(top));
      top += 8;
      return true;
    case VMT_BOOL: v = RValue_Bool(VM_Load<int32_t>(top) != 0); top += 4; return true;
    case VMT_VARIABLE: v = VM_LoadValue(top); top += 16; return true;
    case VMT_STRING:
      v = RValue_OfKind(KIND_STRING);
      v.flags = 0;
      v.pRefString = VM_StringSlot_Take(VM_Load<uint32_t>(top));
      top += 4;
      return true;
    default:
      VM_ExecError(s, "Pop :: Execution Engine");
      return false;
  }
}

// The common case of o.name = v on a script object, stored as the protocol
// would store it without its walk by name: an own writable data property
// takes the value and keeps its attributes; a name the object lacks is
// added with all three when the object is extensible and the nearest
// holder of the name up the chain is a writable data property or none.
// False, with nothing changed, when the protocol must decide (another kind
// of object or property up to that holder, or a refusal).
bool StoreOrdinaryMember(KXObjectBase* obj, int id, const RValue* v) {
  if (!JS_HasPlainProperties(obj)) return false;
  RValue* cell = obj->PeekSlot(id);
  uint32_t flags = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
  if (cell && cell->Kind() != KIND_UNSET) {
    // (an own undefined counts as absent for the test, but keeps its flags)
    // (a native object's member takes the store in its setter: the protocol's way)
    if (cell->Kind() == KIND_UNDEFINED || !JS_IsPlainDataCell(cell) || !(cell->flags & FLAG_WRITABLE)) return false;
    flags = cell->flags & ~FLAG_OWNED;
  } else {
    if (!obj->IsExtensible()) return false;
    int steps = 0;
    for (KXObjectBase* p = obj->m_prototype; p; p = p->m_prototype) {
      if (++steps > kMaxPrototypeChain || !JS_HasPlainProperties(p)) return false;
      const RValue* held = p->PeekSlot(id);
      if (!held || held->Kind() == KIND_UNSET) continue;
      if (JS_IsAccessorPair(held) || !(held->flags & FLAG_WRITABLE)) return false;
      break;
    }
    cell = obj->FindOrAllocOwnSlot(id);
  }
  Variable_AssignCell(obj, cell, v, ARRAY_NO_INDEX);
  cell->flags = flags;
  return true;
}

// o.name = v through a stack target. On a script object of the object model
// it is the property protocol's assignment (JS_Object_Put, a refusal
// silent), so frozen, sealed and non-extensible objects, read-only and
// accessor properties up the chain and an "Array"'s length keep their
// rules. Instances, element stores (o.name[i] = v), built-in variable ids
// (which reads find under their index too) and games without the object
// model store into the object's cell directly.
bool StoreNamedMember(KXObjectBase* obj, const VarRef& r, const RValue* v) {
  if (!g_JSObjectModel.enabled || r.id < VARIABLE_ID_SCRIPT || r.index != ARRAY_NO_INDEX || CInstance_From(obj))
    return Variable_SetValue_Direct(obj, r.id, r.index, v);
  if (StoreOrdinaryMember(obj, r.id, v)) return true;
  const char* name = Code_Variable_Name(nullptr, -9, r.id);
  if (Code_Variable_Find(name) != r.id) return Variable_SetValue_Direct(obj, r.id, r.index, v);  // a nameless id
  // (a refusal is silent; a setter's throw: the store ends, and the loop
  // takes the throw to its try)
  (void)JS_Object_Put(obj, v, name, false);
  return true;
}

bool WriteByCode(VMExecState* s, VarRef& r, const RValue* v, bool deleteForm, RValue* deleted,
                 bool& hasDeleteResult) {
  hasDeleteResult = false;
  switch (r.code) {
    case -1:
      return Variable_SetValue_Direct(s->pSelf, r.id, r.index, v);
    case -2:
      return Variable_SetValue_Direct(s->pOther, r.id, r.index, v);
    case -5:
      Variable_Global_SetValue(r.id, r.index, v);
      return true;
    case -6:
    case -8:  // a declared global, else self (a local of the id is only read)
      if (Variable_Global_IsDeclared(r.id)) {
        Variable_Global_SetValue(r.id, r.index, v);
        return true;
      }
      return Variable_SetValue_Direct(s->pSelf, r.id, r.index, v);
    case -16: {
      if (!s->pCCode) return true;
      KXObjectBase* st = s->pCCode->GetStaticObject();
      if (RValue* cell = st->PeekSlot(r.id)) {
        WriteTargetScope t(st);
        RValue_AssignIndexed(cell, v, r.index);
        return true;
      }
      return Variable_SetValue_Direct(st, r.id, r.index, v);
    }
    case -15: {
      const int n = r.id - ArgumentZeroId();
      if (r.id < ArgumentZeroId() || n >= g_VM.argCount) return false;
      RValue_AssignIndexed(&g_VM.args[n], v, r.index);
      return true;
    }
    case -13: {
      bool ended;
      KXObjectBase* container;
      RValue* cell = ArgumentScopeCell(s, r.id, ended, &container);
      if (deleteForm) {
        hasDeleteResult = true;
        *deleted = RValue_Bool(false);
        return true;
      }
      if (ended) {
        VM_ExecError(s, "Unable to find any instance for argument scope '%d / %d'", r.id & 0xFF,
                     (r.id >> 8) & 0xFF);
        return true;
      }
      if (cell && container) {
        // An element of an enclosing call's "Arguments" object: the
        // collector sees the store receive the value.
        WriteTargetScope target(container);
        RValue_Free(cell);
        RValue_Copy(cell, v);
      } else if (cell) {
        RValue_Free(cell);
        RValue_Copy(cell, v);
      }
      return true;
    }
    case -7: {
      KXObjectBase* l = s->pLocals;
      if (deleteForm) {
        hasDeleteResult = true;
        RValue* cell = l ? VM_LocalCell(l, r.id) : nullptr;
        *deleted = RValue_Bool(cell && cell->Kind() == KIND_UNDEFINED);
        return true;
      }
      if (l && l->m_slotCount > 0) {
        RValue* cell = VM_LocalCell(l, r.id);
        if (cell) {
          WriteTargetScope t(l);
          RValue_AssignIndexed(cell, v, r.index);
        }
      }
      return true;
    }
    case -12: {
      for (KXObjectBase* o = s->pLocals; o; o = o->m_parent) {
        if (o->m_slotCount <= r.id - 100000) continue;
        RValue* cell = VM_LocalCell(o, r.id);
        if (!cell || cell->Kind() == KIND_UNSET) continue;
        if (deleteForm) {
          hasDeleteResult = true;
          if (cell->flags & FLAG_CONFIGURABLE) {
            RValue_Free(cell);
            *deleted = RValue_Bool(true);
          } else {
            *deleted = RValue_Bool(false);
          }
          return true;
        }
        WriteTargetScope t(o);
        RValue_AssignIndexed(cell, v, r.index);
        return true;
      }
      if (deleteForm) {
        hasDeleteResult = true;
        *deleted = RValue_Bool(false);
      }
      return true;
    }
    case -11:
      if (deleteForm) {
        hasDeleteResult = true;
        *deleted = RValue_Bool(Variable_ScopeChain_Delete(r.id, r.index));
        return true;
      }
      Variable_ScopeChain_SetValue(r.id, r.index, v);
      return true;
    case -9: {
      const uint32_t k = r.target.Kind();
      if (deleteForm) {
        if (k == KIND_UNSET) JS_ThrowReferenceError("Cannot find variable to delete");
        hasDeleteResult = true;
        *deleted = RValue_Bool(false);
        return true;
      }
      // Numbers name instances; a text is no target (TypeError below).
      if (k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL) {
        const int32_t code = RValue_ToInt32(&r.target);
        KXObjectBase* inst = Variable_FirstTargetObject(s->pSelf, s->pOther, code);
        if (!inst) {
          VM_Error("Unable to find instance for object index %d", int(code));
          return false;
        }
        return Variable_SetValue_Direct(inst, r.id, r.index, v);
      }
      KXObjectBase* obj = k == KIND_OBJECT ? r.target.pObj : k == KIND_PTR ? VM_ObjectOfPointer(r.target) : nullptr;
      if (obj) return StoreNamedMember(obj, r, v);
      if (!g_VM.ignoreBadRefs)
        JS_ThrowTypeError("Variable %s.%s(%d, %d) cannot be resolved.", RValue_KindName(&r.target),
                          VarName(s, r), r.id, r.index);
      return true;
    }
    case -10: {
      const uint32_t k = r.target.Kind();
      if (deleteForm && k == KIND_UNSET) {
        JS_ThrowReferenceError("Cannot find variable to delete");
        hasDeleteResult = true;
        *deleted = RValue_Bool(false);
        return true;
      }
      if (k == KIND_ARRAY && !deleteForm) {
        const int32_t i = ArrayKeyIndex(r.key);
        if (i == ARRAY_NO_INDEX)
          RecordIndexError(i, r.target);  // never the whole value
        else
          RValue_AssignIndexed(&r.target, v, i);
        return true;
      }
      if (k == KIND_OBJECT && r.target.pObj) {
        OwnedValue name;  // (released also when the store raises)
        if (F_JS_ToString(&name.v, &r.key) != RESULT_DONE) {
          JS_ThrowTypeError("could not convert array-style access key to a string");
          if (deleteForm) {
            hasDeleteResult = true;
            *deleted = RValue_Bool(false);
          }
          return true;
        }
        const char* text = name.v.GetString() ? name.v.GetString() : "";
        if (deleteForm) {
          RValue res;
          JS_Object_Delete(r.target.pObj, &res, text, false);
          hasDeleteResult = true;
          *deleted = RValue_Bool(JS_ToBoolean(&res));
        } else {
          (void)JS_Object_Put(r.target.pObj, v, text, 0);  // (as StoreNamedMember's)
        }
        return true;
      }
      if (deleteForm) {
        hasDeleteResult = true;
        *deleted = RValue_Bool(false);
        return true;
      }
      if (!g_VM.ignoreBadRefs) {
        OwnedValue keyText;  // (the error raised below unwinds past it)
        // A key whose toString throws: that throw goes on, not this error.
        if (F_JS_ToString(&keyText.v, &r.key) != RESULT_THROWING)
          JS_ThrowTypeError("Variable %s[%s](%d, %d) cannot be resolved.", RValue_KindName(&r.target),
                            keyText.v.GetString() ? keyText.v.GetString() : "", r.id, r.index);
      }
      return true;
    }
    case -3:
    case -4:
    case -14:
      VM_ExecError(s, "Pop :: Execution Error - Variable references invalid object (%d).%s", int(r.code),
                   VarName(s, r));
      return true;
    default:
      if (r.code < -16) {
        VM_ExecError(s, "Pop :: Execution Error - Variable references invalid object (%d).%s", int(r.code),
                     VarName(s, r));
        return true;
      }
      if (deleteForm) {
        hasDeleteResult = true;
        *deleted = RValue_Bool(false);
        return true;
      }
      return Variable_SetValue(r.code, r.id, r.index, v);
  }
}

// Exchange form: moves the top slot of the second type below n bytes, then
// moves the top by m bytes; both within the running code's values (m may
// push up to the slack).
uint8_t* Exchange(uint32_t w, uint8_t* top, VMExecState* s) {
  const int size = VM_SlotSize[VM_WordType2(w)];
  const int n = 4 * int(int8_t(w & 0xFF));
  const int m = 4 * int(int8_t((w >> 8) & 0xFF));
  const bool moves = size > 0 && n >= 0;
  if ((moves && !VM_StackHolds(s, top, n + size)) || !VM_StackHolds(s, top, m > 0 ? m : 0)) {
    VM_StackUnderflow(s);
    return top;
  }
  if (!moves) return top + m;
  uint8_t saved[16];
  std::memcpy(saved, top, size_t(size));
  std::memmove(top, top + size, size_t(n));
  std::memcpy(top + n, saved, size_t(size));
  return top + m;
}
}  // namespace

namespace {
// Stores of a plain number without the general machinery: into a script
// variable of self that holds a plain value (self neither frozen nor
// restricted; the cell keeps its attributes), or into an element of a local
// array that this code may write in place. False when the general path must
// run; then nothing has been taken off the stack.
bool FastStore(uint32_t w, unsigned t2, uint32_t ref, uint8_t*& top, VMExecState* s) {
  if (ref & (REF_CREATE | REF_PLUS_ID) || !(ref & REF_IMMEDIATE)) return false;
  const int code = VM_WordImmediate(w);
  const int id = int(ref & 0x7FFFFFFu);
  if (ref & REF_NO_INDEX) {
    if (code != -1 || !s->pSelf || s->pSelf->IsGuarded() || id < 100000 || t2 != VMT_VARIABLE) return false;
    const RValue v = VM_LoadValue(top);
    if (!PlainNumberKind(v.kind)) return false;
    RValue* cell = s->pSelf->PeekSlot(id);
    if (!cell || !(PlainNumberKind(cell->kind) || cell->kind == KIND_UNDEFINED)) return false;
    const uint32_t attributes = cell->flags & kAttributeFlags;
    *cell = v;
    cell->flags = (cell->flags & ~kAttributeFlags) | attributes;
    top += 16;
    return true;
  }
  if (code != -7) return false;
  RValue* cell = VM_LocalCell(s->pLocals, id);
  if (!cell || cell->kind != KIND_ARRAY || !cell->pArray) return false;
  RefDynamicArrayOfRValue* a = cell->pArray;
  const int32_t index = VM_Load<int32_t>(top);
  if (index < 0 || index >= a->m_length || (a->m_arrayFlags & ARRAYFLAG_IMMUTABLE)) return false;
  if (a->m_owner != ArrayOwner_Current() && a->m_refCount != 1) return false;
  if (a->m_owner == 0) return false;
  RValue* e = &a->m_pArray[index];
  if (!(PlainNumberKind(e->kind) || e->kind == KIND_UNDEFINED)) return false;
  RValue v;
  switch (t2) {
    case VMT_VARIABLE:
      v = VM_LoadValue(top + 4);
      if (!PlainNumberKind(v.kind)) return false;
      top += 20;
      break;
    case VMT_BOOL:
      v = RValue_Bool(VM_Load<int32_t>(top + 4) != 0);
      top += 8;
      break;
    case VMT_DOUBLE:
      v = RValue_Real(VM_Load<double>(top + 4));
      top += 12;
      break;
    case VMT_INT:
      v = RValue_Real(double(VM_Load<int32_t>(top + 4)));
      top += 8;
      break;
    default:
      return false;
  }
  *e = v;
  return true;
}
}  // namespace

namespace {
// Raises the error of a store whose index named no element (the pending
// index error the store recorded).
void ReportStoreIndexError(VMExecState* s, int code, int id, int32_t index) {
  ArrayIndexErrorRecord& e = ArrayIndexError();
  e.pending = false;
  VM_ExecError(s, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", int(e.index),
               int(e.length), code, Code_Variable_Name(s->Name(), code, id), id, index);
}
}  // namespace

uint8_t* Pop(uint32_t w, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  const unsigned t1 = VM_WordType1(w), t2 = VM_WordType2(w);
  if (t1 == VMT_EXCHANGE) return Exchange(w, top, s);
  if (t1 != VMT_INT && t1 != VMT_VARIABLE) {
    VM_ExecError(s, "Pop :: Execution Error - Instruction malformed");
    return top;
  }
  const uint8_t* op = VM_WordHasOperand(w) ? reinterpret_cast<const uint8_t*>(operand) : nullptr;
  const uint32_t ref = op ? VM_Load<uint32_t>(op) : 0;
  if (op && t1 == VMT_VARIABLE && FastStore(w, t2, ref, top, s)) return top;
  RValue value = RValue_OfKind(KIND_UNDEFINED);
  VMTakenValues takenValue(&value);
  bool deleteForm = false, declareForm = false;
  if (t1 == VMT_INT) {
    if (!TakeStoreValue(top, t1, t2, value, s)) return top;
    if (ref & REF_CREATE) value.flags &= ~2u;
  }
  VarRef r;
  uint8_t* const taken = DecodeRef(w, op, top, false, r, s, t1 == VMT_VARIABLE && t2 <= VMT_STRING ? VM_SlotSize[t2] : 0);
  if (!taken) {
    RValue_Free(&value);
    return top;
  }
  top = taken;
  if (t1 == VMT_VARIABLE) {
    if (t2 == VMT_DELETE) {
      deleteForm = true;
    } else if (t2 == VMT_UNDEFINED) {
      declareForm = true;
      value = RValue();
    } else if (t2 == VMT_FLOAT || t2 == VMT_DEBUGSTRING || !TakeStoreValue(top, t1, t2, value, s)) {
      if (t2 == VMT_FLOAT || t2 == VMT_DEBUGSTRING) VM_ExecError(s, "Pop :: Execution Engine");
      FreeRef(r);
      return top;
    }
  }
  if (declareForm && r.code == -12) {
    if (r.id != 100000 && s->pLocals && s->pLocals->m_slotCount > 0) {
      if (RValue* cell = VM_LocalCell(s->pLocals, r.id)) {
        WriteTargetScope t(s->pLocals);
        RValue undef = RValue_OfKind(KIND_UNDEFINED);
        RValue_AssignIndexed(cell, &undef, r.index);
      }
    }
    FreeRef(r);
    return top;
  }
  if (!deleteForm && value.Kind() == KIND_UNSET && g_JSObjectModel.enabled) {
    JS_ThrowReferenceError("Attempting to set variable %s to an invalid value", VarName(s, r));
    FreeRef(r);
    return top;
  }
  ArrayIndexError().pending = false;
  RValue deleted;
  bool hasDeleteResult;
  const bool ok = WriteByCode(s, r, &value, deleteForm, &deleted, hasDeleteResult);
  if (ArrayIndexError().pending) {
    RValue_Free(&value);
    FreeRef(r);
    ReportStoreIndexError(s, r.code, r.id, r.index);
    return top;
  }
  if (!ok) {
    RValue_Free(&value);
    FreeRef(r);
    VM_ExecError(s, "Pop :: Execution Error - Variable set failed %s - read only variable?", VarName(s, r));
    return top;
  }
  RValue_Free(&value);
  FreeRef(r);
  if (deleteForm) {
    top -= 16;
    VM_StoreValue(top, hasDeleteResult ? deleted : RValue_Bool(false));
  }
  return top;
}

uint8_t* DoPopLocal(uint32_t, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  const uint32_t ref = VM_Load<uint32_t>(reinterpret_cast<const uint8_t*>(operand));
  const int id = int(ref & 0x7FFFFFFu);
  int32_t index = ARRAY_NO_INDEX;
  if (!(ref & REF_NO_INDEX)) {
    index = VM_Load<int32_t>(top);
    if (!VM_CheckElementIndex(s, index)) return top;
    top += 4;
  }
  if (!(ref & REF_IMMEDIATE)) top += 4;  // the scope is fixed to local
  RValue v = VM_LoadValue(top);
  if (v.Kind() == KIND_UNSET && g_JSObjectModel.enabled) {
    // As the general store: an unset value is no value to keep.
    JS_ThrowReferenceError("Attempting to set variable %s to an invalid value", Code_Variable_Name(s->Name(), -7, id));
    return top + 16;
  }
  KXObjectBase* l = s->pLocals;
  if (l && l->m_slotCount > 0) {
    RValue* cell = VM_LocalCell(l, id);
    if (cell) {
      const uint32_t ck = cell->kind, vk = v.kind;
      // Plain numbers into a plain cell: no barrier, nothing to release.
      if (index == ARRAY_NO_INDEX && (ck == KIND_REAL || ck == KIND_INT32 || ck == KIND_INT64 || ck == KIND_BOOL ||
                                      ck == KIND_UNDEFINED || ck == KIND_UNSET) &&
          (vk == KIND_REAL || vk == KIND_INT32 || vk == KIND_INT64 || vk == KIND_BOOL)) {
        *cell = v;
        return top + 16;
      }
      // A string stored whole into a cell that holds no Property object moves
      // the stack's reference instead of counting it up and down again.
      if (index == ARRAY_NO_INDEX && vk == KIND_STRING && ck != KIND_OBJECT) {
        RValue_Free(cell);
        *cell = v;
        return top + 16;
      }
      ArrayIndexError().pending = false;
      {
        WriteTargetScope target(l);  // a Property setter may raise
        RValue_AssignIndexed(cell, &v, index);
      }
      if (ArrayIndexError().pending) {
        // refused as the general store refuses it
        RValue_Free(&v);
        ReportStoreIndexError(s, -7, id, index);
        return top + 16;
      }
    }
  }
  RValue_Free(&v);
  return top + 16;
}

// ---- duplicate and discard ----------------------------------------------

namespace {
// A copy's slot of the slot copied: a value counted as a value copy, a text
// as a new handle of a copy of its text.
void CopyValueSlot(uint8_t* dst, const uint8_t* src) {
  RValue v = VM_LoadValue(src);
  RValue c;
  RValue_Copy(&c, &v);
  VM_StoreValue(dst, c);
}
void CopyTextSlot(uint8_t* dst, const uint8_t* src) {
  RefString* r = VM_StringSlot_Peek(VM_Load<uint32_t>(src));
  RefString* copy = r ? RefString::Create(r->m_thing) : nullptr;
  VM_Store<uint32_t>(dst, VM_StringSlot_Put(copy));
}
// The values and texts a copy by a number type at `at` copies, as the check
// found them (null: none, or code that was not checked).
const VMHeldCopy* HeldCopyAt(const VMExecState* s, const uint8_t* at) {
  const VMBuffer* b = s->pBuffer;
  if (!b || !b->m_facts || b->m_facts->heldCopies.empty()) return nullptr;
  return b->m_facts->HeldCopyAt(int32_t(at - b->m_pBuffer));
}
}  // namespace

namespace {
// `Held`: a copy by a number type may copy values and texts (the check's
// facts say where); the threaded form of a dup that the facts show copies
// none leaves the look-up out.
template <bool Held>
uint8_t* Dup(uint32_t w, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  const unsigned type = VM_WordType1(w);
  if (((w >> 16) & 0xFF) > 6) return top;
  const uint32_t imm = w & 0xFFFF;
  if (!(imm & 0x8000)) {
    const int count = int(imm & 0x7FFF) + 1;
    const int size = VM_SlotSize[type];
    const int bytes = count * size;
    if (!VM_StackHolds(s, top, bytes)) {
      VM_StackUnderflow(s);
      return top;
    }
    if (!VM_ReserveStack(top, s, bytes)) return top;
    uint8_t* src = top;
    top -= bytes;
    std::memcpy(top, src, size_t(bytes));
    if (type == VMT_VARIABLE) {
      for (int i = 0; i < count; ++i) CopyValueSlot(top + 16 * i, src + 16 * i);
    } else if (type == VMT_STRING) {
      for (int i = 0; i < count; ++i) CopyTextSlot(top + 4 * i, src + 4 * i);
    } else if (const VMHeldCopy* held = Held ? HeldCopyAt(s, reinterpret_cast<const uint8_t*>(operand) - 4) : nullptr) {
      // bytes that hold values or texts (the check found where)
      for (const VMHeldSlot& slot : held->slots) {
        if (slot.text)
          CopyTextSlot(top + slot.offset, src + slot.offset);
        else
          CopyValueSlot(top + slot.offset, src + slot.offset);
      }
    }
    return top;
  }
  if (type != VMT_INT && type != VMT_VARIABLE) {
    VM_Error("Argument type %d currently unhandled by DoDup swap mode", int(type));
    return top;
  }
  const int slot = type == VMT_INT ? 4 : 16;
  const int a = int(imm & 0x7FF) * slot;
  const int b = int((imm >> 11) & 0xF) * slot;
  if (!VM_StackHolds(s, top, a + b)) {
    VM_StackUnderflow(s);
    return top;
  }
  if (a == 0) return top;
  uint8_t saved[16 * 2048];
  std::memcpy(saved, top, size_t(a));
  std::memmove(top, top + a, size_t(b));
  std::memcpy(top + b, saved, size_t(a));
  return top;
}
}  // namespace

uint8_t* DoDup(uint32_t w, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  return Dup<true>(w, top, operand, s);
}
uint8_t* DoDupPlain(uint32_t w, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  return Dup<false>(w, top, operand, s);
}

uint8_t* DoPopNull(uint32_t w, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  if (w >= 0xFF000000u) return DoBreak(w, top, operand, s, true);
  switch (VM_WordType1(w)) {
    case VMT_DOUBLE:
    case VMT_LONG:
      return top + 8;
    case VMT_FLOAT:
    case VMT_INT:
    case VMT_BOOL:
      return top + 4;
    case VMT_STRING:
      RefString::Release(VM_StringSlot_Take(VM_Load<uint32_t>(top)));
      return top + 4;
    case VMT_VARIABLE: {
      RValue v = VM_LoadValue(top);
      if (v.Kind() == KIND_UNSET) {
        JS_ThrowReferenceError("DoPopNull : Could not find variable");
        return top + 16;
      }
      RValue_Free(&v);
      return top + 16;
    }
    default:
      return top;
  }
}
