/*
 * Turns script calls on byte buffers into IBuffer operations: the handler reads its arguments,
 * finds the buffer by id in the shared buffer table, calls the member that does the work and puts
 * the outcome in the result. Calls that make a buffer go through NewFilledBuffer, which fills a
 * fresh one, or AdoptBlock, which wraps finished bytes; both answer -1 on failure. Several
 * handlers store -1 before they look anything up, so an early return needs no result of its own.
 * File failures go to the console, illegal ids and arguments mostly to VM_Error.
 */
#include "data/buffer_manager.h"

#include <algorithm>

#include "base/console.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "data/buffer.h"
#include "data/buffer_async.h"
#include "data/buffer_table.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/script_error.h"
#include "vm/code_function.h"

namespace {

// The buffer named by argument 0 when it is a number, string or bool that
// names one; otherwise null without a message.
IBuffer* QuietBuffer_Arg(RValue* args) {
  // The kind is tested before the conversion, so an undefined or pointer argument never reaches
  // KXGetInt32Sat; buffer_exists then answers false and buffer_get_type -1.
  switch (args[0].Kind()) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
      return Buffer_Get(KXGetInt32Sat(args, 0));
    default:
      return nullptr;
  }
}

// Wraps a new block in a buffer of the source's type and alignment; its id,
// or -1 for no block.
int32_t AdoptBlock(uint8_t* block, int32_t length, const IBuffer* source) {
  // The block belongs to this function, so a refused one is freed here. Decompress can give a real
  // block with length 0, from a stream that inflates to nothing.
  if (!block || length <= 0) {
    KX_FREE(block);
    return -1;
  }
  // Type and alignment carry over, so compressing a wrap buffer gives a wrap buffer, and
  // decompressing that gives one again.
  return Buffer_CreateFromData(block, length, true, source->m_Type, source->m_Alignment);
}

// A new grow buffer filled by `fill`; its id, or -1 (and no buffer) when
// the fill fails.
template <class Fill>
int32_t NewFilledBuffer(Fill fill) {
  // Owner deletes the buffer when the fill fails and also when a script error unwinds out of it.
  struct Owner {
    Buffer_Standard* b = new Buffer_Standard();
    ~Owner() { delete b; }
  } owner;
  if (!fill(owner.b)) return -1;
  Buffer_Standard* b = owner.b;
  // Cleared before the buffer goes to the table; otherwise Owner would delete a buffer that the
  // returned id still names.
  owner.b = nullptr;
  return Buffer_Add(b);
}

// A size of -1 saves from the offset to the last used byte, since GetRange goes by m_UsedSize and
// not m_Size. The result is left to the caller.
bool SaveOrReport(HostWriteSite site, IBuffer* buffer, const char* builtin, const char* name, int32_t offset,
                  int32_t size) {
  if (buffer->Save(site, name, offset, size)) return true;
  ErrorConsole->Output("%s: unable to write \"%s\"\n", builtin, name);
  return false;
}

void SayLoadFailed(const char* builtin, const char* name) {
  ErrorConsole->Output("ERROR!!! :: Failed to open file: %s for %s()\n", name, builtin);
}

// buffer_load_ext and buffer_load_partial: a file that cannot be read is
// said as buffer_load says it, one read that cannot go in at the offset (a
// buffer that neither grows nor wraps) as such, and the result is -1 (as
// buffer_save's).
void LoadOrReport(RValue* result, IBuffer* buffer, const char* builtin, const char* name, int32_t sourceOffset,
                  int32_t size, int32_t destinationOffset) {
  if (buffer->Load(name, sourceOffset, size, destinationOffset)) return;
  // Load gives the same false for every failure, so the file is looked up again to choose the
  // message. A grow buffer that would pass kBufferMaxSize also ends in the first one.
  if (name && (LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name)))
    ErrorConsole->Output("%s: unable to copy \"%s\" into buffer at offset %d\n", builtin, name, destinationOffset);
  else
    SayLoadFailed(builtin, name);
  Builtin_SetReal(result, -1);
}

}  // namespace

IBuffer* Buffer_Arg(RValue* args, int i) {
  const int32_t id = KXGetInt32Sat(args, i);
  IBuffer* buffer = Buffer_Get(id);
  // Callers still test the pointer, so no operation runs on null once the error is raised.
  if (!buffer) VM_Error("Illegal Buffer Index %d", id);
  return buffer;
}

