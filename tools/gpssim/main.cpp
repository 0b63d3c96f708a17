// gpssim: a GPS receiver on a pseudo-terminal for tests and the demo.
//
//   gpssim [--dialect nmea] [--baud 38400] [--link PATH] [--duration SECONDS]
//          [--play FILE [--loop]] | [--hz N] [--start LAT,LON] [--height M]
//          [--speed M/S] [--track DEG] [--turn DEG/S]
//          [--answer PREFIX=REPLY ...]
//
// It prints "gpssim: <dialect> at <baud> baud on <slave path>" and then plays
// the log (paced at the line's byte rate) or flies a synthetic aircraft (N
// epochs a second) until the duration ends or it is interrupted. It sends and
// understands only while the link's port runs at its own baud rate.
#include "tools/gpssim/TLogPlayer.h"
#include "tools/gpssim/TReceiverSimulator.h"
#include "tools/gpssim/TSimDialects.h"
#include "tools/gpssim/TSyntheticFlight.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// Set by OnSignal on SIGINT or SIGTERM. Run's loop checks it once per pass, then leaves the loop
// and removes the link.
volatile std::sig_atomic_t Stop = 0;

void OnSignal(int) {
    Stop = 1;
}

struct TOptions {
    std::string Dialect = "nmea";
    uint32_t Baud = 38400;
    std::string Link;
    double Duration = 0;
    std::string Play;
    bool Loop = false;
    double Hz = 5;
    TSyntheticFlight Flight;
    std::vector<std::pair<std::string, std::string>> Answers;
};

const char* const UsageText =
    "usage: gpssim [--dialect NAME] [--baud N] [--link PATH] [--duration S]\n"
    "              [--play FILE [--loop]] | [--hz N] [--start LAT,LON]\n"
    "              [--height M] [--speed M/S] [--track DEG] [--turn DEG/S]\n"
    "              [--answer PREFIX=REPLY ...]\n"
    "  a GPS receiver on a pseudo-terminal: plays a receiver log or flies a\n"
    "  synthetic aircraft until the duration ends or it is interrupted\n";

[[noreturn]] void Usage(const std::string& problem) {
    std::fprintf(stderr, "gpssim: %s\n%s", problem.c_str(), UsageText);
    std::exit(2);
}

// Only text that std::stod consumes entirely is accepted, so "5x" or "" leads to the usage exit.
// Exceptions stod throws for non-numbers or out-of-range values are caught and reach the same
// exit.
double Number(const std::string& text, const std::string& option) {
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size()) {
            return value;
        }
    } catch (const std::exception&) {
    }
    // Usage never returns, so the function never falls off its end.
    Usage("bad number for " + option + ": " + text);
}

TOptions Parse(int argc, char** argv) {
    TOptions o;
    // The synthetic flight starts at 52 N, 5 E unless --start is given.
    o.Flight.Latitude = 52.0;
    o.Flight.Longitude = 5.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument by advancing i, so the loop skips it. At the end of argv it
        // exits with usage instead.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(UsageText, stdout);
            std::exit(0);
        } else if (arg == "--dialect") {
            o.Dialect = value();
        } else if (arg == "--baud") {
            o.Baud = static_cast<uint32_t>(Number(value(), arg));
        } else if (arg == "--link") {
            o.Link = value();
        } else if (arg == "--duration") {
            o.Duration = Number(value(), arg);
        } else if (arg == "--play") {
            o.Play = value();
        } else if (arg == "--loop") {
            o.Loop = true;
        } else if (arg == "--hz") {
            o.Hz = Number(value(), arg);
        } else if (arg == "--start") {
            const std::string v = value();
            // Only the first comma splits; everything after it must parse as one number.
            const std::size_t comma = v.find(',');
            if (comma == std::string::npos) {
                Usage("--start needs LAT,LON");
            }
            o.Flight.Latitude = Number(v.substr(0, comma), arg);
            o.Flight.Longitude = Number(v.substr(comma + 1), arg);
        } else if (arg == "--height") {
            o.Flight.Height = Number(value(), arg);
        } else if (arg == "--speed") {
            o.Flight.Speed = Number(value(), arg);
        } else if (arg == "--track") {
            o.Flight.Track = Number(value(), arg);
        } else if (arg == "--turn") {
            o.Flight.TurnRate = Number(value(), arg);
        } else if (arg == "--answer") {
            const std::string v = value();
            const std::size_t eq = v.find('=');
            // An empty prefix is refused, but an empty reply is allowed.
            if (eq == std::string::npos || eq == 0) {
                Usage("--answer needs PREFIX=REPLY");
            }
            o.Answers.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else {
            Usage("unknown option " + arg);
        }
    }
    // Hz is a divisor in the epoch loop, and Baud sets both the simulator's rate and the byte
    // credit, so neither may be 0.
    if (o.Hz <= 0 || o.Baud == 0) {
        Usage("--hz and --baud must be above 0");
    }
    return o;
}

