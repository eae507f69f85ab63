// The buffer built-ins: scripts create, read, write, copy, digest, compress,
// save and load byte buffers by id (data/buffer_table). An argument 0 that
// names no buffer raises "Illegal Buffer Index %d" unless a built-in says
// otherwise; the asynchronous group built-ins are data/buffer_async's. The
// forms that reach surfaces and vertex buffers (buffer_get_surface to
// buffer_copy_from_vertex_buffer), and the registrar of the whole family,
// stand above the graphics core in lib/buffer_functions.
//
// X(name, handler, argument count), in registration order.
#pragma once

#include "value/object_base.h"

class IBuffer;

#define BUFFER_FUNCTIONS(X)                                                              \
  X("buffer_create", F_BufferCreate, 3)                                                  \
  X("buffer_delete", F_BufferDelete, 1)                                                  \
  X("buffer_write", F_BufferWrite, 3)                                                    \
  X("buffer_read", F_BufferRead, 2)                                                      \
  X("buffer_poke", F_BufferPoke, 4)                                                      \
  X("buffer_peek", F_BufferPeek, 3)                                                      \
  X("buffer_seek", F_BufferSeek, 3)                                                      \
  X("buffer_tell", F_BufferTell, 1)                                                      \
  X("buffer_get_size", F_BufferGetSize, 1)                                               \
  X("buffer_get_type", F_BufferGetType, 1)                                               \
  X("buffer_get_alignment", F_BufferGetAlignment, 1)                                     \
  X("buffer_exists", F_BufferExists, 1)                                                  \
  X("buffer_get_address", F_BufferGetAddress, 1)                                         \
  X("buffer_sizeof", F_BufferSizeof, 1)                                                  \
  X("buffer_resize", F_BufferResize, 2)                                                  \
  X("buffer_fill", F_BufferFill, 5)                                                      \
  X("buffer_copy", F_BufferCopy, 5)                                                      \
  X("buffer_save", F_BufferSave, 2)                                                      \
  X("buffer_save_ext", F_BufferSaveExt, 4)                                               \
  X("buffer_load", F_BufferLoad, 1)                                                      \
  X("buffer_load_ext", F_BufferLoadExt, 3)                                               \
  X("buffer_load_partial", F_BufferLoadPartial, 5)                                       \
  X("buffer_md5", F_BufferMd5, 3)                                                        \
  X("buffer_sha1", F_BufferSha1, 3)                                                      \
  X("buffer_crc32", F_BufferCrc32, 3)                                                    \
  X("buffer_base64_encode", F_BufferBase64Encode, 3)                                     \
  X("buffer_base64_decode", F_BufferBase64Decode, 1)                                     \
  X("buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3)                              \
  X("buffer_compress", F_BufferCompress, 3)                                              \
  X("buffer_decompress", F_BufferDecompress, 1)                                          \
  X("buffer_get_surface", F_BufferGetSurface, 5)                                         \
  X("buffer_set_surface", F_BufferSetSurface, 5)                                         \
  X("buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3)               \
  X("buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5)        \
  X("buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5)                   \
  X("buffer_save_async", F_BufferSaveAsync, 4)                                           \
  X("buffer_load_async", F_BufferLoadAsync, 4)                                           \
  X("buffer_async_group_begin", F_BufferAsyncGroupBegin, 1)                              \
  X("buffer_async_group_end", F_BufferAsyncGroupEnd, 0)                                  \
  X("buffer_async_group_option", F_BufferAsyncGroupOption, 2)

#define BUFFER_BUILTIN(HANDLER) \
  void HANDLER(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)

#define BUFFER_DECLARE(NAME, HANDLER, ARGC) BUFFER_BUILTIN(HANDLER);
BUFFER_FUNCTIONS(BUFFER_DECLARE)
#undef BUFFER_DECLARE

// The buffer named by argument i, else "Illegal Buffer Index %d" and null.
IBuffer* Buffer_Arg(RValue* args, int i);
// Shutdown: drops an open async group (its queued loads hold references),
// then deletes every buffer.
void Buffer_FreeAll();
