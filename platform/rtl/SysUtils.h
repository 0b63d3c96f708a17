#pragma once

// The runtime helpers in one include.
#include "platform/rtl/CodePage.h"
#include "platform/rtl/EConvertError.h"
#include "platform/rtl/FloatText.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/TDateTime.h"
