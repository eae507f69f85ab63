// The file family of built-ins: binary and text file slots, the single-file
// built-ins, files and folders, file names, programs, the environment, ini
// files, HTTP, JSON, zip archives and CSV grids. Every name a script gives
// passes through the file sandbox (base/load_save): reads come from the save
// area or the bundle, writes go to the save area only.
//
// X(name, handler, argument count), in registration order. The handlers
// live in file_slots, file_directory, program_functions, ini_functions,
// http_functions and json_codec; file_registrar registers them.
#pragma once

#include "value/object_base.h"

// Keeps the whole family in one table: FILE_FUNCTIONS applies the macro it is given to every row,
// so different expansions can be made from the same names, handlers and counts. Below,
// FILE_DECLARE turns the rows into prototypes, and handler sources define the bodies with
// FILE_BUILTIN. A new built-in needs a row here and a definition under the same handler name. Rows
// have no separator between them, so the macro passed in must bring its own semicolon or comma.
// The backslashes join the rows into one line, so a // comment inside the table would swallow all
// rows after it.
#define FILE_FUNCTIONS(X)                                                     \
  X("file_bin_open", F_FileBinOpen, 2)                                        \
  X("file_bin_rewrite", F_FileBinRewrite, 1)                                  \
  X("file_bin_close", F_FileBinClose, 1)                                      \
  X("file_bin_position", F_FileBinPosition, 1)                                \
  X("file_bin_size", F_FileBinSize, 1)                                        \
  X("file_bin_seek", F_FileBinSeek, 2)                                        \
  X("file_bin_read_byte", F_FileBinReadByte, 1)                               \
  X("file_bin_write_byte", F_FileBinWriteByte, 2)                             \
  X("file_text_open_from_string", F_FileTextOpenFromString, 1)                \
  X("file_text_open_read", F_FileTextOpenRead, 1)                             \
  X("file_text_open_write", F_FileTextOpenWrite, 1)                           \
  X("file_text_open_append", F_FileTextOpenAppend, 1)                         \
  X("file_text_close", F_FileTextClose, 1)                                    \
  X("file_text_read_string", F_FileTextReadString, 1)                         \
  X("file_text_read_real", F_FileTextReadReal, 1)                             \
  X("file_text_readln", F_FileTextReadln, 1)                                  \
  X("file_text_eof", F_FileTextEof, 1)                                        \
  X("file_text_eoln", F_FileTextEoln, 1)                                      \
  X("file_text_write_string", F_FileTextWriteString, 2)                       \
  X("file_text_write_real", F_FileTextWriteReal, 2)                           \
  X("file_text_writeln", F_FileTextWriteln, 1)                                \
  X("file_open_read", F_FileOpenRead, 1)                                      \
  X("file_open_write", F_FileOpenWrite, 1)                                    \
  X("file_open_append", F_FileOpenAppend, 1)                                  \
  X("file_close", F_FileClose, 0)                                             \
  X("file_read_string", F_FileReadString, 0)                                  \
  X("file_read_real", F_FileReadReal, 0)                                      \
  X("file_readln", F_FileReadln, 0)                                           \
  X("file_eof", F_FileEof, 0)                                                 \
  X("file_write_string", F_FileWriteString, 1)                                \
  X("file_write_real", F_FileWriteReal, 1)                                    \
  X("file_writeln", F_FileWriteln, 0)                                         \
  X("file_exists", F_FileExists, 1)                                           \
  X("file_delete", F_FileDelete, 1)                                           \
  X("file_rename", F_FileRename, 2)                                           \
  X("file_copy", F_FileCopy, 2)                                               \
  X("directory_exists", F_DirectoryExists, 1)                                 \
  X("directory_create", F_DirectoryCreate, 1)                                 \
  X("directory_destroy", F_DirectoryDestroy, 1)                               \
  X("file_find_first", F_FileFindFirst, 2)                                    \
  X("file_find_next", F_FileFindNext, 0)                                      \
  X("file_find_close", F_FileFindClose, 0)                                    \
  X("file_attributes", F_FileAttributes, 2)                                   \
  X("filename_name", F_FilenameName, 1)                                       \
  X("filename_path", F_FilenamePath, 1)                                       \
  X("filename_dir", F_FilenameDir, 1)                                         \
  X("filename_drive", F_FilenameDrive, 1)                                     \
  X("filename_ext", F_FilenameExt, 1)                                         \
  X("filename_change_ext", F_FilenameChangeExt, 2)                            \
  X("execute_program", F_ExecuteProgram, 3)                                   \
  X("execute_shell", F_ExecuteShell, 2)                                       \
  X("parameter_count", F_ParameterCount, 0)                                   \
  X("parameter_string", F_ParameterString, 1)                                 \
  X("environment_get_variable", F_EnvironmentGetVariable, 1)                  \
  X("ini_open_from_string", F_IniOpenFromString, 1)                           \
  X("ini_open", F_IniOpen, 1)                                                 \
  X("ini_close", F_IniClose, 0)                                               \
  X("ini_read_string", F_IniReadString, 3)                                    \
  X("ini_read_real", F_IniReadReal, 3)                                        \
  X("ini_write_string", F_IniWriteString, 3)                                  \
  X("ini_write_real", F_IniWriteReal, 3)                                      \
  X("ini_key_exists", F_IniKeyExists, 2)                                      \
  X("ini_section_exists", F_IniSectionExists, 1)                              \
  X("ini_key_delete", F_IniKeyDelete, 2)                                      \
  X("ini_section_delete", F_IniSectionDelete, 1)                              \
  X("http_post_string", F_HttpPostString, 2)                                  \
  X("http_get", F_HttpGet, 1)                                                 \
  X("http_get_file", F_HttpGetFile, 2)                                        \
  X("http_request", F_HttpRequest, 4)                                         \
  X("http_get_request_crossorigin", F_HttpGetRequestCrossorigin, 0)           \
  X("http_set_request_crossorigin", F_HttpSetRequestCrossorigin, 1)           \
  X("json_encode", F_JsonEncode, 1)                                           \
  X("json_decode", F_JsonDecode, 1)                                           \
  X("zip_unzip", F_ZipUnzip, 2)                                               \
  X("load_csv", F_LoadCsv, 1)

// The one signature shared by the prototypes below and by definitions such as F_FileExists, so the
// two cannot drift apart. A definition written by hand with other parameter types would compile as
// an overload and leave the declared handler undefined at link time. Bodies use the names result
// and args without declaring them, so renaming a parameter here breaks them. The return type is
// void: a handler answers through result, and one that returns before setting it, as F_FileRename
// does when the source is not in the save area, leaves there what the caller had put in.
#define FILE_BUILTIN(HANDLER) \
  void HANDLER(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)

// Turns one row into a prototype: X("file_copy", F_FileCopy, 2) becomes the declaration of
// F_FileCopy with the five parameters above. NAME and ARGC are dropped, as a declaration needs
// neither, so the compiler does not compare a row's count with what its handler reads. The
// semicolon belongs here and not in FILE_BUILTIN, which must end without one so that a body can
// follow it.
#define FILE_DECLARE(NAME, HANDLER, ARGC) FILE_BUILTIN(HANDLER);
// Gives every source that includes this header a prototype for each handler, so their addresses
// can be taken wherever the bodies live. A row whose handler has no body still compiles and fails
// only at link time, once something refers to it. No semicolon follows, since each row brings its
// own. The helper macro is dropped right after, while the table and FILE_BUILTIN stay defined for
// the including sources.
FILE_FUNCTIONS(FILE_DECLARE)
#undef FILE_DECLARE
