#pragma once

#include "dbengine/storage/TQLMInternalDBFile.h"

#include <cstdint>

class TQLMStream;

// A table's metadata file: its field definitions followed by its constraint
// definitions in their stream form, read and written whole. Never empty.
class TQLMTableMetadataFile {
public:
    explicit TQLMTableMetadataFile(TQLMPageManager& pageManager);

    // Makes the file of a new table; its first page.
    int32_t CreateFile(int32_t sessionID, int32_t tableID);
    void DeleteFile(int32_t sessionID, int32_t firstPageNo);
    // Replaces the stream's contents by the file's and rewinds it.
    void LoadToStream(int32_t sessionID, int32_t firstPageNo, TQLMStream& stream);
    // Replaces the file's contents by the whole stream and rewinds it.
    void SaveFromStream(int32_t sessionID, int32_t firstPageNo, TQLMStream& stream);

private:
    TQLMInternalDBFile file_;
};
