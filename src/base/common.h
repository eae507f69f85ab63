// The common base: the plain message box and the text conversions.
#pragma once
#include "base/message_box.h"
#include "base/text_conversions.h"
