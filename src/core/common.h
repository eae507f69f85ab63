// The common base: the plain message box and the text conversions.
#pragma once
#include "core/message_box.h"
#include "core/text_conversions.h"
