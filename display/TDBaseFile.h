#pragma once

#include "platform/rtl/Exception.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A damaged or unusable dBase file (the message names the file and the fault).
class EDBaseFileError : public Exception {
    using Exception::Exception;
};

// A dBase table (".dbf", the dBase III layout that survey and seismic programs
// write) read whole into memory, for the shot-point tools that only look its
// rows up. Deleted rows are skipped. Read only: nothing here writes the file.
//
// A file whose header does not fit its own field list or record length, or
// that holds fewer rows than its header counts, raises EDBaseFileError at
// once, so a cut copy is never taken for a short table.
class TDBaseFile {
public:
    // Reads the file (a Windows-form path or a native one).
    explicit TDBaseFile(const std::string& fileName);

    struct TFieldDef {
        std::string Name;
        char Type = 'C';
        int Length = 0;
        int Decimals = 0;
    };

    const std::vector<TFieldDef>& Fields() const noexcept { return fields_; }
    // Index of the field named so, without regard to case; -1 when absent.
    int FieldIndex(const std::string& name) const;
    // Like FieldIndex, raising EDBaseFileError when there is no such field.
    int FieldByName(const std::string& name) const;
    int RecordCount() const noexcept { return static_cast<int>(records_.size()); }

    // The field's text without its padding blanks.
    std::string AsString(int record, int field) const;
    // A numeric field's value; blank is 0, as a dataset reads an empty number.
    // Raises EDBaseFileError for text that is no number or a field that is
    // not numeric.
    double AsFloat(int record, int field) const;
    // AsFloat rounded to the nearest whole number.
    int32_t AsInteger(int record, int field) const;

private:
    [[noreturn]] void Fail(const std::string& what) const;
    void ReadFields(const std::string& bytes, size_t headerLength);
    std::string_view Cell(int record, int field) const;

    std::string fileName_;
    std::vector<TFieldDef> fields_;
    std::vector<size_t> offsets_; // of each field within a record, after the flag byte
    std::vector<std::string> records_;
};
