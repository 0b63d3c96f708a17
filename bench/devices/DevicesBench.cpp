/*
 * Times the NMEA path of a simulated GPS link in three ways. Two benchmarks feed whole texts
 * through TSimCom's ExternalInput: one from a recorded gpsd log and one from synthetic GGA and RMC
 * epochs. A third times one poll that reads an epoch from a pseudo-terminal fed by
 * TReceiverSimulator. TBenchMachine must live through each run, because it points the globals at
 * its GPS clock and clears that pointer when destroyed. The poll benchmark pauses timing while the
 * simulator writes, so only Poll itself is measured.
 */
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TSimCom.h"
#include "platform/serial/TSerialDevice.h"
#include "tools/gpssim/TLogPlayer.h"
#include "tools/gpssim/TNmeaDialect.h"
#include "tools/gpssim/TReceiverSimulator.h"
#include "tools/gpssim/TSyntheticFlight.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// Program-wide state with a GPS clock on the machine's clock.
struct TBenchMachine {
    // The destructor clears the pointer before gpsClock is destroyed, so the globals never point
    // at a dead clock.
    TBenchMachine() { globals->GPSClock = &gpsClock; }
    ~TBenchMachine() { globals->GPSClock = nullptr; }
    TGlobalsScope globals;
    TGPSClock gpsClock;
};

// A simulator link that also takes GGA positions.
void BindGga(TSimCom& link) {
    TNMEADecoding* nmea = link.Decoder();
    // Binds GGA fields 2 through 6 to the link's GgaRecord members, with the stated value types.
    nmea->BindField(nmGGA, &link.GgaRecord.Latitude, mfDouble, 2);
    nmea->BindField(nmGGA, &link.GgaRecord.NorthSouth, mfChar, 3);
    nmea->BindField(nmGGA, &link.GgaRecord.Longitude, mfDouble, 4);
    nmea->BindField(nmGGA, &link.GgaRecord.EastWest, mfChar, 5);
    nmea->BindField(nmGGA, &link.GgaRecord.FixQuality, mfInteger, 6);
    nmea->AddHandler(nmGGA, nullptr);
}

// Feeds `text` through the link as the serial tick would and counts its lines.
void DecodeText(benchmark::State& state, const std::string& text) {
    TBenchMachine machine;
    TSimCom link(nullptr);
    link.CreateDecoders();
    BindGga(link);
    std::string input;
    link.ExternalInput = &input;
    // Lines are counted once by their '\n' characters, outside the timed loop.
    const auto lines = std::count(text.begin(), text.end(), '\n');
    for (auto _ : state) {
        // The polls drain input, so it is refilled with the full text on every iteration.
        input = text;
        while (!input.empty()) {
            link.Poll();
        }
        link.Poll();
        benchmark::DoNotOptimize(link.Position.Latitude);
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_RecordedLogLines(benchmark::State& state) {
    // The log is looked up under the test-data folder that SKYROW_TESTDATA_DIR names, and the
    // benchmark is skipped when it is missing.
    const std::string path = std::string(SKYROW_TESTDATA_DIR) + "/gps/gpsd/hemi.log";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("recorded gpsd log hemi.log not present");
        return;
    }
    TLogPlayer player(path);
    // Asks the player for Size() worth of text, so the whole log is decoded in one pass.
    DecodeText(state, player.Next(player.Size()));
}
BENCHMARK(BM_RecordedLogLines);

void BM_SyntheticRmcGgaLines(benchmark::State& state) {
    TNmeaDialect dialect({"GGA", "RMC"});
    TSyntheticFlight flight;
    flight.Latitude = 52;
    flight.Longitude = 5;
    flight.TurnRate = 2;
    std::string text;
    // 2000 epochs at 0.05 s apart cover 100 s of flight at 20 fixes a second.
    for (int i = 0; i < 2000; ++i) {
        text += dialect.EpochText(flight.At(i * 0.05));
    }
    DecodeText(state, text);
}
BENCHMARK(BM_SyntheticRmcGgaLines);

// One 50 ms poll at 20 fixes a second: an epoch (GGA, RMC, ZDA) waits in the
// port; the poll reads it, decodes it and leaves the fix in TReceiverPosition.
void BM_PollToFix(benchmark::State& state) {
    TBenchMachine machine;
    TReceiverSimulator sim(
        std::make_unique<TNmeaDialect>(std::vector<std::string>{"GGA", "RMC", "ZDA"}), 38400);
    TSyntheticFlight flight;
    flight.Latitude = 52;
    flight.Longitude = 5;
    flight.TurnRate = 2;
    TSimCom link(nullptr);
    link.SetDeviceName(sim.SlavePath());
    link.StartReceiver();
    if (!link.OpenPortAndPurge()) {
        state.SkipWithError("cannot open the pseudo-terminal");
        return;
    }
    int epoch = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Epoch n is taken at n * 0.05 s, so successive iterations advance the flight by 50 ms.
        const TSimFix fix = flight.At(epoch++ * 0.05);
        const std::size_t bytes = sim.SendEpoch(fix);
        // Waits until every byte the simulator wrote is readable, so the timed Poll never waits on
        // the port.
        while (link.Device()->BytesWaiting() < bytes) {
            std::this_thread::yield();
        }
        state.ResumeTiming();
        link.Poll();
        // A latitude more than 1e-6 off the fix sent marks the run as failed and ends the loop.
        if (std::abs(link.Position.Latitude - fix.Latitude) > 1e-6) {
            state.SkipWithError("the poll did not deliver the fix");
            break;
        }
    }
}
BENCHMARK(BM_PollToFix)->Unit(benchmark::kMicrosecond);

} // namespace
