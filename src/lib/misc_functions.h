// The misc family of built-ins (debug messages and switches, for now).
#pragma once

class KXObjectBase;
struct RValue;

// Registers the family's built-ins.
void InitMiscFunctions();

// show_debug_message (value): the value's text on the debug console.
void F_ShowDebugMessage(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
// debug_event (text): the memory log, then the first debug switch the text begins with.
void F_DebugEvent(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
