/*
 * Converts the arguments of a built-in from tagged values to C types, and keeps the arena that
 * holds texts made on the way. A reader switches on the value's kind: numbers convert directly,
 * while strings and objects that a reader converts go through ToNumber, whose result is read again
 * by the same rules. Other kinds go to WrongKind, and the code after it supplies the fallback when
 * the error returns. The arena is a chain of blocks with a floor, which ScratchScope raises while
 * scripts may run inside a conversion, so that a reset there cannot reach earlier texts.
 */
#include "value/arg_readers.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "base/memory_manager.h"
#include "value/js_conversions.h"
#include "value/ref_string.h"
#include "value/script_error.h"
#include "value/number_conversions.h"

ArgReaderState g_ArgReaders;

// Chained blocks: growing adds a block and never moves texts handed out.
struct ScratchBlock {
  ScratchBlock* next;
  // Bytes available after the header, which NewBlock adds on top when it allocates.
  size_t capacity;
  size_t used;
  char* Data() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

struct ScratchArena {
  ScratchBlock* head = nullptr;   // the block being filled; older blocks follow
  ScratchBlock* spare = nullptr;  // the largest block given back, kept for reuse
  ScratchMark floor;              // where Code_ResetScratch goes back to
};
ScratchArena g_Scratch;

// The spare is taken only when it is large enough, and keeps its own capacity, which may exceed
// the one asked for. A spare that is too small stays where it is.
ScratchBlock* NewBlock(size_t capacity, ScratchBlock* next) {
  ScratchBlock* b = g_Scratch.spare;
  if (b && b->capacity >= capacity) {
    g_Scratch.spare = nullptr;
  } else {
    b = static_cast<ScratchBlock*>(MemoryManager::Alloc(sizeof(ScratchBlock) + capacity, __FILE__, __LINE__, false));
    b->capacity = capacity;
  }
  b->next = next;
  b->used = 0;
  return b;
}

// Gives back every block newer than the mark's, keeping the largest as the
// spare, and moves the write position back to the mark.
void ReleaseTo(const ScratchMark& mark) {
  ScratchBlock* b = g_Scratch.head;
  // A mark with a null block matches no block, so the whole chain is given back.
  while (b && b != mark.block) {
    ScratchBlock* next = b->next;
    // After the swap b is the former spare, or null when there was none, and that is what gets
    // freed: with a spare of 1024 and a block of 1536, the 1536 is kept and the 1024 freed. The
    // next pointer has to be read before this, since b changes.
    if (!g_Scratch.spare || b->capacity > g_Scratch.spare->capacity) std::swap(b, g_Scratch.spare);
    KX_FREE(b);
    b = next;
  }
  g_Scratch.head = b;
  if (b) b->used = mark.used;
}

// An empty arena gives a null block and 0, the mark from which ReleaseTo empties everything.
ScratchMark CurrentMark() { return {g_Scratch.head, g_Scratch.head ? g_Scratch.head->used : 0}; }

const char* Name() { return g_ArgReaders.currentBuiltinName ? g_ArgReaders.currentBuiltinName : ""; }

// The index counts from 0 and the message from 1, so args[0] is reported as argument 1.
void WrongKind(RValue* args, int index, const char* expecting) {
  VM_Error("%s argument %d incorrect type (%s) expecting a %s", Name(), index + 1, RValue_KindName(&args[index]),
           expecting);
}

// Looks at the first character only: null, "", " 5", "+5" and ".5" are refused, while a text such
// as "5x" passes and is left to the conversion.
bool StartsWithDigit(const char* s) { return s && *s >= '0' && *s <= '9'; }

// ToNumber of a string or object argument into a temporary argument block.
// An object's valueOf may run built-ins: texts read before stay valid. A
// valueOf or toString that threw stops a reader inside a native frame
// (value/arg_conversion.h); outside one the answer is false: the throw is
// on its way to its try, and the reader gives 0 and raises nothing of its
// own (an error raised here would take the throw's place, and no try would
// see either).
[[nodiscard]] bool ToNumber(const RValue* v, bool keep64, RValue* number) {
  ScratchScope scratch;
  return F_JS_ToNumber(number, v, keep64) != RESULT_THROWING;
}

}  // namespace

void* Code_ScratchAlloc(size_t n) {
  ScratchBlock* b = g_Scratch.head;
  if (!b || b->capacity - b->used < n) {
    // Each block is half as large again as the one before: 1024, 1536, 2304. A request that still
    // does not fit sets the size itself: 5000 bytes give a block of 7501. The unused end of the
    // former block is skipped until a release makes that block the head again.
    size_t capacity = b ? b->capacity * 3 / 2 : 1024;
    if (capacity < n) capacity = n * 3 / 2 + 1;
    b = g_Scratch.head = NewBlock(capacity, b);
  }
  void* p = b->Data() + b->used;
  b->used += n;
  return p;
}

// Outside any scope the floor is the empty mark, so the whole arena is given back.
void Code_ResetScratch() { ReleaseTo(g_Scratch.floor); }

// The old floor is saved before the body replaces it. Scopes must end in the reverse order of
// their start, as each puts back the floor it found.
ScratchScope::ScratchScope() : m_savedFloor(g_Scratch.floor), m_mark(CurrentMark()) { g_Scratch.floor = m_mark; }

ScratchScope::~ScratchScope() {
  ReleaseTo(m_mark);
  g_Scratch.floor = m_savedFloor;
}

