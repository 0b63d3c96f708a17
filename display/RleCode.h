#pragma once

#include "platform/rtl/Exception.h"

#include <cstdint>
#include <iosfwd>

class ERleCodeError : public Exception {
    using Exception::Exception;
};

// The run-length coding of stored map frames. A coded stream is a sequence of
// codes with no header or trailer:
//   a byte b other than 0x94    the byte b
//   0x94 0x00                   the byte 0x94 (never run-coded)
//   0x94 n (n = 3..255)         the literal just before repeated to n bytes in all
// Runs begin at three equal bytes; longer runs are cut at 255, each piece
// begun by its own literal. A decoder given n = 1 or 2 adds n - 1 copies.
inline constexpr uint8_t RleMarker = 0x94;

// Codes at most `count` bytes of `input` (from its current position; fewer
// when it ends) into `output` (at its current position). Encoding returns the
// number of bytes written, decoding that number plus one. `checkSum` receives
// the sum of the uncompressed bytes, taken modulo 2,000,000,000 after each
// byte. A failing write raises ERleCodeError, as does a byte count beyond the
// 32-bit range.
int32_t RleCode(std::ostream& output, std::istream& input, int32_t count, bool decode,
                int32_t& checkSum);