BUFFER_BUILTIN(F_BufferCreate) {
  Builtin_SetReal(result, -1);
  const int32_t size = KXGetInt32Sat(args, 0);
  const int32_t type = KXGetInt32Sat(args, 1);
  const int32_t alignment = KXGetInt32Sat(args, 2);
  // Size 0 is accepted, as a grow buffer can start empty. The type is passed on without a check
  // here.
  if (size < 0 || size > kBufferMaxSize) {
    VM_Error("buffer_create: Illegal size %d", size);
    return;
  }
  if (alignment < 1 || alignment > 1024) {
    VM_Error("buffer_create: Illegal alignment size %d", alignment);
    return;
  }
  Builtin_SetReal(result, Buffer_Create(size, type, alignment));
}

BUFFER_BUILTIN(F_BufferDelete) {
  const int32_t id = KXGetInt32Sat(args, 0);
  IBuffer* buffer = Buffer_Get(id);
  // An unknown id is ignored without an error, so deleting the same id twice raises nothing.
  if (!buffer) return;
  // Must come before Buffer_Free: a queued asynchronous load counts here until its event and still
  // needs the buffer.
  if (buffer->m_RefCount >= 1) {
    VM_Error("Cannot delete buffer, it's in use by %d others", buffer->m_RefCount);
    return;
  }
  Buffer_Free(id);
}

BUFFER_BUILTIN(F_BufferWrite) {
  Builtin_SetReal(result, -1);
  IBuffer* buffer = Buffer_Arg(args, 0);
  if (buffer) Builtin_SetReal(result, buffer->Write(KXGetInt32Sat(args, 1), &args[2]).Code());
}

BUFFER_BUILTIN(F_BufferRead) {
  IBuffer* buffer = Buffer_Arg(args, 0);
  if (!buffer) return;
  RValue value;
  const StatusCode rc = buffer->Read(KXGetInt32Sat(args, 1), &value);
  // Both signs are needed: a stored -3.0 that reads with another code is an ordinary value and
  // goes to the script.
  if (rc.Code() == -1 && value.Kind() == KIND_REAL && value.val == -3.0) {
    RValue_Free(&value);
    VM_Error("Attempting to read from outside the buffer, returning 0");
    return;
  }
  // The old result is released before it is overwritten. The local value must not be freed
  // afterwards, because the result now holds its contents.
  RValue_Free(result);
  *result = value;  // the read value moves into the result
}

BUFFER_BUILTIN(F_BufferPoke) {
  if (IBuffer* buffer = Buffer_Arg(args, 0)) buffer->Poke(KXGetInt32Sat(args, 1), KXGetInt32Sat(args, 2), &args[3]);
}

BUFFER_BUILTIN(F_BufferPeek) {
  IBuffer* buffer = Buffer_Arg(args, 0);
  if (!buffer) return;
  // Peek gets a valid undefined value to write into, so a peek that stores nothing leaves
  // undefined.
  RValue_Free(result);
  *result = RValue_OfKind(KIND_UNDEFINED);
  buffer->Peek(KXGetInt32Sat(args, 1), KXGetInt32Sat(args, 2), result);
}

BUFFER_BUILTIN(F_BufferSeek) {
  Builtin_SetReal(result, -1);
  if (IBuffer* buffer = Buffer_Arg(args, 0)) Builtin_SetReal(result, buffer->Seek(KXGetInt32Sat(args, 1), KXGetInt32Sat(args, 2)));
}

BUFFER_BUILTIN(F_BufferTell) {
  Builtin_SetReal(result, -1);
  if (IBuffer* buffer = Buffer_Arg(args, 0)) Builtin_SetReal(result, buffer->m_Position);
}

// Reports m_Size, the whole size, which can be larger than the m_UsedSize that saving, Base64 and
// compression work from.
BUFFER_BUILTIN(F_BufferGetSize) {
  Builtin_SetReal(result, -1);
  if (IBuffer* buffer = Buffer_Arg(args, 0)) Builtin_SetReal(result, buffer->m_Size);
}

BUFFER_BUILTIN(F_BufferGetType) {
  const IBuffer* buffer = QuietBuffer_Arg(args);
  Builtin_SetReal(result, buffer ? buffer->m_Type : -1);
}

