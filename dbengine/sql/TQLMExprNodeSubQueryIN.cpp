/*
 * Tests operand [NOT] IN a subquery whose query is opened on the first evaluation and then stays
 * open. Each evaluation reads the operand, and KeysServe decides whether it can be looked up by
 * key. If not, FoundBySearch uses Locate on the dataset. A key lookup builds a hash key table from
 * the first column on first use. When the DenseKeySets shortcut is on, integer keys are offered to
 * a dense integer set first. columnType_, keys_, numbers_ and columnHasNull_ carry these decisions
 * from one evaluation to the next.
 */
#include "dbengine/sql/TQLMExprNodeSubQueryIN.h"

#include "dbengine/access/TQLMQuery.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/sql/TQLMDenseIntegerSet.h"
#include "dbengine/sql/TQLMHashKeyTable.h"
#include "platform/data/TField.h"
#include "platform/data/TVariant.h"

#include <cstring>

namespace {

// The value as the dataset framework's variant, for a search through the
// dataset (which keeps the cursor's buffers valid).
TVariant ToFrameworkValue(const TQLMVariant& value) {
    // An empty framework variant stands for null.
    if (value.IsNull())
        return TVariant();
    switch (value.DataType()) {
    case bftChar:
    case bftString:
    case bftMemo:
        return TVariant(value.GetAsString());
    case bftWideChar:
    case bftWideString:
    case bftWideMemo:
        // Wide text is narrowed through the collation before the search.
        return TVariant(TQLMCollation::Narrow(value.GetAsWideString()));
    case bftSingle:
    case bftFloat:
    case bftExtended:
    case bftCurrency:
        // Every floating kind, currency included, is passed as a double.
        return TVariant(value.GetAsDouble());
    case bftDate:
        return TVariant(value.GetAsDate());
    case bftTime:
        return TVariant(value.GetAsTime());
    case bftDateTime:
        return TVariant(value.GetAsDateTime());
    case bftLogical:
        return TVariant(value.GetAsBoolean());
    case bftBlob:
    case bftBytes:
    case bftVarBytes:
        // Binary kinds are passed as their raw bytes, DataSize long.
        return TVariant(std::string(static_cast<const char*>(value.Data()),
                                    static_cast<size_t>(value.DataSize())));
    default:
        // Any other type is read as a 64-bit integer.
        return TVariant(static_cast<long long>(value.GetAsLargeInt()));
    }
}

// An integer key is one tag byte followed by the eight bytes of the int64 in memory order, nine
// bytes in all; IsIntegerKey checks both the length and the tag.
constexpr size_t kIntegerKeySize = 1 + sizeof(int64_t);

bool IsIntegerKey(const std::string& key) {
    return key.size() == kIntegerKeySize && key[0] == TQLMHashKeyTable::kIntegerKey;
}

int64_t IntegerOfKey(const std::string& key) {
    int64_t number = 0;
    // memcpy because the number starts at offset 1, where a pointer cast would be an unaligned
    // read.
    std::memcpy(&number, key.data() + 1, sizeof number);
    return number;
}

void SetIntegerKey(int64_t number, std::string& key) {
    // assign fills all nine bytes with the tag, and the memcpy then overwrites bytes 1 to 8,
    // leaving the tag in byte 0.
    key.assign(kIntegerKeySize, TQLMHashKeyTable::kIntegerKey);
    std::memcpy(key.data() + 1, &number, sizeof number);
}

} // namespace

TQLMExprNodeSubQueryIN::TQLMExprNodeSubQueryIN(const std::string& text,
                                               const TQLMExpression& statement, bool negated,
                                               std::unique_ptr<TQLMExprNode> operand)
    : TQLMExprNodeSubQuery(text, statement, negated, std::move(operand)) {}

TQLMExprNodeSubQueryIN::~TQLMExprNodeSubQueryIN() = default;

// The search compares texts through the dataset's own text, so only 8-bit
// texts of variable length (VARCHAR and MEMO ones) keep their characters on
// the way.
bool TQLMExprNodeSubQueryIN::KeysServe(const TQLMVariant& value) {
    // -1 means undecided. The column's type is decided once, from the first visible field of the
    // open query.
    if (columnType_ < 0) {
        const TQLMCursor* cursor = Query().Handle();
        const bool fields = cursor != nullptr && cursor->VisibleFieldDefs &&
                            cursor->VisibleFieldDefs->GetCount() > 0;
        // With no cursor or no fields the type is 0, which turns key lookups off.
        const int type =
            fields ? AdvancedToBaseFieldType(cursor->VisibleFieldDefs->GetFieldDef(0)->AdvancedType)
                   : 0;
        // Only strings, memos and types whose keys settle equality with a signed 64-bit integer
        // are kept. Any other type becomes 0.
        columnType_ = type == bftString || type == bftMemo ||
                              TQLMHashKeyTable::KeysDecideEquality(type, bftSignedInt64)
                          ? type
                          : 0;
    }
    if (columnType_ == 0)
        return false;
    // A null operand is always served while keys are on, and is answered by columnHasNull_. Any
    // other operand's type must have keys that decide equality against the column's type.
    return value.IsNull() || TQLMHashKeyTable::KeysDecideEquality(value.DataType(), columnType_);
}

