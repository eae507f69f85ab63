// Programs, the environment, the command line, CSV grids and zip archives
// for the file built-ins (program_functions.cpp).
#pragma once
#include <cstdint>

// The command-line tokens of parameter_count and parameter_string: their
// count, and a new allocator copy of token n (null outside the table).
int32_t Params_Count();
void Params_Get(char** text, int32_t n);
// A number written with a decimal comma ("1,5"); 0 for a missing, empty or
// too long (64 characters or more) text.
double Csv_ReadReal(const char* text);
