#pragma once

#include "dbengine/storage/TQLMInternalDBFile.h"

#include <cstdint>

// A table's most-updated file: the state that changes with almost every
// write (its sequences, its index definitions with their root pages). The
// disk table fills and reads the buffer; this object moves it to and from
// the pages, asking the table whether cached pages are still current.
class TQLMTableMostUpdatedFile {
public:
    TQLMTableMostUpdatedFile(TQLMPageManager& pageManager, TQLMPageReloadCheck reloadCheck);

    // Makes the file of a new table; its first page.
    int32_t CreateFile(int32_t sessionID, int32_t tableID);
    void OpenFile(int32_t firstPageNo, bool keepLoaded);
    void DeleteFile(int32_t sessionID, int32_t firstPageNo);
    void ReadFile(int32_t sessionID) { file_.ReadFile(sessionID); }
    void WriteFile(int32_t sessionID) { file_.WriteFile(sessionID); }
    void ForgetFileState() noexcept { file_.ForgetFileState(); }

    // The buffer, valid after ReadFile or SetSize.
    void SetSize(int32_t size) { file_.SetSize(size); }
    int32_t Size() const noexcept { return file_.Size(); }
    uint8_t* Buffer() const noexcept { return file_.Buffer(); }
    TQLMInternalDBFile& File() noexcept { return file_; }

private:
    TQLMInternalDBFile file_;
};
