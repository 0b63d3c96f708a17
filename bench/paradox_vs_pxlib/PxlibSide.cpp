/*
 * Does the same write, read and update work as OurSide through the pxlib C library, packing each
 * Fix into a 69-byte record laid out as kColumns describes. Write also builds the primary index
 * file beside the table. PxDoc owns each pxlib document, so an early -1 return still closes it.
 * Check reads a table of this layout through its index and requires the rows to come back in key
 * order.
 */
#include "PxlibSide.h"

#include "FixRows.h"
#include "Stopwatch.h"

extern "C" {
#include <paradox.h>
}

#include <string>

namespace {

// Added to GPSNow before it is scaled to milliseconds for the timestamp field, and subtracted
// again by Decode.
constexpr double kDay18991230 = 693594.0;

// Name, pxlib field type, byte length and byte offset within a record. Each offset is the previous
// column's offset plus its length.
struct Column {
    const char* Name;
    char Type;
    int Length;
    int Offset;
};

// The layout our writer gives FIXES.DB.
constexpr Column kColumns[FixRows::kFields] = {
    {"RawID", pxfLong, 4, 0},     {"GPSNow", pxfTimestamp, 8, 4}, {"Lati", pxfNumber, 8, 12},
    {"Longi", pxfNumber, 8, 20},  {"Alti", pxfNumber, 8, 28},     {"PointType", pxfLong, 4, 36},
    {"LatiSD", pxfNumber, 8, 40}, {"LongiSD", pxfNumber, 8, 48},  {"AltiSD", pxfNumber, 8, 56},
    {"Status", pxfLong, 4, 64},   {"Filled", pxfLogical, 1, 68}};
// The last column's offset plus its length: 68 + 1.
constexpr int kRecordSize = 69;

// One pxlib document, closed and freed when it goes.
class PxDoc {
public:
    PxDoc() {
        PX_boot();
        doc_ = PX_new();
    }
    ~PxDoc() { Close(); }
    // A second call does nothing because doc_ is cleared, so the destructor can run after an
    // explicit Close.
    void Close() {
        if (doc_ != nullptr) {
            PX_close(doc_);
            PX_delete(doc_);
            doc_ = nullptr;
        }
    }
    PxDoc(const PxDoc&) = delete;
    PxDoc& operator=(const PxDoc&) = delete;
    pxdoc_t* Get() const { return doc_; }
    // Gives up ownership without closing, for a document now owned by another, as with Check's
    // index after PX_add_primary_index.
    pxdoc_t* Release() {
        pxdoc_t* doc = doc_;
        doc_ = nullptr;
        return doc;
    }

private:
    pxdoc_t* doc_ = nullptr;
};

// Allocates the array with the document's own allocator and fills it from the first count entries
// of kColumns. A count of 1 gives the RawID field alone, for the index file.
pxfield_t* FieldList(pxdoc_t* doc, int count) {
    auto* fields =
        static_cast<pxfield_t*>(doc->malloc(doc, sizeof(pxfield_t) * count, "benchmark fields"));
    for (int i = 0; i < count; ++i) {
        fields[i].px_fname = PX_strdup(doc, kColumns[i].Name);
        fields[i].px_ftype = kColumns[i].Type;
        fields[i].px_flen = kColumns[i].Length;
        fields[i].px_fdc = 0;
    }
    return fields;
}

void Encode(pxdoc_t* doc, const Fix& x, char* r) {
    PX_put_data_long(doc, r + 0, 4, x.RawID);
    // Stored as (GPSNow + kDay18991230) days times 86,400,000 milliseconds per day. Decode divides
    // and subtracts to get GPSNow back.
    PX_put_data_double(doc, r + 4, 8, (x.GPSNow + kDay18991230) * 86400000.0);
    PX_put_data_double(doc, r + 12, 8, x.Lati);
    PX_put_data_double(doc, r + 20, 8, x.Longi);
    PX_put_data_double(doc, r + 28, 8, x.Alti);
    PX_put_data_long(doc, r + 36, 4, x.PointType);
    PX_put_data_double(doc, r + 40, 8, x.LatiSD);
    PX_put_data_double(doc, r + 48, 8, x.LongiSD);
    PX_put_data_double(doc, r + 56, 8, x.AltiSD);
    PX_put_data_long(doc, r + 64, 4, x.Status);
    PX_put_data_byte(doc, r + 68, 1, x.Filled ? 1 : 0);
}

Fix Decode(pxdoc_t* doc, char* r) {
    Fix x;
    long value = 0;
    double real = 0;
    char flag = 0;
    PX_get_data_long(doc, r + 0, 4, &value);
    x.RawID = static_cast<int>(value);
    PX_get_data_double(doc, r + 4, 8, &real);
    x.GPSNow = real / 86400000.0 - kDay18991230;
    PX_get_data_double(doc, r + 12, 8, &x.Lati);
    PX_get_data_double(doc, r + 20, 8, &x.Longi);
    PX_get_data_double(doc, r + 28, 8, &x.Alti);
    PX_get_data_long(doc, r + 36, 4, &value);
    x.PointType = static_cast<int>(value);
    PX_get_data_double(doc, r + 40, 8, &x.LatiSD);
    PX_get_data_double(doc, r + 48, 8, &x.LongiSD);
    PX_get_data_double(doc, r + 56, 8, &x.AltiSD);
    PX_get_data_long(doc, r + 64, 4, &value);
    x.Status = static_cast<int>(value);
    PX_get_data_byte(doc, r + 68, 1, &flag);
    x.Filled = flag != 0;
    return x;
}

// Replaces the last three characters with .PX, so dir/FIXES.DB gives dir/FIXES.PX. dbPath must be
// at least three characters long.
std::string IndexPath(const std::string& dbPath) {
    return dbPath.substr(0, dbPath.size() - 3) + ".PX";
}

} // namespace

