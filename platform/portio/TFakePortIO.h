#pragma once

#include "platform/os/TClock.h"
#include "platform/portio/TPortIO.h"
#include "platform/portio/TPortScript.h"

#include <map>
#include <mutex>
#include <vector>

// A register file standing in for I/O ports in tests and in simulator mode.
// Every port holds a byte (0xFF until written, as an empty bus reads); writes
// store the byte and are recorded; a TPortScript changes inputs over time on
// the given clock. Scripted events take effect when the clock reaches them and
// overwrite what was written before; a wave forces its bit on every read.
class TFakePortIO : public TPortIO {
public:
    struct TWrite {
        std::int64_t AtMs; // clock time of the write
        std::uint16_t Port;
        std::uint8_t Value;
        bool operator==(const TWrite&) const = default;
    };
    static constexpr std::uint8_t kIdleValue = 0xFF;

    // Runs on `clock` (a TVirtualClock in tests), which must outlive the fake.
    explicit TFakePortIO(const TClock& clock);
    // Runs on whatever clock is current at each access.
    TFakePortIO();

    // Replaces the script; its times count from now.
    void Load(TPortScript script);

    std::uint8_t ReadByte(std::uint16_t port) override;
    void WriteByte(std::uint16_t port, std::uint8_t value) override;

    // Sets a register as an input would, without recording a write.
    void SetRegister(std::uint16_t port, std::uint8_t value);
    std::vector<TWrite> Writes() const;
    void ClearWrites();

private:
    void ApplyDueEvents(std::int64_t now);
    std::uint8_t& Register(std::uint16_t port);
    std::int64_t Now() const;

    const TClock* clock_; // nullptr: the current clock
    mutable std::mutex mutex_;
    std::map<std::uint16_t, std::uint8_t> registers_;
    std::vector<TWrite> writes_;
    TPortScript script_;
    std::size_t nextEvent_ = 0;
    std::int64_t epochMs_ = 0;
};
