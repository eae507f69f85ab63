// The misc family of built-ins: debug messages and switches, the collector's
// controls, events performed by hand, alarms and the game speed.
#pragma once

class KXObjectBase;
struct RValue;

// Registers the family's 111 names in their order, with the date and
// variable families: the external-call names only while external calls are
// allowed, the gif_ and gc_ names only for games of the newer runtime.
void InitMiscFunctions();

// show_debug_message (value): the value's text on the debug console.
void F_ShowDebugMessage(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
// debug_event (text): the memory log, then the first debug switch the text begins with.
void F_DebugEvent(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
