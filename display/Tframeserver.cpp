/*
 * Reads map frames from a Paradox frames table by scale, LatIndex and LongIndex, and caches them
 * in a map keyed by that triple. Frames the table lacks are cached too, without data. Each entry
 * holds a bit set of the sheet numbers that fetched it. NextSheetNumber hands out 0 to 2 in
 * rotation and marks each as in use. ReleaseSheetFrames clears one sheet's bit everywhere and
 * drops the entries no sheet holds.
 */
#include "display/Tframeserver.h"

#include "display/FrameGrid.h"
#include "display/ProgramResources.h"
#include "platform/data/TBlobStream.h"

namespace {

constexpr const char* FramesTableName = "frames.db";
constexpr const char* FieldNames[] = {"scale", "LatIndex", "LongIndex", "Frame"};

uint8_t SheetBit(uint8_t sheetNumber) {
    // Numbers of 8 or more give an empty bit, so they mark no entry and release nothing.
    return sheetNumber < 8 ? static_cast<uint8_t>(1u << sheetNumber) : 0;
}

} // namespace

Tframeserver::Tframeserver(TComponent* owner, const std::string& mapFolder) : TComponent(owner) {
    LoadBackground();
    FrameTable = TComponent::CreateOwned<TTable>(this);
    FrameTable->SetName("frametable");
    FrameTable->SetTableName(FramesTableName);
    FrameTable->SetReadOnly(true);
    SetMapFramebase(mapFolder);
    FrameSizeInRecord = GetTableFieldSize(this, ttParadox, MapFramebase, FramesTableName, "Frame");
}

Tframeserver::~Tframeserver() = default;

void Tframeserver::SetMapFramebase(const std::string& value) {
    MapFramebase = value;
    FrameTable->Close();
    FrameTable->SetDatabaseName(value);
    FrameTable->SetReadOnly(true);
    try {
        FrameTable->Open();
        for (const char* name : FieldNames)
            FrameTable->FieldByName(name);
    } catch (const Exception&) {
        FrameTable->Close();
        throw EFrameTableOpenFail("The frames table failed to open. The mapclips alias may not "
                                  "be properly set.");
    }
    // IsRLE counts only when the table has at least five field definitions and one of them is
    // IsRLE.
    HasIsRLE = FrameTable->FieldDefs().Count() >= 5 && FrameTable->FindField("IsRLE") != nullptr;
    FrameTable->Close();
}

TFrameCacheEntry* Tframeserver::FetchFrame(uint8_t sheetNumber, int32_t scale, int32_t latIndex,
                                           int32_t longIndex) {
    if (!MapBaseEnabled) {
        lastFrameIsRLE = false;
        return nullptr;
    }
    const TKey key{scale, latIndex, longIndex};
    if (auto it = Cache.find(key); it != Cache.end()) {
        TFrameCacheEntry& entry = it->second;
        // A hit also adds the sheet's bit to an entry without data, so a missing frame is not
        // searched again while any sheet holds it.
        entry.Sheets |= SheetBit(sheetNumber);
        entry.FetchSerial = Serial++;
        lastFrameIsRLE = entry.FrameData && entry.IsRLE;
        return entry.FrameData ? &entry : nullptr;
    }
    // Cached before the search, so that a missing frame is searched only once.
    TFrameCacheEntry& entry = Cache[key];
    entry.Sheets = SheetBit(sheetNumber);
    entry.Scale = scale;
    entry.LatIndex = latIndex;
    entry.LongIndex = longIndex;
    try {
        ReadFrame(entry);
    } catch (const Exception&) {
        // A read that raises leaves the entry cached without data, like a frame the table lacks.
        entry.FrameData.reset();
    }
    lastFrameIsRLE = entry.FrameData && entry.IsRLE;
    return entry.FrameData ? &entry : nullptr;
}

void Tframeserver::ReadFrame(TFrameCacheEntry& entry) {
    if (!FrameTable->Active())
        FrameTable->Open();
    // The empty index name selects the primary index, which FindKey searches with the three key
    // values.
    FrameTable->SetIndexName("");
    if (!FrameTable->FindKey({entry.Scale, entry.LatIndex, entry.LongIndex}))
        return;
    auto blob = FrameTable->CreateBlobStream(FrameTable->FieldByName("Frame"), bmRead);
    entry.FrameData = blob->Data();
    entry.IsRLE = HasIsRLE && FrameTable->FieldByName("IsRLE").AsBoolean();
    ++FramesFetched;
}

uint8_t Tframeserver::NextSheetNumber() {
    // Starting from 0, calls give 1, 2, 0, 1 and so on.
    LastSheetNumber = static_cast<uint8_t>((LastSheetNumber + 1) % SheetNumbers);
    InUse |= SheetBit(LastSheetNumber);
    return LastSheetNumber;
}

void Tframeserver::ReleaseSheetFrames(uint8_t sheetNumber) {
    const uint8_t bit = SheetBit(sheetNumber);
    // A number not marked in use, such as one never handed out, returns without touching the
    // cache.
    if ((InUse & bit) == 0)
        return;
    InUse &= static_cast<uint8_t>(~bit);
    Kept = 0;
    // E.g. releasing sheet 0 turns Sheets 0b011 into 0b010, which is kept and counted, while 0b001
    // becomes 0 and is erased.
    for (auto it = Cache.begin(); it != Cache.end();) {
        it->second.Sheets &= static_cast<uint8_t>(~bit);
        if (it->second.Sheets == 0) {
            it = Cache.erase(it);
        } else {
            ++Kept;
            ++it;
        }
    }
}

void Tframeserver::ClearCache() {
    InUse = 0;
    Kept = 0;
    Cache.clear();
}

void Tframeserver::LoadBackground() {
    // When the resource cannot be loaded, a black FrameSize square is used instead.
    if (LoadBitmapResource("backgrnd", Background))
        return;
    Background.SetSize(FrameSize, FrameSize);
    Background.Canvas()->Brush.Color = clBlack;
    Background.Canvas()->FillRect(Rect(0, 0, FrameSize, FrameSize));
}

const TFrameCacheEntry* Tframeserver::FindCached(int32_t scale, int32_t latIndex,
                                                 int32_t longIndex) const {
    // Only looks: it reads no table, adds no sheet bit and takes no serial, and it also returns an
    // entry without data.
    const auto it = Cache.find(TKey{scale, latIndex, longIndex});
    return it == Cache.end() ? nullptr : &it->second;
}

int32_t GetTableFieldSize(TComponent* owner, TTableType tableType, const std::string& databaseName,
                          const std::string& tableName, const std::string& fieldName) {
    TTable table(owner);
    table.SetTableType(tableType);
    table.SetDatabaseName(databaseName);
    table.SetTableName(tableName);
    table.SetReadOnly(true);
    table.UpdateFieldDefs();
    const TFieldDef* def = table.FieldDefs().Find(fieldName);
    return def == nullptr ? 0 : def->Size;
}
