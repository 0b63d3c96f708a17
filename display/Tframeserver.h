#pragma once

#include "platform/gui/TBitmap.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TComponent.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

class EFrameTableOpenFail : public Exception {
    using Exception::Exception;
};

// One frame of the cache: its stored bytes (coded or not) and the sheets that
// asked for it. A frame that is not in the table is cached without data.
struct TFrameCacheEntry {
    std::optional<std::string> FrameData;
    bool IsRLE = false;
    uint8_t Sheets = 0; // set of sheet numbers 0..7
    int32_t Scale = 0;
    int32_t LatIndex = 0;
    int32_t LongIndex = 0;
    int32_t FetchSerial = 0;
};

// Serves the frames of one map folder's "frames.db" (fields scale, LatIndex,
// LongIndex, Frame and, optionally, IsRLE) to the sheets of one map panel.
// Frames stay cached while a sheet that fetched them lives: each sheet takes a
// number from NextSheetNumber (three in rotation) and gives its frames back
// with ReleaseSheetFrames. The table is only read. Main thread only.
class Tframeserver : public TComponent {
public:
    static constexpr uint8_t SheetNumbers = 3;

    // Opens the frames table of `mapFolder` (a folder or a session alias)
    // once to learn its fields; EFrameTableOpenFail when it cannot be opened.
    Tframeserver(TComponent* owner, const std::string& mapFolder);
    ~Tframeserver() override;

    const std::string& mapFramebase() const { return MapFramebase; }
    void SetMapFramebase(const std::string& value);

    std::string backImageFilename;   // kept, not used
    bool MapBaseEnabled = false;     // frames come from the table, else none
    bool UsesRLECompression = false; // kept, not used
    bool lastFrameIsRLE = true;      // the frame of the last fetch is coded
    TBitmap& BackGroundImage() { return Background; }

    bool HasIsRLEField() const { return HasIsRLE; }
    int32_t FrameFieldSize() const { return FrameSizeInRecord; }

    // The cached frame at (scale, row, column), fetched from the table on the
    // first request; nullptr when the map base is off or the frame is missing
    // or unreadable. The entry belongs to the cache.
    TFrameCacheEntry* FetchFrame(uint8_t sheetNumber, int32_t scale, int32_t latIndex,
                                 int32_t longIndex);
    uint8_t NextSheetNumber();
    void ReleaseSheetFrames(uint8_t sheetNumber);
    void ClearCache();
    void LoadBackground();

    int32_t KeptEntries() const { return Kept; }
    uint8_t SheetsInUse() const { return InUse; }
    int32_t FetchSerial() const { return Serial; }
    // Frames read from the table since creation.
    int32_t FramesRead() const { return FramesFetched; }
    size_t CacheCount() const { return Cache.size(); }
    const TFrameCacheEntry* FindCached(int32_t scale, int32_t latIndex, int32_t longIndex) const;

private:
    using TKey = std::tuple<int32_t, int32_t, int32_t>;
    void ReadFrame(TFrameCacheEntry& entry);

    std::string MapFramebase;
    TBitmap Background;
    TTable* FrameTable;
    bool HasIsRLE = false;
    int32_t FrameSizeInRecord = 0;
    std::map<TKey, TFrameCacheEntry> Cache;
    uint8_t LastSheetNumber = 0;
    uint8_t InUse = 0;
    int32_t Kept = 0;
    int32_t Serial = 0;
    int32_t FramesFetched = 0;
};

// The declared size of a table's field (0 when the table has no such field).
// The temporary table object is freed also when opening fails.
int32_t GetTableFieldSize(TComponent* owner, TTableType tableType, const std::string& databaseName,
                          const std::string& tableName, const std::string& fieldName);