bool KXGetBool(RValue* args, int index) {
  RValue* v = &args[index];
  switch (v->Kind()) {
    // A real must exceed one half: 0.5 and -1 are false, 0.6 is true. Negative integers are false
    // as well.
    case KIND_REAL: return v->val > 0.5;
    case KIND_BOOL: return v->val != 0.0;
    case KIND_INT32: return v->v32 > 0;
    case KIND_INT64: return v->v64 > 0;
    case KIND_OBJECT: return v->pObj != nullptr;
    // A missing argument, padded as undefined, reads as false without an error.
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
      // Unlike the other number readers, this one also takes a minus sign directly followed by a
      // digit: "-5" converts, "-" and "-.5" do not.
      bool numeric = StartsWithDigit(s) || (s && s[0] == '-' && std::strlen(s) > 1 && StartsWithDigit(s + 1));
      if (!numeric) break;
      RValue n;
      if (!ToNumber(v, false, &n)) return 0;
      return KXGetFloat(&n, 0);
    }
    case KIND_OBJECT: {
      RValue n;
      if (!ToNumber(v, false, &n)) return 0;
      // An object left unconverted must not be read again, since the recursion would ask for the
      // same conversion once more; it is reported as a wrong kind instead.
      if (n.Kind() == KIND_OBJECT) break;
      return KXGetFloat(&n, 0);
    }
    default: break;
  }
  WrongKind(args, index, "Number (KXGF)");
  return 0.0f;
}

int32_t KXGetInt32SatConverted(RValue* args, int index) {
  RValue* v = &args[index];
  switch (v->Kind()) {
    case KIND_STRING: {
      if (!StartsWithDigit(v->GetString())) break;
      RValue n;
      if (!ToNumber(v, false, &n)) return 0;
      // The first character being a digit does not make the whole text a number, hence this test.
      // If the error returns, the NaN is read as 0 below.
      if (n.Kind() == KIND_REAL && std::isnan(n.val))
        VM_Error("%s argument %d unable to convert to integer from provided string (%s), result is nan", Name(),
                 index + 1, v->GetString());
      return KXGetInt32Sat(&n, 0);
    }
    case KIND_OBJECT: {
      RValue n;
      if (!ToNumber(v, false, &n)) return 0;
      if (n.Kind() == KIND_OBJECT) break;
      if (n.Kind() == KIND_REAL && std::isnan(n.val))
        VM_Error("%s argument %d unable to convert to integer, result is nan", Name(), index + 1);
      return KXGetInt32Sat(&n, 0);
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
    case KIND_BOOL: return Saturate_ToInt64(v->val);
    case KIND_INT32: return v->v32;
    case KIND_INT64: return v->v64;
    case KIND_STRING: {
      if (!StartsWithDigit(v->GetString())) break;
      RValue n;
      // Passes true for keep64, where the other readers pass false. A double holds every integer
      // only up to 2^53, so 9007199254740993 could not come through a real unchanged.
      if (!ToNumber(v, true, &n)) return 0;
      return KXGetInt64(&n, 0);
    }
    case KIND_OBJECT: {
      RValue n;
      if (!ToNumber(v, true, &n)) return 0;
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
      RValue n;
      if (!ToNumber(v, false, &n)) return 0;
      return KXGetReal(&n, 0);
    }
    case KIND_OBJECT: {
      RValue n;
      if (!ToNumber(v, false, &n)) return 0;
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
    case KIND_BOOL: return Saturate_ToWord32(v->val);
    // The bits are kept: -1 becomes 0xFFFFFFFF.
    case KIND_INT32: return static_cast<uint32_t>(v->v32);
    case KIND_INT64: return Saturate_Int64ToWord32(v->v64);
    case KIND_STRING: {
      if (!StartsWithDigit(v->GetString())) break;
      RValue n;
      if (!ToNumber(v, false, &n)) return 0;
      return KXGetUint32(&n, 0);
    }
    case KIND_OBJECT: {
      RValue n;
      if (!ToNumber(v, false, &n)) return 0;
      if (n.Kind() == KIND_OBJECT) break;
      return KXGetUint32(&n, 0);
    }
    default: break;
  }
  WrongKind(args, index, "Number (KXGU32)");
  return 0;
}

// Numbers are not taken as addresses: any kind but a pointer raises, and gives null if the error
// returns.
void* KXGetPtr(RValue* args, int index) {
  if (args[index].Kind() == KIND_PTR) return args[index].ptr;
  WrongKind(args, index, "Pointer");
  return nullptr;
}

intptr_t KXGetPtrOrInt(RValue* args, int index) {
  RValue* v = &args[index];
  switch (v->Kind()) {
    case KIND_REAL: return Saturate_ToInt<int32_t>(v->val, INT32_MIN);
    case KIND_PTR: return reinterpret_cast<intptr_t>(v->ptr);
    case KIND_INT32: return v->v32;
    case KIND_INT64: return Saturate_Int64ToInt32(v->v64);
    default:
      // Bools, strings and objects end here too, because this reader converts nothing. Its
      // fallback is -1, not the 0 of the number readers.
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
      char* text;
      {
        // The scope must close before the copy below is allocated: its end gives back all that was
        // taken inside, and would take the copy too.
        ScratchScope scratch;  // a struct's toString may run built-ins: texts read before stay valid
        text = RValue_ToText(v);
      }
      size_t n = std::strlen(text) + 1;
      auto* copy = static_cast<char*>(Code_ScratchAlloc(n));
      std::memcpy(copy, text, n);
      // The display text is a separate allocation owned here, so it is freed once the arena holds
      // the copy.
      KX_FREE(text);
      return copy;
    }
    default:
      WrongKind(args, index, "String (KXGS)");
      return "";
  }
}
