// Goals: a fix recorded (AddRecord with its block clearing and the field
// writes) in well under 5 ms, so that a 20 Hz receiver keeps the main thread
// free; a start-up verification of the full ring in a few seconds.

#include "core/TCheckDatabase.h"
#include "core/TDataModuleAg.h"
#include "core/TFixedDataTableHandler.h"
#include "core/TSchemaTables.h"
#include "platform/data/TField.h"
#include "platform/os/TSandboxMachine.h"
#include "platform/paradox/TTable.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kStores = 10;
constexpr int kRows = 13000;
const char* kRoot = "D:\\Kestrix";

// A card with the schema tables and a verified ring, as the cockpit sets it up.
class Card {
public:
    Card() {
        machine_.MakeFolder("D/Kestrix");
        TSchemaTables::Load(std::string(SKYROW_SOURCE_DIR) + "/data/schema.txt").Write(kRoot);
        dm_.SetDataFolders(kRoot);
        checker_.SchemaFolder = kRoot;
        checker_.SetDefaultAlias(kRoot);
    }

    TFixedDataTableHandler& Store() {
        store_.reset();
        store_ = std::make_unique<TFixedDataTableHandler>(nullptr);
        TFixedDataTableHandler& s = *store_;
        s.SetRawTable(dm_.TableRaw);
        s.SetBaseFolder(kRoot);
        s.EmptyTemplateName = "rawempty";
        s.MasterTemplateName = "rawtemp";
        s.ProfileFolderName = "PROFILE";
        s.ProfileTemplateName = "proftemp";
        s.RawFileCount = kStores;
        s.PreallocationRecordCount = kRows;
        s.BlockSize = 10;
        s.Checker = &checker_;
        s.TestAllStores = true;
        if (!s.VerifyAndStart()) {
            throw Exception("the ring did not verify");
        }
        return s;
    }

    TTable& Raw() { return *dm_.TableRaw; }

private:
    TSandboxMachine machine_{"CD"};
    TDataModuleAg dm_{nullptr};
    TCheckDatabase checker_{nullptr};
    std::unique_ptr<TFixedDataTableHandler> store_;
};

void BM_RecordOneFix(benchmark::State& state) {
    Card card;
    TFixedDataTableHandler& store = card.Store();
    TTable& raw = card.Raw();
    double t = 45000.0;
    for (auto _ : state) {
        store.AddRecord();
        raw.FieldByName("GPSNow").SetAsDateTime(t += 0.2 / 86400);
        raw.FieldByName("Lati").SetAsFloat(51.0);
        raw.FieldByName("Longi").SetAsFloat(-114.0);
        raw.FieldByName("Alti").SetAsFloat(1000.0);
        raw.FieldByName("Status").SetAsInteger(2);
    }
    state.counters["fixes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordOneFix)->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_VerifyFullRing(benchmark::State& state) {
    Card card;
    card.Store(); // the first start builds the ring
    for (auto _ : state) {
        card.Store();
    }
}
BENCHMARK(BM_VerifyFullRing)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