void TQLMExprNodeSubQueryIN::BuildKeys(int columnType) {
    // The table is filled through a local and moved into keys_ only at the end, so an early
    // krNoKey return leaves keys_ null.
    auto keys = std::make_unique<TQLMHashKeyTable>();
    TQLMVariant value;
    // Each key is stored with a default record id, because only presence is asked.
    const TQLMRecordID none;
    const bool denseSets = QLMShortcuts::On(QLMShortcuts::TShortcut::DenseKeySets);
    std::vector<int64_t> numbers;
    for (Query().First(); !Query().Eof(); Query().Next()) {
        // The variant is re-cleared to the column's type whenever it is null or another type,
        // before each read into it.
        if (value.IsNull() || value.DataType() != columnType)
            value.Clear(columnType);
        Query().GetFieldValue(value, 0, false, true);
        // key_ is a reused scratch buffer; AppendKey appends, so it must be emptied first.
        key_.clear();
        switch (TQLMHashKeyTable::AppendKey(value, key_)) {
        case TQLMHashKeyTable::krKeyed:
            // With DenseKeySets on, integer keys are set aside and tried as a dense set after the
            // scan.
            if (denseSets && IsIntegerKey(key_))
                numbers.push_back(IntegerOfKey(key_));
            else
                keys->Add(key_, none);
            break;
        case TQLMHashKeyTable::krNull:
            // A null is not keyed; it is only remembered, for null operands.
            columnHasNull_ = true;
            break;
        case TQLMHashKeyTable::krNoKey:
            // A value with no key ends the build; columnType_ 0 makes every later KeysServe false,
            // so search is used from then on.
            columnType_ = 0;
            return;
        }
    }
    auto dense = std::make_unique<TQLMDenseIntegerSet>();
    // If Build returns false, the gathered integers are re-encoded below as ordinary keys, so none
    // is lost either way.
    if (dense->Build(numbers)) {
        numbers_ = std::move(dense);
    } else {
        for (const int64_t number : numbers) {
            SetIntegerKey(number, key_);
            keys->Add(key_, none);
        }
    }
    keys_ = std::move(keys);
}

bool TQLMExprNodeSubQueryIN::FoundByKey(const TQLMVariant& value) {
    if (!keys_)
        BuildKeys(columnType_);
    // Still null here only after a krNoKey abort.
    if (!keys_)
        return FoundBySearch(value);
    // For example, NULL IN a column holding 1 and NULL gives true, and it gives false if the
    // column has no null.
    if (value.IsNull())
        return columnHasNull_;
    key_.clear();
    TQLMHashKeyTable::AppendKey(value, key_);
    // When the dense set exists, keys_ holds no integer keys, so integer operands are looked up
    // only in the set.
    if (numbers_ && IsIntegerKey(key_))
        return numbers_->Contains(IntegerOfKey(key_));
    // Find gives a negative index for a missing key.
    return keys_->Find(key_) >= 0;
}

bool TQLMExprNodeSubQueryIN::FoundBySearch(const TQLMVariant& value) {
    // An empty result finds nothing without calling Locate.
    return !Query().IsEmpty() &&
           Query().Locate(Query().Fields(0).FieldName(), {ToFrameworkValue(value)});
}

TQLMVariant& TQLMExprNodeSubQueryIN::GetValue() {
    if (ChildCount() == 0)
        throw EQLMException(10850, "Error parsing subquery with IN - no argumnet passed");
    // Unlike the scalar subquery, the query is not freed here: done_ only records that it is open,
    // and later lookups read from it.
    if (!done_) {
        OpenQuery();
        done_ = true;
    }
    // The operand is evaluated on every call, so the answer follows the current outer row while
    // the subquery itself runs once.
    const TQLMVariant& value = Child(0)->GetValue();
    const bool found = KeysServe(value) ? FoundByKey(value) : FoundBySearch(value);
    result_.Clear(bftLogical);
    result_.SetAsBoolean(found != Negated());
    return result_;
}

int TQLMExprNodeSubQueryIN::GetDataType() {
    return aftBoolean;
}
