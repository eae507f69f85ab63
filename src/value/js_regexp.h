// The regular-expression core of the script RegExp and String methods: the
// search step that runs a RegExp object's compiled pattern (PCRE, 8-bit, byte
// offsets) from a start position and keeps "lastIndex", and the assembly of
// a replacement result from the matches found, with the "$" patterns of a
// replacement text or the results of a replacer function.
#pragma once
#include "value/rvalue.h"

class KXObjectBase;
class CTextBuffer;

// One capture of a match: byte offsets into the subject and a copy of the
// captured text made by PCRE (null when the group did not take part).
struct RegExpCapture {
  int start;
  int end;
  const char* text;
};

// One match found by the caller: m captures, capture 0 the whole match.
struct RegExpMatch {
  int count;
  RegExpCapture* captures;
};

// The size of an offset vector that has room for every group of the
// object's pattern (3 ints per group and for the whole match).
int JS_RegExpVectorSize(KXObjectBase* regexp);

// Runs the object's pattern on text[0..length) from start on, leaving
// "lastIndex" alone. A match stores the number of offset pairs set in
// *outCount and answers the end of the whole match. No match, a start
// outside 0..length or a library error (its text written to the error
// console, unknownError for a code without a name; the search then ends)
// answer -1.
int JS_RegExpSearch(KXObjectBase* regexp, const char* text, int length, int* ovector, int ovectorSize,
                    int* outCount, int start, const char* unknownError = "unkown error\n");
// The same, and a match sets "lastIndex" to the end of the whole match while
// anything else sets it to 0; -1 also when a setter of "lastIndex" threw (the
// throw is then on its way to its try).
int JS_RegExpExecAt(KXObjectBase* regexp, const char* text, int length, int* ovector, int ovectorSize,
                    int* outCount, int start);
inline int JS_RegExp_FindMatch(KXObjectBase* regexp, const char* text, int length, int* ovector, int ovectorSize,
                               int* outCount, int start) {
  return JS_RegExpExecAt(regexp, text, length, ovector, ovectorSize, outCount, start);
}

// Fills a match record from PCRE's output vector (count pairs): the capture
// array and the capture texts are new blocks; JS_RegExpMatch_Free releases
// them (JS_BuildReplacement releases the texts itself).
void JS_RegExpMatch_Fill(RegExpMatch* match, const char* subject, const int* ovector, int count);
void JS_RegExpMatch_Free(RegExpMatch* match);

// Appends to out the subject from start with every match replaced: with
// isFunction clear by the replacement value's display text with its "$"
// patterns expanded, with it set by the display text of the replacer's
// result. The second argument is not used. Releases every capture text.
// Answers 0, or RESULT_THROWING when a replacer call left a script exception
// being dispatched (the text is then incomplete).
[[nodiscard]] int JS_BuildReplacement(CTextBuffer* out, void* unused, bool isFunction, const RValue* replacement,
                        const RValue* subject, int start, RegExpMatch* matches, int matchCount);
