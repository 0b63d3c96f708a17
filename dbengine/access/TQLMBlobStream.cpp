/*
 * Serves a field's BLOB as a stream over an in-memory copy of its value, loaded by the constructor
 * after the dataset checks. Read, Write, Seek and SetSize work only on that copy and set a
 * modified flag. Close stores the copy in the field while the flag is set.
 */
#include "dbengine/access/TQLMBlobStream.h"

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/EQLMException.h"
#include "platform/app/TApplication.h"
#include "platform/data/TField.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

TQLMDataSet& EngineDataSetOf(TField& field) {
    auto* dataSet = dynamic_cast<TQLMDataSet*>(field.DataSet());
    if (dataSet == nullptr)
        throw EQLMException(10108, "Nil pointer occured");
    return *dataSet;
}

// The field of that name in the dataset, as the dataset has it now.
TField& CurrentField(TQLMDataSet& dataSet, TField& field) {
    TField* current = dataSet.FindField(field.FieldName());
    if (current == nullptr)
        throw EQLMException(10108, "Nil pointer occured");
    return *current;
}

} // namespace

TQLMBlobStream::TQLMBlobStream(TField& field, TBlobStreamMode mode)
    : dataSet_(EngineDataSetOf(field)), field_(CurrentField(dataSet_, field)), mode_(mode) {
    if (mode != bmRead) {
        if (dataSet_.ReadOnly())
            throw EQLMException(10106, "Dataset is in read only mode");
        if (dataSet_.State() != dsEdit && dataSet_.State() != dsInsert)
            throw EQLMException(10111, "Dataset not in edit or insert mode");
    }
    if (const TQLMFieldDef* def = dataSet_.EngineFieldDefs().FindFieldDef(field_.FieldName()))
        SetBlockSize(def->BLOBBlockSize);
    if (mode == bmWrite)
        SetSize(0); // writing replaces the whole value
    else
        data_ = field_.AsString();
}

TQLMBlobStream::~TQLMBlobStream() {
    // A destructor must not throw. A failed store goes to the application's handler, or nowhere
    // when there is none.
    try {
        Close();
    } catch (...) {
        if (Application != nullptr)
            Application->HandleException(&dataSet_);
    }
}

void TQLMBlobStream::Close() {
    if (!modified_)
        return;
    modified_ = false;
    field_.SetAsString(data_);
}

void TQLMBlobStream::SetSize(int64_t size) {
    if (mode_ == bmRead)
        throw EQLMException(10116, "Cannot write to read only stream");
    if (size < 0)
        return;
    data_.resize(static_cast<size_t>(size));
    if (static_cast<int64_t>(data_.size()) == size)
        modified_ = true;
    // Shrinking pulls a later position back to the new end.
    position_ = std::min(position_, size);
}

int32_t TQLMBlobStream::Read(void* buffer, int32_t count) {
    // Available is negative after a Seek past the end, so the clamp makes the read return 0. For
    // example, size 5, position 3 and count 10 read 2 bytes.
    const int64_t available = static_cast<int64_t>(data_.size()) - position_;
    const int32_t n =
        static_cast<int32_t>(std::clamp<int64_t>(count, 0, std::max<int64_t>(available, 0)));
    if (n > 0) {
        std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
        position_ += n;
    }
    return n;
}

int32_t TQLMBlobStream::Write(const void* buffer, int32_t count) {
    if (mode_ == bmRead)
        throw EQLMException(10115, "Cannot write to read only stream");
    if (count <= 0)
        return 0;
    // Writing past the end grows the value. A gap left by an earlier Seek beyond the end is
    // zero-filled by resize.
    const size_t end = static_cast<size_t>(position_) + static_cast<size_t>(count);
    if (end > data_.size())
        data_.resize(end);
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    modified_ = true;
    return count;
}

int64_t TQLMBlobStream::Seek(int64_t offset, TQLMSeekOrigin origin) {
    int64_t base = 0;
    if (origin == TQLMSeekOrigin::Current)
        base = position_;
    else if (origin == TQLMSeekOrigin::End)
        base = static_cast<int64_t>(data_.size());
    // Positions below zero are clamped to zero. Positions past the end are allowed and only matter
    // to Read and Write.
    position_ = std::max<int64_t>(base + offset, 0);
    return position_;
}
