#pragma once

#include "dbengine/base/TQLMIntegerArray.h"
#include "dbengine/sql/TQLMAO.h"

#include <memory>
#include <string>
#include <vector>

class TQLMTable;

// UNION, INTERSECT and EXCEPT, each with or without ALL and CORRESPONDING.
//
// Both inputs are executed at construction and read through their result
// tables. Columns pair by position, by equal names (CORRESPONDING) or by a
// CORRESPONDING BY list; pairs without a common type are dropped, and so are
// pairs of a BLOB or byte-string type for INTERSECT and EXCEPT. A UNION
// without ALL refuses such a pair (10336): its duplicate removal compares
// every column through an index, which cannot hold them.
//
// UNION lists all left rows, then all right rows. INTERSECT and EXCEPT read
// a scan input and look each row up in the probe input, whose result table
// is sorted over all its columns; NULLs match NULLs there.
class TQLMAOUnion : public TQLMAO {
public:
    enum TOperation : uint8_t { uoUnion = 0, uoIntersect = 1, uoExcept = 2 };

    // The distinct flag is set unless ALL was written. 10337-10339 for
    // lists that give no column pair.
    TQLMAOUnion(std::unique_ptr<TQLMAO> left, std::unique_ptr<TQLMAO> right, TOperation operation,
                bool corresponding, bool distinct, const TQLMFields* correspondingBy);

    void DoFirst() override;
    void DoNext() override;
    bool DoEof() override;

private:
    struct TField {
        std::string Name;
        int Type;
        int32_t Size;
        uint8_t BlobAlgorithm;
        uint8_t BlobMode;
        int32_t BlobBlockSize;
        int32_t TableFieldNo;
        std::string TableName;
        std::string TableAlias;
    };
    static std::vector<TField> VisibleFields(TQLMAO& input);
    static int32_t FindByName(const std::vector<TField>& fields, const std::string& name);
    void PairColumns(bool corresponding, bool distinct, const TQLMFields* correspondingBy);
    void AddPair(const TField& left, const TField& right);
    // Binds the columns to one input's result table.
    void BindColumnsTo(TQLMAO& input, const TQLMIntegerArray& fieldNumbers);
    bool ScanRowQualifies();
    void SkipToQualifyingRow();

    TOperation operation_;
    TQLMIntegerArray leftFieldNumbers_;
    TQLMIntegerArray rightFieldNumbers_;
    bool readingLeft_ = true;
    TQLMAO* probe_ = nullptr;
    TQLMAO* scan_ = nullptr;
    bool probeFullyPaired_ = false;
};
