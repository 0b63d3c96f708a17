/*
 * Supplies xxencode's 64 digit characters plus CR and LF to TStringFormat_UU's line coding.
 */
#include "dbengine/base/TStringFormat_XX.h"

const std::string& TStringFormat_XX::GetAlphabet() const {
    static const std::string alphabet =
        "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\r\n";
    return alphabet;
}
