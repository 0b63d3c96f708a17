#pragma once

#include "core/TCheckDatabase.h"
#include "core/TDataModuleAg.h"
#include "core/TFixedDataTableHandler.h"
#include "core/TGPSClock.h"
#include "core/TSchemaTables.h"
#include "platform/data/TField.h"
#include "platform/gui/TStrings.h"
#include "platform/os/FileSystem.h"
#include "platform/paradox/TTable.h"
#include "tests/core/CoreFixture.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A card with the schema tables in D:\Kestrix, the job database module, the
// table checker and a small raw store ring (4 stores of 20 rows) set up the
// way the cockpit sets it up, on a GPS clock set from a receiver.
class RawStoreTest : public CoreTest {
protected:
    static constexpr int kStores = 4;
    static constexpr int kRows = 20;
    const std::string Root = "D:\\Kestrix";
    const TDateTime T0 = EncodeDateTime(2024, 5, 17, 9, 0, 0, 0);
    static constexpr double kSecond = 1.0 / 86400;

    struct TRow {
        int RawID = 0;
        std::optional<double> GPSNow;
        bool Filled = false;
        double Lati = 0;
    };

    RawStoreTest() {
        globals->DataRoot = Root;
        sandbox.MakeFolder("D/Kestrix");
        TSchemaTables::Load(std::string(SKYROW_SOURCE_DIR) + "/data/schema.txt").Write(Root);
        dm.SetDataFolders(Root);
        checker.SchemaFolder = Root;
        checker.SetDefaultAlias(Root);
        checker.RebuildFlag = true;
        checker.LogList = &report;
        gps.AddGPSTimeFix(T0);
        gps.ClockSetFromReceiver = true;
        globals->GPSClock = &gps;
        globals->DebugHook = [this](const std::string& line) { debug.push_back(line); };
    }

    ~RawStoreTest() override {
        store.reset();
        globals->GPSClock = nullptr;
    }

    // A fresh store object over the card, configured like the cockpit's.
    TFixedDataTableHandler& MakeStore(const std::string& base = "") {
        store.reset();
        store = std::make_unique<TFixedDataTableHandler>(nullptr);
        store->SetRawTable(dm.TableRaw);
        store->SetBaseFolder(base.empty() ? Root : base);
        store->WorkFolderName = "RAW";
        store->EmptyTemplateName = "rawempty";
        store->MasterTemplateName = "rawtemp";
        store->ProfileFolderName = "PROFILE";
        store->ProfileTemplateName = "proftemp";
        store->RawFileCount = kStores;
        store->PreallocationRecordCount = kRows;
        store->BlockSize = 3;
        store->Checker = &checker;
        store->TestAllStores = true;
        store->StartFileCheck = false;
        store->TempRawTable = dm.TableTempRaw;
        return *store;
    }

    TFixedDataTableHandler& StartedStore() {
        TFixedDataTableHandler& s = MakeStore();
        EXPECT_TRUE(s.VerifyAndStart());
        return s;
    }

    // One fix as the cockpit records it: a new row, then the values.
    void Fix(TDateTime t, double lati = 51.0) {
        store->AddRecord();
        TTable& raw = *dm.TableRaw;
        raw.FieldByName("GPSNow").SetAsDateTime(t);
        raw.FieldByName("Lati").SetAsFloat(lati);
        raw.FieldByName("Longi").SetAsFloat(-114.0);
        raw.FieldByName("Alti").SetAsFloat(1000.0);
        raw.FieldByName("Status").SetAsInteger(2);
        raw.FieldByName("PointType").SetAsInteger(1);
    }

    // The rows of a store table, read directly (the store must not hold it).
    std::vector<TRow> Rows(const std::string& folder) const {
        TTable t(nullptr);
        t.SetDatabaseName(folder);
        t.SetTableName("rawdata.db");
        t.SetReadOnly(true);
        t.Open();
        std::vector<TRow> rows;
        for (t.First(); !t.Eof(); t.Next()) {
            TRow row;
            row.RawID = t.FieldByName("RawID").AsInteger();
            if (!t.FieldByName("GPSNow").IsNull())
                row.GPSNow = t.FieldByName("GPSNow").AsDateTime();
            row.Filled = t.FieldByName("Filled").AsBoolean();
            row.Lati = t.FieldByName("Lati").AsFloat();
            rows.push_back(row);
        }
        return rows;
    }

    // Writes a store table from scratch with the given rows (RawID, time or
    // nothing), keyed like the schema's.
    void WriteStore(const std::string& folder,
                    const std::vector<std::pair<int, std::optional<double>>>& rows,
                    bool filled = true) {
        ForceDirectories(folder);
        TTable t(nullptr);
        t.SetDatabaseName(folder);
        t.SetTableName("rawdata.db");
        t.FieldDefs() = dm.TableRawDup->FieldDefs();
        t.FieldDefs().Items(0).Name = "RawID";
        t.FieldDefs().Items(1).Name = "GPSNow";
        t.IndexDefs().Add("", "RawID", ixPrimary | ixUnique);
        t.CreateTable();
        t.Open();
        for (const auto& [id, time] : rows) {
            t.Append();
            t.FieldByName("RawID").SetAsInteger(id);
            if (time)
                t.FieldByName("GPSNow").SetAsDateTime(*time);
            t.FieldByName("Filled").SetAsBoolean(filled && time.has_value());
            t.Post();
        }
    }

    // Rows 1..kRows; the first `timed` with times one second apart from `start`.
    std::vector<std::pair<int, std::optional<double>>> Timed(int timed, double start) const {
        std::vector<std::pair<int, std::optional<double>>> rows;
        for (int i = 1; i <= kRows; ++i)
            rows.emplace_back(i, i <= timed ? std::optional<double>(start + (i - 1) * kSecond)
                                            : std::nullopt);
        return rows;
    }

    std::string Folder(const std::string& name) const { return Root + "\\" + name; }
    bool Exists(const std::string& name) const { return DirectoryExists(Folder(name)); }
    bool Logged(const std::string& text) const {
        for (const std::string& line : debug)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // A copy of the card's files as they are on disk now, as a power cut
    // would leave them.
    void CopyCardTo(const std::string& nativeName) const {
        namespace fs = std::filesystem;
        fs::copy(sandbox.Native("D/Kestrix"), sandbox.Native(nativeName),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    TDataModuleAg dm{nullptr};
    TCheckDatabase checker{nullptr};
    TStrings report;
    TGPSClock gps{clock};
    std::vector<std::string> debug;
    std::unique_ptr<TFixedDataTableHandler> store;
};
