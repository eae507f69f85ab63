#include "value/arg_readers.h"

#include <cmath>
#include <cstring>

#include "base/memory_manager.h"
#include "value/js_conversions.h"
#include "value/ref_string.h"
#include "value/script_error.h"
#include "value/number_conversions.h"

ArgReaderState g_ArgReaders;

namespace {

// Chained blocks: growing adds a block and never moves texts handed out.
struct ScratchBlock {
  ScratchBlock* next;
  size_t capacity;
  size_t used;
  char* Data() { return reinterpret_cast<char*>(this + 1); }
};

struct ScratchArena {
  ScratchBlock* head = nullptr;  // the block being filled; older blocks follow
};
ScratchArena g_Scratch;

ScratchBlock* NewBlock(size_t capacity, ScratchBlock* next) {
  auto* b = static_cast<ScratchBlock*>(MemoryManager::Alloc(sizeof(ScratchBlock) + capacity, __FILE__, __LINE__, false));
  b->next = next;
  b->capacity = capacity;
  b->used = 0;
  return b;
}

const char* Name() { return g_ArgReaders.currentBuiltinName ? g_ArgReaders.currentBuiltinName : ""; }

void WrongKind(RValue* args, int index, const char* expecting) {
  VM_Error("%s argument %d incorrect type (%s) expecting a %s", Name(), index + 1, RValue_KindName(&args[index]),
           expecting);
}

bool StartsWithDigit(const char* s) { return s && *s >= '0' && *s <= '9'; }

// ToNumber of a string or object argument into a temporary argument block.
RValue ToNumber(const RValue* v, bool keep64) {
  RValue number;
  F_JS_ToNumber(&number, v, keep64);
  return number;
}

}  // namespace

void* Code_ScratchAlloc(size_t n) {
  ScratchBlock* b = g_Scratch.head;
  if (!b || b->capacity - b->used < n) {
    size_t capacity = b ? b->capacity * 3 / 2 : 1024;
    if (capacity < n) capacity = n * 3 / 2 + 1;
    b = g_Scratch.head = NewBlock(capacity, b);
  }
  void* p = b->Data() + b->used;
  b->used += n;
  return p;
}

void Code_ResetScratch() {
  ScratchBlock* b = g_Scratch.head;
  if (!b) return;
  // Keep the newest (largest) block for the next call.
  ScratchBlock* older = b->next;
  while (older) {
    ScratchBlock* next = older->next;
    KX_FREE(older);
    older = next;
  }
  b->next = nullptr;
  b->used = 0;
}

bool KXGetBool(RValue* args, int index) {
  RValue* v = &args[index];
  switch (v->Kind()) {
    case KIND_REAL: return v->val > 0.5;
    case KIND_BOOL: return v->val != 0.0;
    case KIND_INT32: return v->v32 > 0;
    case KIND_INT64: return v->v64 > 0;
    case KIND_OBJECT: return v->pObj != nullptr;
    case KIND_UNDEFINED: return false;
    default:
      WrongKind(args, index, "Boolean (KXGB)");
      return false;
  }
}

float KXGetFloat(RValue* args, int index) {
  RValue* v = &args[index];
  switch (v->Kind()) {
    case KIND_REAL:
    case KIND_BOOL: return static_cast<float>(v->val);
    case KIND_INT32: return static_cast<float>(v->v32);
    case KIND_INT64: return static_cast<float>(v->v64);
    case KIND_STRING: {
      const char* s = v->GetString();
      bool numeric = StartsWithDigit(s) || (s && s[0] == '-' && std::strlen(s) > 1 && StartsWithDigit(s + 1));
      if (!numeric) break;
      RValue n = ToNumber(v, false);
      return KXGetFloat(&n, 0);
    }
    case KIND_OBJECT: {
      RValue n = ToNumber(v, false);
      if (n.Kind() == KIND_OBJECT) break;
      return KXGetFloat(&n, 0);
    }
    default: break;
  }
  WrongKind(args, index, "Number (KXGF)");
  return 0.0f;
}

