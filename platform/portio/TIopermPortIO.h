#pragma once

#include "platform/portio/TPortIO.h"

#include <vector>

// Direct port instructions (inb/outb) after ioperm has opened the given port
// ranges to this process. Needs root or CAP_SYS_RAWIO and an x86 processor;
// only ports inside the granted ranges are touched, anything else is refused
// with EPortIOError rather than faulting.
class TIopermPortIO : public TPortIO {
public:
    struct TRange {
        std::uint16_t First;
        std::uint16_t Count;
    };

    // Throws EPortIOError naming the ranges when access is refused.
    explicit TIopermPortIO(std::vector<TRange> ranges);
    ~TIopermPortIO() override;
    TIopermPortIO(const TIopermPortIO&) = delete;
    TIopermPortIO& operator=(const TIopermPortIO&) = delete;

    std::uint8_t ReadByte(std::uint16_t port) override;
    void WriteByte(std::uint16_t port, std::uint8_t value) override;

private:
    void Check(std::uint16_t port) const;

    std::vector<TRange> ranges_;
};
