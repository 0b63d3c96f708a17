/*
 * Implements the scripted fake port file. ReadByte, WriteByte and SetRegister each take the mutex,
 * read the clock once, apply the script events that are due, and then touch the register map.
 * Events change stored registers for good. Waves are worked out on each read from the elapsed time
 * and are never stored, so a later write cannot cancel them. All script times count from epochMs_,
 * which Load resets.
 */
#include "platform/portio/TFakePortIO.h"

TFakePortIO::TFakePortIO(const TClock& clock) : clock_(&clock), epochMs_(Now()) {}

TFakePortIO::TFakePortIO() : clock_(nullptr), epochMs_(Now()) {}

std::int64_t TFakePortIO::Now() const {
    return (clock_ != nullptr ? *clock_ : TClock::Current()).Milliseconds();
}

void TFakePortIO::Load(TPortScript script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
    nextEvent_ = 0;
    // The event cursor and epoch are reset together, so a new script replays from its first event,
    // timed from this call.
    epochMs_ = Now();
}

std::uint8_t TFakePortIO::ReadByte(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    std::int64_t now = Now();
    ApplyDueEvents(now);
    std::uint8_t value = Register(port);
    std::int64_t elapsed = now - epochMs_;
    for (const TPortScript::TWave& w : script_.Waves) {
        if (w.Port != port || elapsed < w.StartMs) {
            continue;
        }
        std::uint8_t mask = static_cast<std::uint8_t>(1u << w.Bit);
        // Example: StartMs 100, PeriodMs 50, HighMs 20. At elapsed 130, (130-100)%50 is 30, not
        // below 20, so the bit reads low. At elapsed 165 the remainder is 15, so it reads high.
        bool high = (elapsed - w.StartMs) % w.PeriodMs < w.HighMs;
        value = high ? static_cast<std::uint8_t>(value | mask)
                     : static_cast<std::uint8_t>(value & ~mask);
    }
    return value;
}

void TFakePortIO::WriteByte(std::uint16_t port, std::uint8_t value) {
    std::lock_guard lock(mutex_);
    std::int64_t now = Now();
    ApplyDueEvents(now);
    Register(port) = value;
    // The recorded time is the same `now` used to apply events, so it matches the register state
    // the write landed on.
    writes_.push_back({now, port, value});
}

void TFakePortIO::SetRegister(std::uint16_t port, std::uint8_t value) {
    std::lock_guard lock(mutex_);
    ApplyDueEvents(Now());
    Register(port) = value;
}

std::vector<TFakePortIO::TWrite> TFakePortIO::Writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

void TFakePortIO::ClearWrites() {
    std::lock_guard lock(mutex_);
    writes_.clear();
}

void TFakePortIO::ApplyDueEvents(std::int64_t now) {
    std::int64_t elapsed = now - epochMs_;
    // Events are taken strictly in stored order. The first event not yet due holds back every
    // event after it, even ones with earlier times.
    while (nextEvent_ < script_.Events.size() && script_.Events[nextEvent_].AtMs <= elapsed) {
        const TPortScript::TEvent& e = script_.Events[nextEvent_++];
        std::uint8_t& reg = Register(e.Port);
        // A negative Bit replaces the whole byte with Value. Otherwise a nonzero Value sets the
        // one bit and zero clears it.
        if (e.Bit < 0) {
            reg = e.Value;
        } else if (e.Value != 0) {
            reg = static_cast<std::uint8_t>(reg | (1u << e.Bit));
        } else {
            reg = static_cast<std::uint8_t>(reg & ~(1u << e.Bit));
        }
    }
}

std::uint8_t& TFakePortIO::Register(std::uint16_t port) {
    // try_emplace leaves an existing entry unchanged. The returned reference stays valid because
    // std::map does not move elements on later insertions.
    return registers_.try_emplace(port, kIdleValue).first->second;
}
