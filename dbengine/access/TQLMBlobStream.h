#pragma once

#include "dbengine/base/TQLMStream.h"
#include "platform/data/DataTypes.h"

#include <cstdint>
#include <string>

class TField;
class TQLMDataSet;

// The BLOB value of one field of an engine dataset's current record as an
// engine stream, for code that works with the engine's streams (the SQL
// layer's values, BLOB copies between tables).
//
// The engine's dataset keeps the BLOB values of the record being edited and
// writes them through the cursor when the record is posted; this stream
// works on that value, so the dataset has one road for BLOB values whichever
// way they were set. Reading starts from the field's value; bmWrite starts
// empty and so replaces the whole value. A changed value goes into the field
// when the stream is closed (Close, or the destructor): the field and the
// record are then modified, as after any field assignment, and the change
// reaches the database with Post.
//
// Errors: writing modes on a read-only dataset raise EQLMException 10106
// "Dataset is in read only mode", outside the edit and insert states 10111
// "Dataset not in edit or insert mode"; a field of another kind of dataset
// 10108 "Nil pointer occured". A failure while the destructor stores the
// value goes to the application's exception handler.
class TQLMBlobStream : public TQLMStream {
public:
    TQLMBlobStream(TField& field, TBlobStreamMode mode);
    ~TQLMBlobStream() override;

    int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }
    // Sets the modified flag when the size was taken. 10116 in read mode
    // ("Cannot write to read only stream", as the cursor's stream says).
    void SetSize(int64_t size) override;
    int32_t Read(void* buffer, int32_t count) override;
    // A write that moved bytes sets the modified flag. 10115 in read mode.
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TQLMSeekOrigin origin) override;

    bool Modified() const noexcept { return modified_; }
    // Stores a modified value in the field now; later changes are stored again.
    void Close();

private:
    TQLMDataSet& dataSet_;
    TField& field_;
    TBlobStreamMode mode_;
    std::string data_;
    int64_t position_ = 0;
    bool modified_ = false;
};
