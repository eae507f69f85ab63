/*
 * Turns texts and files into MD5 or SHA-1 digests, and texts into Base64 and back, for the script
 * built-ins. The md5_ and sha1_ built-ins are one set of templates: a built-in picks its bytes,
 * feeds them to the wrapper it was instantiated with, and SetHex writes the finished digest as the
 * script's result. A wrapper starts its context when it is made and is finished once, so each call
 * makes its own and nothing is shared between calls.
 */
#include "services/digest_functions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/digests.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/text_encodings.h"
#include "base/utf8_text.h"
#include "services/service_builtins.h"
#include "value/arg_readers.h"
#include "vm/code_function.h"

namespace {

constexpr size_t kFilePiece = 2048;
constexpr int kPathBytes = 2048;

// The two digests behind one face: feed bytes, then the hexadecimal text.
struct Md5 {
  // MD5 gives 16 bytes: 32 hexadecimal digits and the closing zero.
  static constexpr size_t kHexBytes = 33;
  MD5Context ctx;
  Md5() { MD5Init(&ctx); }
  void Add(const void* bytes, size_t n) { MD5Update(&ctx, bytes, n); }
  // Finishes the context, so it comes once, after the last Add.
  void Hex(char* out) {
    MD5Final(&ctx);
    MD5_HexDigest(&ctx, out);
  }
};
struct Sha1 {
  // SHA-1 gives 20 bytes: 40 digits and the closing zero.
  static constexpr size_t kHexBytes = 41;
  SHA1Context ctx;
  Sha1() { SHA1Reset(&ctx); }
  void Add(const void* bytes, size_t n) { SHA1Input(&ctx, bytes, n); }
  void Hex(char* out) {
    (void)SHA1Result(&ctx);  // (read once, after all its input: never corrupted)
    SHA1_HexDigest(&ctx, out);
  }
};

template <class Digest>
void SetHex(RValue* result, Digest& d) {
  char hex[Digest::kHexBytes];
  d.Hex(hex);
  Service_SetString(result, hex);
}

template <class Digest>
SERVICE_BUILTIN(F_StringUtf8) {
  BuiltinArgs<1> a(args, argc);
  const char* text = KXGetString(a, 0);
  Digest d;
  d.Add(text, std::strlen(text));
  SetHex(result, d);
}

template <class Digest>
SERVICE_BUILTIN(F_StringUnicode) {
  BuiltinArgs<1> a(args, argc);
  const char* text = KXGetString(a, 0);
  const size_t units = Orbo_WideLength(text);
  std::vector<uint8_t> bytes(units * 2);
  std::vector<uint16_t> wide(units);
  Orbo_Utf8ToWide(text, wide.data(), units);
  // Written low byte first whatever the host's byte order, so the digest is the same everywhere:
  // U+20AC is fed as AC 20.
  for (size_t i = 0; i < units; ++i) {
    bytes[2 * i] = uint8_t(wide[i] & 0xFF);
    bytes[2 * i + 1] = uint8_t(wide[i] >> 8);
  }
  Digest d;
  d.Add(bytes.data(), bytes.size());
  SetHex(result, d);
}

struct FileCloser {
  void operator()(FILE* f) const { (void)std::fclose(f); }  // the file is only read
};

// The save area's copy wins; a missing file, or one that cannot be opened,
// gives the empty text.
template <class Digest>
SERVICE_BUILTIN(F_File) {
  BuiltinArgs<1> a(args, argc);
  const char* name = KXGetString(a, 0);
  // Set first, so that each early return below leaves the empty text.
  Service_SetString(result, "");
  Digest d;
  if (LoadSave_SaveFileExists(name)) {
    char path[kPathBytes];
    if (!LoadSave_SaveFileName(path, sizeof path, name)) return;
    std::unique_ptr<FILE, FileCloser> f(LoadSave_OpenFile(path, "rb"));
    if (!f) return;
    // (a file whose size cannot be taken gives no digest, as a missing one)
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return;
    long left = std::ftell(f.get());
    if (left < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return;
    uint8_t piece[kFilePiece];
    while (left > 0) {
      const size_t got = std::fread(piece, 1, std::min<size_t>(sizeof piece, size_t(left)), f.get());
      // A file that shrank since its size was taken ends the loop here instead of spinning on
      // empty reads.
      if (got == 0) break;
      d.Add(piece, got);
      left -= long(got);
    }
  } else if (LoadSave_BundleFileExists(name)) {
    int32_t size = 0;
    uint8_t* bytes = LoadSave_ReadBundleFile(name, &size);
    if (!bytes) return;
    d.Add(bytes, size_t(size));
    // The buffer passes to this caller, which must free it.
    KX_FREE(bytes);
  } else {
    return;
  }
  SetHex(result, d);
}

SERVICE_BUILTIN(F_Base64Encode) {
  BuiltinArgs<1> a(args, argc);
  const char* text = KXGetString(a, 0);
  const size_t length = std::strlen(text);
  std::vector<char> out(Base64_EncodedSize(length), '\0');
  Base64_Encode(text, length, out.data());
  Service_SetString(result, out.data());
}

// The decoded bytes up to the first zero byte among them.
SERVICE_BUILTIN(F_Base64Decode) {
  BuiltinArgs<1> a(args, argc);
  const char* text = KXGetString(a, 0);
  // Four characters decode to at most three bytes: 8 characters need 6 and get 10, and the spare
  // bytes start as zero.
  const size_t size = std::strlen(text) * 3 / 4 + 4;
  std::vector<char> out(size, '\0');
  Base64_Decode(text, int(std::min<size_t>(size, 0x7FFFFFFF)), out.data(), true);
  Service_SetString(result, out.data());
}

}  // namespace

size_t Orbo_Utf8ToWide(const char* text, uint16_t* out, size_t capacity) {
  size_t n = 0;
  auto put = [&](uint16_t unit) {
    // Units past the capacity are counted but not stored, which is what lets a sizing call pass a
    // null buffer.
    if (n < capacity) out[n] = unit;
    ++n;
  };
  const char* cursor = text ? text : "";
  while (*cursor) {
    const uint32_t c = UTF8_NextChar(&cursor);
    put(uint16_t(c & 0xFFFF));
    // U+1F600 is written as F600 and then 0001.
    if (c > 0xFFFF) put(uint16_t(c >> 16));
  }
  return n;
}

size_t Orbo_WideLength(const char* text) { return Orbo_Utf8ToWide(text, nullptr, 0); }

void DigestFunctions_Register() {
  Code_Function_Add("base64_encode", F_Base64Encode, 1);
  Code_Function_Add("base64_decode", F_Base64Decode, 1);
  Code_Function_Add("md5_string_utf8", F_StringUtf8<Md5>, 1);
  Code_Function_Add("md5_string_unicode", F_StringUnicode<Md5>, 1);
  Code_Function_Add("md5_file", F_File<Md5>, 1);
  Code_Function_Add("sha1_string_utf8", F_StringUtf8<Sha1>, 1);
  Code_Function_Add("sha1_string_unicode", F_StringUnicode<Sha1>, 1);
  Code_Function_Add("sha1_file", F_File<Sha1>, 1);
}