BUFFER_BUILTIN(F_BufferGetAlignment) {
  const IBuffer* buffer = QuietBuffer_Arg(args);
  Builtin_SetReal(result, buffer ? buffer->m_Alignment : -1);
}

BUFFER_BUILTIN(F_BufferExists) {
  const bool exists = QuietBuffer_Arg(args) != nullptr;
  RValue_Free(result);
  *result = RValue_Bool(exists);
}

BUFFER_BUILTIN(F_BufferGetAddress) {
  IBuffer* buffer = Buffer_Arg(args, 0);
  RValue_Free(result);
  result->kind = KIND_PTR;
  result->flags = 0;
  // The address is only borrowed: m_RefCount is not raised, so the buffer can be deleted while a
  // script still holds it.
  result->ptr = buffer ? buffer->m_pData : nullptr;
}

BUFFER_BUILTIN(F_BufferSizeof) { Builtin_SetReal(result, Buffer_SizeOfType(KXGetInt32Sat(args, 0))); }

BUFFER_BUILTIN(F_BufferResize) {
  if (IBuffer* buffer = Buffer_Arg(args, 0)) buffer->Resize(KXGetInt32Sat(args, 1));
}

BUFFER_BUILTIN(F_BufferFill) {
  // The script's order is offset, type, value, size, hence the indexes 1, 4, 2, 3. Stride -1
  // places values at multiples of the alignment, and true zeroes the gaps: a one-byte 7 over 8
  // bytes from offset 0 at alignment 4 gives 7 0 0 0 7 0 0 0.
  if (IBuffer* buffer = Buffer_Arg(args, 0))
    buffer->Fill(KXGetInt32Sat(args, 1), KXGetInt32Sat(args, 4), KXGetInt32Sat(args, 2), &args[3], -1, true);
}

BUFFER_BUILTIN(F_BufferCopy) {
  const int32_t sourceId = KXGetInt32Sat(args, 0);
  const int32_t destinationId = KXGetInt32Sat(args, 3);
  IBuffer* source = Buffer_Get(sourceId);
  if (!source) {
    VM_Error("Illegal Source Buffer Index %d", sourceId);
    return;
  }
  IBuffer* destination = Buffer_Get(destinationId);
  if (!destination) {
    VM_Error("Illegal Destination Buffer Index %d", destinationId);
    return;
  }
  // Buffer_CopyInto holds a plain pointer to the source bytes while it may resize the destination,
  // so the two must be different buffers.
  if (source == destination) {
    VM_Error("Source and Destination buffers can't be the same");
    return;
  }
  const int32_t at = KXGetInt32Sat(args, 4);
  // Ten bytes copied to offset 12 of a 16-byte fixed buffer are cut to 4 and count as success; at
  // offset 20 the copy fails. A grow buffer would be resized to 30 instead.
  if (!source->Copy(KXGetInt32Sat(args, 1), KXGetInt32Sat(args, 2), destination, at))
    ErrorConsole->Output("buffer_copy: unable to copy into buffer %d at offset %d\n", destinationId, at);
}

BUFFER_BUILTIN(F_BufferSave) {
  IBuffer* buffer = Buffer_Arg(args, 0);
  if (buffer && !SaveOrReport(HostWriteSite{"buffer_save"}, buffer, "buffer_save", KXGetString(args, 1), 0, -1)) Builtin_SetReal(result, -1);
}

BUFFER_BUILTIN(F_BufferSaveExt) {
  IBuffer* buffer = Buffer_Arg(args, 0);
  // The offset is clamped to the used bytes: offset 100 with 10 bytes used and size 4 writes just
  // byte 9.
  if (buffer && !SaveOrReport(HostWriteSite{"buffer_save_ext"}, buffer, "buffer_save_ext", KXGetString(args, 1),
                              KXGetInt32Sat(args, 2), KXGetInt32Sat(args, 3)))
    Builtin_SetReal(result, -1);
}

BUFFER_BUILTIN(F_BufferLoad) {
  Builtin_SetReal(result, -1);
  const char* name = KXGetString(args, 0);
  const int32_t id = NewFilledBuffer([name](IBuffer* b) { return b->Load(name, 0, -1, 0); });
  if (id < 0) SayLoadFailed("buffer_load", name);
  Builtin_SetReal(result, id);
}

