#pragma once

#include "dbengine/base/TQLMFieldDefs.h"

class TQLMBaseSequenceManager;
class TQLMBaseSession;
class TQLMStream;

// The columns of one table and what a new record buffer gets from them:
// default values and autoincrement values. The metadata format version
// decides the stream layout of the definitions; a disk table sets it to its
// file's version before it reads its metadata.
class TQLMBaseFieldManager {
public:
    // The sequence manager (not owned) draws the autoincrement values.
    explicit TQLMBaseFieldManager(TQLMBaseSequenceManager* sequenceManager);
    TQLMBaseFieldManager(const TQLMBaseFieldManager&) = delete;
    TQLMBaseFieldManager& operator=(const TQLMBaseFieldManager&) = delete;
    virtual ~TQLMBaseFieldManager() = default;

    virtual void LoadFromStream(TQLMStream& stream);
    virtual void SaveToStream(TQLMStream& stream);

    // For a buffer whose fields were all just set null: every column with a
    // default value gets it; with `newRecord` every autoincrement column
    // also gets the next value of its sequence, drawn for `session`. So a
    // value is used up when a new record is prepared, even if the insert is
    // cancelled. BLOB columns keep their null: their buffer slot holds a
    // reference, not a value.
    void ApplyDefaults(TQLMBaseSession* session, void* recordBuffer, bool newRecord);

    TQLMFieldDefs& FieldDefs() noexcept { return fieldDefs_; }
    const TQLMFieldDefs& FieldDefs() const noexcept { return fieldDefs_; }
    TQLMBaseSequenceManager* SequenceManager() const noexcept { return sequenceManager_; }

    double Version = QLMDefaultMetadataVersion;

private:
    TQLMFieldDefs fieldDefs_;
    TQLMBaseSequenceManager* sequenceManager_;
};