double PxlibSide::Write(int rows) {
    Stopwatch clock;
    PxDoc table;
    pxdoc_t* doc = table.Get();
    if (PX_create_file(doc, FieldList(doc, FixRows::kFields), FixRows::kFields, TablePath().c_str(),
                       pxfFileTypIndexDB) != 0) {
        return -1;
    }
    PX_set_value(doc, "numprimkeys", 1);
    char record[kRecordSize];
    for (int id = 1; id <= rows; ++id) {
        Encode(doc, FixRows::Written(id), record);
        if (PX_put_record(doc, record) < 0) {
            return -1;
        }
    }
    // The index is written only after every record is in, from the table document.
    PxDoc index;
    if (PX_create_file(index.Get(), FieldList(index.Get(), 1), 1, IndexPath(TablePath()).c_str(),
                       pxfFileTypPrimIndex) != 0 ||
        PX_write_primary_index(doc, index.Get()) != 0) {
        return -1;
    }
    index.Close();
    table.Close();
    return clock.Seconds();
}

double PxlibSide::Read(double& checksum) {
    Stopwatch clock;
    PxDoc table;
    pxdoc_t* doc = table.Get();
    if (PX_open_file(doc, TablePath().c_str()) != 0) {
        return -1;
    }
    char record[kRecordSize];
    checksum = 0;
    // Record numbers here run from 0 to n-1 in file order.
    for (int r = 0, n = PX_get_num_records(doc); r < n; ++r) {
        if (PX_get_record(doc, r, record) == nullptr) {
            return -1;
        }
        checksum += FixRows::Checksum(Decode(doc, record));
    }
    table.Close();
    return clock.Seconds();
}

double PxlibSide::UpdateByRecordNumber(const std::vector<int>& order, std::size_t firstRound) {
    PxDoc table;
    pxdoc_t* doc = table.Get();
    if (PX_open_file(doc, TablePath().c_str()) != 0) {
        return -1;
    }
    Stopwatch clock;
    char record[kRecordSize];
    for (std::size_t round = 0; round < order.size(); ++round) {
        // Keys 1..n were written in order, so key k is the zero-based record k-1; id 1 is record
        // 0.
        int recno = order[round] - 1;
        if (PX_get_record(doc, recno, record) == nullptr) {
            return -1;
        }
        // Encode rewrites all 69 bytes of the record just read.
        Encode(doc, FixRows::Updated(order[round], firstRound + round), record);
        if (PX_put_recordn(doc, record, recno) < 0) {
            return -1;
        }
    }
    table.Close();
    return clock.Seconds();
}

bool PxlibSide::Check(const std::string& dbPath, int& rows, double& checksum) {
    PxDoc table, index;
    if (PX_open_file(table.Get(), dbPath.c_str()) != 0 ||
        PX_get_recordsize(table.Get()) != kRecordSize ||
        PX_get_num_fields(table.Get()) != FixRows::kFields ||
        PX_open_file(index.Get(), IndexPath(dbPath).c_str()) != 0 ||
        PX_read_primary_index(index.Get()) != 0 ||
        PX_add_primary_index(table.Get(), index.Get()) != 0) {
        return false;
    }
    index.Release(); // the table's document owns it now
    // pxlib now finds each record through the index.
    char record[kRecordSize];
    rows = PX_get_num_records(table.Get());
    checksum = 0;
    for (int r = 0; r < rows; ++r) {
        if (PX_get_record(table.Get(), r, record) == nullptr) {
            return false;
        }
        Fix fix = Decode(table.Get(), record);
        // Row r must hold key r+1, so a gap, duplicate or misordering reached through the index
        // fails the check.
        if (fix.RawID != r + 1) {
            return false;
        }
        checksum += FixRows::Checksum(fix);
    }
    return true;
}