BUFFER_BUILTIN(F_BufferLoadExt) {
  if (IBuffer* buffer = Buffer_Arg(args, 0))
    LoadOrReport(result, buffer, "buffer_load_ext", KXGetString(args, 1), 0, -1, KXGetInt32Sat(args, 2));
}

BUFFER_BUILTIN(F_BufferLoadPartial) {
  // Arguments 2 and 3 choose the part of the file, argument 4 the place in the buffer. A start
  // beyond the file's end is clamped to its last byte.
  if (IBuffer* buffer = Buffer_Arg(args, 0))
    LoadOrReport(result, buffer, "buffer_load_partial", KXGetString(args, 1), KXGetInt32Sat(args, 2), KXGetInt32Sat(args, 3),
                 KXGetInt32Sat(args, 4));
}

BUFFER_BUILTIN(F_BufferMd5) {
  // Digests range over m_Size. Offset 6 and size 4 on an 8-byte wrap buffer cover bytes 6, 7, 0
  // and 1; on a fixed buffer, just 6 and 7.
  if (IBuffer* buffer = Buffer_Arg(args, 0)) buffer->MD5(result, KXGetInt32Sat(args, 1), KXGetInt32Sat(args, 2));
}

BUFFER_BUILTIN(F_BufferSha1) {
  if (IBuffer* buffer = Buffer_Arg(args, 0)) buffer->SHA1(result, KXGetInt32Sat(args, 1), KXGetInt32Sat(args, 2));
}

BUFFER_BUILTIN(F_BufferCrc32) {
  // The result is a real number, not hex text as for the other digests; an empty range gives the
  // starting value, 4294967295.
  if (IBuffer* buffer = Buffer_Arg(args, 0)) buffer->CRC32(result, KXGetInt32Sat(args, 1), KXGetInt32Sat(args, 2));
}

BUFFER_BUILTIN(F_BufferBase64Encode) {
  if (IBuffer* buffer = Buffer_Arg(args, 0)) buffer->Base64Encode(result, KXGetInt32Sat(args, 1), KXGetInt32Sat(args, 2));
}

BUFFER_BUILTIN(F_BufferBase64Decode) {
  const char* text = KXGetString(args, 0);
  Builtin_SetReal(result, NewFilledBuffer([text](IBuffer* b) { return b->Base64Decode(text, 0, -1); }));
}

// A text that decodes to nothing is said by the result -1, as
// buffer_base64_decode says it.
BUFFER_BUILTIN(F_BufferBase64DecodeExt) {
  if (IBuffer* buffer = Buffer_Arg(args, 0))
    if (!buffer->Base64Decode(KXGetString(args, 1), KXGetInt32Sat(args, 2), -1)) Builtin_SetReal(result, -1);
}

namespace {

// buffer_compress and buffer_decompress: a new buffer of the source's kind
// and alignment around the block `make` gives, or -1.
template <class Make>
void NewBufferFromBlock(RValue* result, RValue* args, Make make) {
  Builtin_SetReal(result, -1);
  IBuffer* buffer = Buffer_Get(KXGetInt32Sat(args, 0));
  if (!buffer) {
    VM_Error("Error in buffer_compress(): Illegal Buffer Index");
    return;
  }
  int32_t length = 0;
  // On failure `make` gives null and length 0, which AdoptBlock turns into -1.
  uint8_t* block = make(buffer, &length);
  Builtin_SetReal(result, AdoptBlock(block, length, buffer));
}

}  // namespace

BUFFER_BUILTIN(F_BufferCompress) {
  const int32_t offset = KXGetInt32Sat(args, 1), size = KXGetInt32Sat(args, 2);
  NewBufferFromBlock(result, args, [=](IBuffer* b, int32_t* length) { return b->Compress(offset, size, length); });
}

BUFFER_BUILTIN(F_BufferDecompress) {
  // Takes the used bytes from byte 0 as one zlib stream, the format Compress writes; other data is
  // reported on the console and gives -1.
  NewBufferFromBlock(result, args, [](IBuffer* b, int32_t* length) { return b->Decompress(length); });
}

void Buffer_FreeAll() {
  BufferAsync_Reset();
  // Runs over the table's whole capacity and skips buffer_delete's reference test, so a buffer
  // still counted as in use is passed to Buffer_Free too.
  for (int32_t i = 0; i < g_BufferTable.capacity; ++i) Buffer_Free(i);
}
