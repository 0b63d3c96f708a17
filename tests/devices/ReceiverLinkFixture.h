#pragma once

#include "devices/TGeneralCom.h"
#include "tests/devices/DevicesFixture.h"
#include "tests/platform/os/VirtualClockDriver.h"
#include "tools/gpssim/TNmeaDialect.h"
#include "tools/gpssim/TReceiverSimulator.h"
#include "tools/gpssim/TSimText.h"
#include "tools/gpssim/TSyntheticFlight.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

// One second as a date-time.
inline constexpr double Second = 1.0 / 86400.0;

// A line the receiver writes, as the link's decoders get it: without CR LF.
inline std::string WithoutLineEnd(const std::string& line) {
    return line.substr(0, line.size() - 2);
}
inline std::string NmeaLine(const std::string& body) {
    return WithoutLineEnd(TNmeaDialect::Sentence(body));
}
inline std::string NovatelLine(const std::string& body) {
    return WithoutLineEnd(TSimText::NovatelLine(body));
}

// Tests of the receiver links: lines fed straight to a link, commands collected
// as the link writes them, and whole start-ups against the receiver simulator
// on a pseudo-terminal, stepped on the virtual clock.
class ReceiverLinkTest : public DevicesTest {
protected:
    // Offers one line (without its line end) to the link's decoders.
    static bool Feed(TGeneralCom& link, const std::string& line) {
        std::vector<char> text(line.begin(), line.end());
        text.push_back('\0');
        return link.DispatchLine(text.data());
    }

    // Lets the link write out its queue (no receiver answers), 50 ms a poll;
    // returns the command lines written, without CR LF.
    std::vector<std::string> Drain(TGeneralCom& link, int maxPolls = 2000) {
        std::vector<std::string> written;
        link.OnPassThrough = [&](const char* text) {
            std::string line(text);
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
                written.push_back(line.substr(0, line.size() - 2));
        };
        for (int i = 0; i < maxPolls && link.CommandCount() > 0; ++i) {
            link.Poll();
            clock.Advance(50);
        }
        link.OnPassThrough = nullptr;
        return written;
    }

    // Runs a link against a simulated receiver for `seconds` of virtual time:
    // every 50 ms the link polls and the receiver answers what it heard; every
    // 100 ms the receiver has an epoch of the flight.
    void Fly(TGeneralCom& link, TReceiverSimulator& sim, const TSyntheticFlight& flight,
             double seconds, double& flown) {
        TVirtualClockDriver driver(clock);
        for (double end = flown + seconds; flown < end; flown += 0.05) {
            if (std::llround(flown * 1000) % 100 == 0 && sim.SendEpoch(flight.At(flown)) > 0)
                WaitReadable(link);
            link.Poll();
            // A pseudo-terminal hands what the link wrote over a moment later.
            for (int i = 0; i < 10 && sim.ServiceInput().empty(); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            clock.Advance(50);
        }
    }

    // The command lines the receiver heard, from the first one starting with `from`.
    static std::vector<std::string> HeardFrom(const TReceiverSimulator& sim,
                                              const std::string& from) {
        const std::vector<std::string>& all = sim.ReceivedLines();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].rfind(from, 0) == 0)
                return {all.begin() + static_cast<std::ptrdiff_t>(i), all.end()};
        return {};
    }
};
