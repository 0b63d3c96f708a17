/*
 * Gives a blob field's value a stream interface over an in-memory byte string. The constructor
 * checks the field and the dataset state, then loads the value unless writing from scratch. Read,
 * Write, Seek and SetSize work only on that copy, and dirty_ records whether Commit must push the
 * copy back into the field. The destructor runs Commit again, so a stream that was never committed
 * still updates the field.
 */
#include "platform/data/TBlobStream.h"

#include "platform/data/EDatabaseError.h"
#include "platform/data/TDataSet.h"
#include "platform/data/TField.h"

#include <algorithm>
#include <cstring>

TBlobStream::TBlobStream(TField& field, TBlobStreamMode mode) : field_(field), mode_(mode) {
    if (!field.IsBlob()) {
        DatabaseError("Field '" + field.FieldName() + "' is not a blob field", field.DataSet());
    }
    if (mode != bmRead) {
        TDataSetState state = field.DataSet()->State();
        if (state != dsEdit && state != dsInsert) {
            DatabaseError("Dataset not in edit or insert mode", field.DataSet());
        }
    }
    // bmWrite skips loading, so the field's old value never reaches data_, and dirty_ makes Commit
    // store the new value even when nothing is written.
    if (mode != bmWrite) {
        data_ = field.AsString();
    } else {
        dirty_ = true; // opening for writing empties the value
    }
}

TBlobStream::~TBlobStream() {
    try {
        Commit();
    } catch (...) {
        // A destructor cannot report; callers that care call Commit() first.
    }
}

void TBlobStream::CheckWritable() const {
    if (mode_ == bmRead) {
        DatabaseError("Cannot modify a read-only blob stream", field_.DataSet());
    }
}

size_t TBlobStream::Read(void* buffer, size_t count) {
    // A position past the end, which Seek allows, reads nothing and returns 0.
    size_t available = position_ < data_.size() ? data_.size() - position_ : 0;
    size_t n = std::min(count, available);
    if (n > 0) {
        std::memcpy(buffer, data_.data() + position_, n);
        position_ += n;
    }
    return n;
}

size_t TBlobStream::Write(const void* buffer, size_t count) {
    CheckWritable();
    // Writing past the end grows the string. Any gap left by an earlier Seek beyond the end is
    // filled with zero bytes.
    if (position_ + count > data_.size()) {
        data_.resize(position_ + count);
    }
    std::memcpy(data_.data() + position_, buffer, count);
    position_ += count;
    dirty_ = true;
    return count;
}

// Example: with 10 bytes, Seek(-2, soEnd) gives 8. Seeking beyond the end is allowed; only a
// negative target is refused.
int64_t TBlobStream::Seek(int64_t offset, Origin origin) {
    int64_t base = origin == soBeginning ? 0
                   : origin == soCurrent ? static_cast<int64_t>(position_)
                                         : static_cast<int64_t>(data_.size());
    int64_t target = base + offset;
    if (target < 0) {
        DatabaseError("Blob stream seek before its start", field_.DataSet());
    }
    position_ = static_cast<size_t>(target);
    return target;
}

void TBlobStream::SetSize(int64_t size) {
    CheckWritable();
    if (size < 0) {
        DatabaseError("Invalid blob size", field_.DataSet());
    }
    data_.resize(static_cast<size_t>(size));
    // When the value shrinks, the position is pulled back inside the new size.
    position_ = std::min(position_, data_.size());
    dirty_ = true;
}

void TBlobStream::Commit() {
    if (!dirty_ || mode_ == bmRead) {
        return;
    }
    // An empty value is stored as null, not as an empty blob.
    if (data_.empty()) {
        field_.Clear();
    } else {
        field_.SetValue(TVariant(data_));
    }
    dirty_ = false;
}
