/*
 * Reads a dBase table into memory in one pass and serves its cells as trimmed text or numbers. The
 * constructor loads the whole file and checks the fixed header. It then lets ReadFields build the
 * field list and the offset of each field, compares the summed field lengths with the header's
 * record length, and keeps every undeleted record among the counted ones, without its flag byte.
 * After that the object is only read: Cell cuts a field out of a kept record, and AsString,
 * AsFloat and AsInteger build on it. Every inconsistency goes through Fail, which throws.
 */
#include "display/TDBaseFile.h"

#include "platform/os/TFileStream.h"
#include "platform/rtl/StrUtils.h"

#include <cctype>
#include <climits>
#include <cmath>

namespace {

constexpr size_t HeaderSize = 32;
constexpr size_t DescriptorSize = 32;
constexpr char DescriptorEnd = 0x0D;
constexpr char DeletedFlag = '*';

// Little-endian: the byte at `at` is the lowest, so bytes 01 02 00 00 give 513. The caller must
// make sure that four bytes exist from `at`.
uint32_t Get32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

uint16_t Get16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1])
                                                                   << 8);
}

std::string ReadWholeFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool IsNumeric(char type) {
    return type == 'N' || type == 'F';
}

} // namespace

TDBaseFile::TDBaseFile(const std::string& fileName) : fileName_(fileName) {
    const std::string bytes = ReadWholeFile(fileName);
    if (bytes.size() < HeaderSize)
        Fail("its header is cut short");
    // Record count at byte 4, header length at 8, record length at 10, all inside the 32 bytes
    // checked above.
    const size_t count = Get32(bytes, 4);
    const size_t headerLength = Get16(bytes, 8);
    const size_t recordLength = Get16(bytes, 10);
    // The header must hold at least the 32-byte block plus a terminator byte and must fit in the
    // file, so ReadFields can index up to headerLength - 1.
    if (headerLength < HeaderSize + 1 || headerLength > bytes.size())
        Fail("its header length does not fit the file");
    ReadFields(bytes, headerLength);
    // Starts at 1 for the flag byte: fields of lengths 10 and 8 need a record length of 19.
    // ReadFields leaves at least one field of length 1 or more, so recordLength is at least 2 and
    // the division below is never by zero.
    size_t used = 1;
    for (const TFieldDef& f : fields_)
        used += static_cast<size_t>(f.Length);
    if (used != recordLength)
        Fail("its record length does not match its fields");
    // Integer division drops a trailing partial record or extra byte; whole records beyond count
    // are ignored.
    const size_t present = (bytes.size() - headerLength) / recordLength;
    if (present < count)
        Fail("it holds " + std::to_string(present) + " of its " + std::to_string(count) +
             " records");
    for (size_t i = 0; i < count; ++i) {
        const size_t at = headerLength + i * recordLength;
        // Rows flagged '*' are skipped, so after a deletion the record indexes count only kept
        // rows and no longer match positions in the file.
        if (bytes[at] != DeletedFlag)
            records_.push_back(bytes.substr(at + 1, recordLength - 1));
    }
}

void TDBaseFile::ReadFields(const std::string& bytes, size_t headerLength) {
    size_t offset = 0;
    // Descriptors are 32 bytes each from offset 32 and end at a 0x0D byte; the check keeps each
    // descriptor and the byte after it inside the header. With headerLength 97, descriptors at 32
    // and 64 pass and byte 96 must be the terminator.
    for (size_t at = HeaderSize; bytes[at] != DescriptorEnd; at += DescriptorSize) {
        if (at + DescriptorSize >= headerLength)
            Fail("its field list has no end");
        TFieldDef f;
        const std::string name = bytes.substr(at, 11);
        // The name occupies 11 NUL-padded bytes; only the text before the first NUL is kept, or
        // all 11 bytes if there is none.
        f.Name = name.substr(0, name.find('\0'));
        // Upper-casing lets a lower-case 'n' still count as numeric; length and decimals are
        // single unsigned bytes, so a length is 0 to 255.
        f.Type = static_cast<char>(std::toupper(static_cast<unsigned char>(bytes[at + 11])));
        f.Length = static_cast<uint8_t>(bytes[at + 16]);
        f.Decimals = static_cast<uint8_t>(bytes[at + 17]);
        if (f.Name.empty() || f.Length == 0)
            Fail("a field has no name or no length");
        fields_.push_back(f);
        // Offsets count from the byte after the flag, matching records_, which are stored without
        // it.
        offsets_.push_back(offset);
        offset += static_cast<size_t>(f.Length);
    }
    if (fields_.empty())
        Fail("it has no fields");
}

void TDBaseFile::Fail(const std::string& what) const {
    throw EDBaseFileError("The dBase table " + fileName_ + " is damaged: " + what);
}

int TDBaseFile::FieldIndex(const std::string& name) const {
    // Case is ignored; if two fields share a name, the first one wins.
    for (size_t i = 0; i < fields_.size(); ++i)
        if (SameText(fields_[i].Name, name))
            return static_cast<int>(i);
    return -1;
}

int TDBaseFile::FieldByName(const std::string& name) const {
    const int index = FieldIndex(name);
    if (index < 0)
        throw EDBaseFileError("The dBase table " + fileName_ + " has no field " + name);
    return index;
}

std::string_view TDBaseFile::Cell(int record, int field) const {
    // at() throws std::out_of_range for an index outside either list, before fields_[field] is
    // read.
    const std::string& row = records_.at(static_cast<size_t>(record));
    return std::string_view(row).substr(offsets_.at(static_cast<size_t>(field)),
                                        static_cast<size_t>(fields_[field].Length));
}

std::string TDBaseFile::AsString(int record, int field) const {
    return Trim(Cell(record, field));
}

double TDBaseFile::AsFloat(int record, int field) const {
    const TFieldDef& f = fields_.at(static_cast<size_t>(field));
    if (!IsNumeric(f.Type))
        throw EDBaseFileError("The field " + f.Name + " of " + fileName_ + " is not numeric");
    const std::string text = AsString(record, field);
    double value = 0;
    // Blank text leaves value at 0 without parsing. Row numbers in the message start at 1 and
    // count kept rows only.
    if (!text.empty() && !TryStrToFloat(text, value))
        throw EDBaseFileError("Row " + std::to_string(record + 1) + " of " + fileName_ +
                              " holds no number in " + f.Name + ": \"" + text + "\"");
    return value;
}

int32_t TDBaseFile::AsInteger(int record, int field) const {
    // std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3. The negated test
    // also rejects NaN, which fails every comparison.
    const double value = std::round(AsFloat(record, field));
    if (!(std::fabs(value) <= INT32_MAX))
        throw EDBaseFileError("Row " + std::to_string(record + 1) + " of " + fileName_ +
                              " holds a number too large in " + fields_[field].Name);
    return static_cast<int32_t>(value);
}