int32_t KXGetInt32(RValue* args, int index) {
  RValue* v = &args[index];
  switch (v->Kind()) {
    case KIND_REAL:
    case KIND_BOOL: return static_cast<int32_t>(VM_TruncToInt64(v->val));
    case KIND_INT32: return v->v32;
    case KIND_INT64: return static_cast<int32_t>(v->v64);
    case KIND_STRING: {
      if (!StartsWithDigit(v->GetString())) break;
      RValue n = ToNumber(v, false);
      if (n.Kind() == KIND_REAL && std::isnan(n.val))
        VM_Error("%s argument %d unable to convert to integer from provided string (%s), result is nan", Name(),
                 index + 1, v->GetString());
      return KXGetInt32(&n, 0);
    }
    case KIND_OBJECT: {
      RValue n = ToNumber(v, false);
      if (n.Kind() == KIND_OBJECT) break;
      if (n.Kind() == KIND_REAL && std::isnan(n.val))
        VM_Error("%s argument %d unable to convert to integer, result is nan", Name(), index + 1);
      return KXGetInt32(&n, 0);
    }
    default: break;
  }
  WrongKind(args, index, "Number (KXGI32)");
  return 0;
}

int64_t KXGetInt64(RValue* args, int index) {
  RValue* v = &args[index];
  switch (v->Kind()) {
    case KIND_REAL:
    case KIND_BOOL: return VM_TruncToInt64(v->val);
    case KIND_INT32: return v->v32;
    case KIND_INT64: return v->v64;
    case KIND_STRING: {
      if (!StartsWithDigit(v->GetString())) break;
      RValue n = ToNumber(v, true);
      return KXGetInt64(&n, 0);
    }
    case KIND_OBJECT: {
      RValue n = ToNumber(v, true);
      if (n.Kind() == KIND_OBJECT) break;
      return KXGetInt64(&n, 0);
    }
    default: break;
  }
  WrongKind(args, index, "Number");
  return 0;
}

double KXGetReal(RValue* args, int index) {
  RValue* v = &args[index];
  switch (v->Kind()) {
    case KIND_REAL:
    case KIND_BOOL: return v->val;
    case KIND_INT32: return v->v32;
    case KIND_INT64: return static_cast<double>(v->v64);
    case KIND_STRING: {
      if (!StartsWithDigit(v->GetString())) break;
      RValue n = ToNumber(v, false);
      return KXGetReal(&n, 0);
    }
    case KIND_OBJECT: {
      RValue n = ToNumber(v, false);
      if (n.Kind() == KIND_OBJECT) break;
      return KXGetReal(&n, 0);
    }
    default: break;
  }
  WrongKind(args, index, "Number (KXGR)");
  return 0.0;
}

uint32_t KXGetUint32(RValue* args, int index) {
  RValue* v = &args[index];
  switch (v->Kind()) {
    case KIND_REAL:
    case KIND_BOOL:
      if (v->val < 0) return static_cast<uint32_t>(static_cast<int32_t>(VM_TruncToInt64(v->val)));
      return static_cast<uint32_t>(VM_TruncToInt64(v->val));
    case KIND_INT32: return static_cast<uint32_t>(v->v32);
    case KIND_INT64: return static_cast<uint32_t>(v->v64);
    case KIND_STRING: {
      if (!StartsWithDigit(v->GetString())) break;
      RValue n = ToNumber(v, false);
      return KXGetUint32(&n, 0);
    }
    case KIND_OBJECT: {
      RValue n = ToNumber(v, false);
      if (n.Kind() == KIND_OBJECT) break;
      return KXGetUint32(&n, 0);
    }
    default: break;
  }
  WrongKind(args, index, "Number (KXGU32)");
  return 0;
}

void* KXGetPtr(RValue* args, int index) {
  if (args[index].Kind() == KIND_PTR) return args[index].ptr;
  WrongKind(args, index, "Pointer");
  return nullptr;
}

int32_t KXGetPtrOrInt(RValue* args, int index) {
  RValue* v = &args[index];
  switch (v->Kind()) {
    case KIND_REAL:
      if (!(v->val > -2147483649.0 && v->val < 2147483648.0)) return INT32_MIN;
      return static_cast<int32_t>(v->val);
    case KIND_PTR: return static_cast<int32_t>(reinterpret_cast<uintptr_t>(v->ptr));
    case KIND_INT32: return v->v32;
    case KIND_INT64: return static_cast<int32_t>(v->v64);
    default:
      WrongKind(args, index, "Number or Pointer");
      return -1;
  }
}

const char* KXGetString(RValue* args, int index) {
  RValue* v = &args[index];
  switch (v->Kind()) {
    case KIND_STRING: {
      const char* s = v->GetString();
      return s ? s : "";
    }
    case KIND_REAL:
    case KIND_BOOL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_OBJECT: {
      char* text = RValue_ToText(v);
      size_t n = std::strlen(text) + 1;
      auto* copy = static_cast<char*>(Code_ScratchAlloc(n));
      std::memcpy(copy, text, n);
      KX_FREE(text);
      return copy;
    }
    default:
      WrongKind(args, index, "String (KXGS)");
      return "";
  }
}