double UtcNow() {
    using namespace std::chrono;
    const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
    return 25569.0 + seconds / 86400.0; // 1970-01-01 on the date-time scale
}

int Run(const TOptions& o) {
    TReceiverSimulator sim(MakeSimDialect(o.Dialect), o.Baud);
    for (const auto& [prefix, reply] : o.Answers) {
        sim.AddAnswer(prefix, reply);
    }
    // Any file already at the link path is removed first, so that the symlink can be made.
    if (!o.Link.empty()) {
        ::unlink(o.Link.c_str());
        if (::symlink(sim.SlavePath().c_str(), o.Link.c_str()) != 0) {
            throw std::runtime_error("cannot make the link " + o.Link);
        }
    }
    std::printf("gpssim: %s at %u baud on %s\n", o.Dialect.c_str(), o.Baud,
                sim.SlavePath().c_str());
    std::fflush(stdout);

    std::optional<TLogPlayer> player;
    if (!o.Play.empty()) {
        player.emplace(o.Play);
    }
    TSyntheticFlight flight = o.Flight;
    // The flight starts at the current UTC time, so its epochs carry wall-clock time stamps.
    flight.StartTime = UtcNow();

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto last = start;
    // Keeps the fraction of a byte left over from each pass, so the pace averages out to the line
    // rate. Example: at 38400 baud a 10 ms pass earns 38.4 bytes; 38 are sent and 0.4 carries
    // over.
    double byteCredit = 0;
    long epoch = 0;
    while (Stop == 0) {
        pollfd p{sim.Fd(), POLLIN, 0};
        ::poll(&p, 1, 10);
        sim.ServiceInput();
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - start).count();
        // With a duration of 0, the loop runs until a signal arrives or, when playing without
        // --loop, until the log ends.
        if (o.Duration > 0 && elapsed >= o.Duration) {
            break;
        }
        if (player) {
            // A line carries one byte per ten bit times (start, 8 data, stop).
            byteCredit += std::chrono::duration<double>(now - last).count() * o.Baud / 10.0;
            const auto bytes = static_cast<std::size_t>(byteCredit);
            byteCredit -= static_cast<double>(bytes);
            // Send discards these bytes while the link's rate differs from the simulator's, but
            // the log still advances.
            sim.Send(player->Next(bytes));
            if (player->AtEnd()) {
                if (!o.Loop) {
                    break;
                }
                player->Rewind();
            }
        } else {
            // Sends every epoch whose scheduled time has passed, catching up after a slow pass.
            // Example: at 5 Hz with 1.01 s elapsed, epochs 0 to 5 are due, at 0, 0.2 and so on up
            // to 1.0 s.
            while (epoch / o.Hz <= elapsed) {
                sim.SendEpoch(flight.At(static_cast<double>(epoch) / o.Hz));
                ++epoch;
            }
        }
        // last marks the previous pass, which is the interval the byte credit is earned over.
        last = now;
    }
    if (!o.Link.empty()) {
        ::unlink(o.Link.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const TOptions options = Parse(argc, argv);
    // The handlers are installed after parsing, so a signal during parsing still ends the program
    // in the default way.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    try {
        return Run(options);
    } catch (const std::exception& e) {
        // Errors from Run, such as an unknown dialect, a failed pseudo-terminal or a link that
        // cannot be made, give exit status 1; usage errors exit with 2 from Parse.
        std::fprintf(stderr, "gpssim: %s\n", e.what());
        return 1;
    }
}
