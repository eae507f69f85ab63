// The open ini file of the ini built-ins (ini_functions.cpp).
#pragma once

// Closes the open ini like ini_close (written to the save area when
// changed) and hands its text to the caller, who frees it; null when none
// is open.
char* Ini_CloseToText();
// The body of ini_read_real: the key's value as a number, else the default.
double Ini_ReadReal(const char* section, const char* key, double def);
