// The local cursor's rendering of its table as SQL statements: DROP TABLE,
// CREATE TABLE with keys and foreign keys, CREATE INDEX and one INSERT per
// row, in the engine's dialect so that running the script rebuilds the
// table.
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMCompression.h"
#include "dbengine/base/QLMDateTime.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/QLMTextEncoding.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/storage/TQLMLocalBLOBStream.h"
#include "dbengine/storage/TQLMTableData.h"

#include <cstring>
#include <limits>

namespace {

// Ends every statement and every line inside a column, index or VALUES list.
const char* const kCrLf = "\r\n";

// With bracketNames, Orders becomes [Orders]; without it the name is written as stored.
std::string Name(const std::string& name, bool bracketNames) {
    return bracketNames ? "[" + name + "]" : name;
}

// Doubles each single quote inside the text and wraps the result in quotes, so O'Brien becomes
// 'O''Brien'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted + "'";
}

// Memo and wide memo values count as text here, so they are quoted like strings.
bool IsStringValueType(int type) {
    return IsStringBaseFieldType(type) || type == bftMemo || type == bftWideMemo;
}

bool IsDateTimeValueType(int type) {
    return type == bftDate || type == bftTime || type == bftDateTime;
}

// M/D/YYYY H:N:S:Z with every number without leading zeros; the time of a
// time value lies on the first day of the system's date-times, which the
// parser reads back as a time.
std::string DateTimeValueText(const TQLMVariant& value) {
    // A date keeps time 0 and a time keeps day kDateDelta, so all three kinds go through the same
    // formatting below.
    TQLMNativeDateTime stamp{kDateDelta, 0};
    if (value.DataType() == bftDate)
        stamp.Date = value.GetAsNativeDate();
    else if (value.DataType() == bftTime)
        stamp.Time = value.GetAsNativeTime();
    else
        stamp = value.GetAsNativeDateTime();
    int year = 0;
    int month = 0;
    int day = 0;
    // A day number that DayNumberToDate cannot convert is written as NULL instead of a date.
    if (!DayNumberToDate(stamp.Date, year, month, day))
        return "NULL";
    // Negative times are written as midnight. The time counts milliseconds, so 45296789 gives hour
    // 12, minute 754 % 60 = 34, second 45296 % 60 = 56 and 789, which is 12:34:56:789.
    const int32_t time = stamp.Time < 0 ? 0 : stamp.Time;
    const std::string text = std::to_string(month) + "/" + std::to_string(day) + "/" +
                             std::to_string(year) + " " + std::to_string(time / 3600000) + ":" +
                             std::to_string(time / 60000 % 60) + ":" +
                             std::to_string(time / 1000 % 60) + ":" + std::to_string(time % 1000);
    // The pattern in the second argument lists the fields in the order the text above writes them.
    return "TODATE('" + text + "','M/D/YYYY H24:N:S:Z')";
}

// A value as the parser reads it back: text quoted, dates through TODATE,
// numbers with '.' (the engine's fixed number format), anything else as
// its text.
std::string ValueText(const TQLMVariant& value) {
    // Null is checked first, so a null of any type becomes NULL without being formatted.
    if (value.IsNull())
        return "NULL";
    if (IsDateTimeValueType(value.DataType()))
        return DateTimeValueText(value);
    if (IsStringValueType(value.DataType()))
        return Quoted(value.GetAsString());
    // Everything else, numbers included, goes in unquoted as the variant's own text.
    return value.GetAsString();
}

const char* ActionText(uint8_t action) {
    switch (action) {
    case raCascade:
        return "CASCADE";
    case raSetNull:
        return "SET NULL";
    case raSetDefault:
        return "SET DEFAULT";
    case raNoAction:
        return "NO ACTION";
    default:
        return nullptr; // restrict: the parser reads a missing ON clause as it
    }
}

// Appends the sort options after the name, e.g. [Name] DESC NOCASE. An ascending, case-sensitive
// column is just its name.
std::string IndexColumnText(const TQLMIndexColumn& column, bool bracketNames) {
    std::string text = Name(column.FieldName, bracketNames);
    if (column.Descending)
        text += " DESC";
    if (column.CaseInsensitive)
        text += " NOCASE";
    return text;
}

// Relies on the autoincrement types forming one unbroken run of the advanced type enumeration,
// from aftAutoInc to aftAutoIncCardinal.
bool IsAutoincType(int advancedType) {
    return advancedType >= aftAutoInc && advancedType <= aftAutoIncCardinal;
}

// Only these types get a size in brackets after the type name. The character types are taken as
// one unbroken run from aftChar to aftWideString.
bool HasSizeInType(int advancedType) {
    return (advancedType >= aftChar && advancedType <= aftWideString) || advancedType == aftBytes ||
           advancedType == aftVarBytes;
}

// Restores the cursor's position and record buffer and frees the scratch
// buffer when the rows have been read, also after an error.
class TRowReadScope {
public:
    // Members initialize in declaration order, so the cursor's position and buffer are saved
    // before the scratch buffer is allocated and put in their place. The cursor then starts before
    // the first row.
    explicit TRowReadScope(TQLMCursor& cursor)
        : cursor_(cursor), position_(cursor.SavePositionRecord()), buffer_(cursor.RecordBuffer),
          scratch_(cursor.RecordBufferSize, true) {
        cursor_.RecordBuffer = scratch_.Get();
        cursor_.InitRecordBuffer(scratch_.Get(), false);
        cursor_.SetToBegin();
    }
    // Puts the caller's buffer back before restoring the position, so RestorePositionRecord runs
    // with the cursor's own buffer in place. scratch_ is freed after this body by its own
    // destructor.
    ~TRowReadScope() {
        cursor_.RecordBuffer = buffer_;
        cursor_.RestorePositionRecord(position_);
    }
    // Copying is forbidden because each copy would restore the same cursor again.
    TRowReadScope(const TRowReadScope&) = delete;
    TRowReadScope& operator=(const TRowReadScope&) = delete;

private:
    TQLMCursor& cursor_;
    TQLMCursorPosition position_;
    void* buffer_;
    TQLMMemoryBlock scratch_;
};

} // namespace

// The three definition lists are checked before script is cleared, so a throw leaves the caller's
// string as it was. Statements come out as DROP, CREATE TABLE, CREATE INDEX, then INSERT.
// includeDrop has effect only together with includeCreate.
void TQLMLocalCursor::GetSQLScript(bool includeCreate, bool includeDrop, bool includeIndexes,
                                   bool dropIndexesFirst, bool includeData, bool includeBLOBValues,
                                   bool bracketNames, std::string& script) {
    OpenedTable();
    if (!FieldDefs || !IndexDefs || !ConstraintDefs)
        throw EQLMException(11658, "Nil pointer occured");
    // For an in-memory table the MEMORY prefix goes into every statement's table name, e.g. MEMORY
    // [Orders].
    const std::string tableName = (InMemory ? "MEMORY " : "") + Name(TableName, bracketNames);
    script.clear();
    if (includeCreate) {
        if (includeDrop)
            script += "DROP TABLE " + tableName + " CASCADE;" + kCrLf;
        AppendCreateStatement(script, tableName, bracketNames);
    }
    if (includeIndexes)
        AppendIndexStatements(script, tableName, dropIndexesFirst, bracketNames);
    if (includeData)
        AppendInsertStatements(script, tableName, includeBLOBValues, bracketNames);
}

void TQLMLocalCursor::AppendCreateStatement(std::string& script, const std::string& tableName,
                                            bool bracketNames) const {
    // Columns are joined by a comma and CR LF, each on its own tab-indented line, with no comma
    // after the last one.
    script += "CREATE TABLE " + tableName + " (" + kCrLf;
    for (int32_t i = 0; i < FieldDefs->GetCount(); ++i) {
        if (i > 0)
            script += std::string(",") + kCrLf;
        script += "\t";
        AppendColumnDefinition(script, *FieldDefs->GetFieldDef(i), bracketNames);
    }
    // Primary indexes are written here as table constraints, which is why AppendIndexStatements
    // skips them. Each constraint clause brings its own leading comma, so it follows the last
    // column directly.
    for (int32_t i = 0; i < IndexDefs->GetCount(); ++i) {
        const TQLMIndexDef& index = *IndexDefs->GetIndexDef(i);
        if (!index.Primary)
            continue;
        script += std::string(",") + kCrLf + "PRIMARY KEY " + Name(index.Name, bracketNames) + " (";
        for (int32_t c = 0; c < index.GetColumnCount(); ++c)
            script += (c > 0 ? ", " : "") + IndexColumnText(index.GetColumn(c), bracketNames);
        script += ")";
    }
    for (int32_t i = 0; i < ConstraintDefs->GetCount(); ++i) {
        const TQLMConstraintDef& definition = *ConstraintDefs->GetConstraintDef(i);
        if (definition.ConstraintType() != ctForeignKey)
            continue;
        // The cast relies on ConstraintType having reported ctForeignKey. Refs[0] supplies the
        // name written after REFERENCES.
        const auto& key = static_cast<const TQLMConstraintDefForeignKey&>(definition);
        script += std::string(",") + kCrLf + "FOREIGN KEY " + Name(key.Name, bracketNames) + " (";
        for (size_t c = 0; c < key.Columns.size(); ++c)
            script += (c > 0 ? ", " : "") + Name(key.Columns[c].Name, bracketNames);
        script += ") REFERENCES " + Name(key.Refs[0].Name, bracketNames) + " ";
        // Any match option other than full or partial writes no MATCH clause.
        if (key.MatchOption == moFull)
            script += "MATCH FULL ";
        else if (key.MatchOption == moPartial)
            script += "MATCH PARTIAL ";
        // When ActionText gives null, no ON DELETE or ON UPDATE clause is written at all.
        if (const char* action = ActionText(key.OnDeleteAction))
            script += std::string("ON DELETE ") + action + " ";
        if (const char* action = ActionText(key.OnUpdateAction))
            script += std::string("ON UPDATE ") + action + " ";
    }
    // Closes the list on its own line, giving e.g. CREATE TABLE [T] (, then tab [ID] followed by
    // its type, then ); each on a separate line.
    script += std::string(kCrLf) + ");" + kCrLf;
}

// Clauses come in this order: name, type or AUTOINC block, BLOB settings, DEFAULT, then NOT NULL
// and MINVALUE/MAXVALUE taken from the constraint list.
void TQLMLocalCursor::AppendColumnDefinition(std::string& script, const TQLMFieldDef& field,
                                             bool bracketNames) const {
    script += Name(field.Name, bracketNames) + " ";
    const std::string typeName = AdvancedFieldTypeToName(field.AdvancedType);
    // A minimum of 0 is written as NOMINVALUE and the largest int64 as NOMAXVALUE. So initial
    // value 1, increment 1, no bounds and no cycling gives AUTOINC (<type> INITIALVALUE 1
    // INCREMENT 1 NOMINVALUE NOMAXVALUE NOCYCLED).
    if (IsAutoincType(field.AdvancedType)) {
        script += "AUTOINC (" + typeName + " INITIALVALUE " +
                  std::to_string(field.AutoincInitialValue) + " INCREMENT " +
                  std::to_string(field.AutoincIncrement);
        script += field.AutoincMinValue != 0 ? " MINVALUE " + std::to_string(field.AutoincMinValue)
                                             : std::string(" NOMINVALUE");
        script += field.AutoincMaxValue != std::numeric_limits<int64_t>::max()
                      ? " MAXVALUE " + std::to_string(field.AutoincMaxValue)
                      : std::string(" NOMAXVALUE");
        script += field.AutoincCycled ? " CYCLED)" : " NOCYCLED)";
    } else {
        script += typeName;
        // A size type with Size 20 gets (20) after its type name. Other types carry no size.
        if (HasSizeInType(field.AdvancedType))
            script += " (" + std::to_string(field.Size) + ")";
    }
    if (IsBLOBAdvancedFieldType(field.AdvancedType))
        script += " BLOBBLOCKSIZE " + std::to_string(field.BLOBBlockSize) +
                  " BLOBCOMPRESSIONALGORITHM " +
                  CompressionAlgorithmToStr(field.BLOBCompressionAlgorithm) +
                  " BLOBCOMPRESSIONMODE " + std::to_string(field.BLOBCompressionMode);
    if (!field.DefaultValue.IsNull())
        script += " DEFAULT " + ValueText(field.DefaultValue);
    // Constraints are matched to this column with letter case ignored, since both names are
    // upper-cased. For NOT NULL and CHECK constraints, Refs[2] carries the column name.
    const std::string column = TQLMCollation::UpperCase(field.Name);
    for (int32_t i = 0; i < ConstraintDefs->GetCount(); ++i) {
        const TQLMConstraintDef& definition = *ConstraintDefs->GetConstraintDef(i);
        if (definition.ConstraintType() == ctNotNull) {
            const auto& notNull = static_cast<const TQLMConstraintDefNotNull&>(definition);
            if (TQLMCollation::UpperCase(notNull.Refs[2].Name) == column)
                script += " NOT NULL";
        } else if (definition.ConstraintType() == ctCheck) {
            const auto& check = static_cast<const TQLMConstraintDefCheck&>(definition);
            if (TQLMCollation::UpperCase(check.Refs[2].Name) != column)
                continue;
            // A CHECK constraint supplies the column's range. A null bound is left out, so only
            // MAXVALUE 100 appears when just the maximum is set to 100.
            if (!check.MinValue.IsNull())
                script += " MINVALUE " + ValueText(check.MinValue);
            if (!check.MaxValue.IsNull())
                script += " MAXVALUE " + ValueText(check.MaxValue);
        }
    }
}

// Only non-primary indexes are written, because primary keys already sit in CREATE TABLE. Indexes
// are written even when includeCreate is false. With dropIndexesFirst, each CREATE INDEX is
// preceded by DROP INDEX IF EXISTS table.index for the same name.
void TQLMLocalCursor::AppendIndexStatements(std::string& script, const std::string& tableName,
                                            bool dropIndexesFirst, bool bracketNames) const {
    for (int32_t i = 0; i < IndexDefs->GetCount(); ++i) {
        const TQLMIndexDef& index = *IndexDefs->GetIndexDef(i);
        if (index.Primary)
            continue;
        const std::string indexName = Name(index.Name, bracketNames);
        if (dropIndexesFirst)
            script += "DROP INDEX IF EXISTS " + tableName + "." + indexName + ";" + kCrLf;
        // Index columns go one per tab-indented line, joined by a comma and CR LF, as in CREATE
        // TABLE.
        script += std::string("CREATE ") + (index.Unique ? "UNIQUE " : "") + "INDEX " + indexName +
                  " ON " + tableName + " (" + kCrLf;
        for (int32_t c = 0; c < index.GetColumnCount(); ++c) {
            if (c > 0)
                script += std::string(",") + kCrLf;
            script += "\t" + IndexColumnText(index.GetColumn(c), bracketNames);
        }
        script += std::string(kCrLf) + ");" + kCrLf;
    }
}

void TQLMLocalCursor::AppendInsertStatements(std::string& script, const std::string& tableName,
                                             bool includeBLOBValues, bool bracketNames) {
    // Open BLOB streams are closed before the cursor starts moving over the rows.
    CloseBlobs(false);
    // Until this method returns, the cursor reads into a scratch buffer starting from the first
    // row. Its position and buffer come back when the scope ends, also when a statement throws.
    TRowReadScope scope(*this);
    // One INSERT per row, in the cursor's order. The walk stops at the first result other than
    // grrOK.
    while (GetRecord(grmNext) == grrOK)
        AppendInsertStatement(script, tableName, includeBLOBValues, bracketNames);
}

void TQLMLocalCursor::AppendInsertStatement(std::string& script, const std::string& tableName,
                                            bool includeBLOBValues, bool bracketNames) {
    // With includeBLOBValues false, BLOB columns are dropped and leftOut forces an explicit column
    // list, since the VALUES list no longer covers every column. With all columns present the list
    // is omitted and values follow field order.
    std::vector<int32_t> columns;
    bool leftOut = false;
    for (int32_t i = 0; i < FieldDefs->GetCount(); ++i) {
        if (!includeBLOBValues && IsBLOBBaseFieldType(FieldDefs->GetFieldDef(i)->DataType))
            leftOut = true;
        else
            columns.push_back(i);
    }
    script += "INSERT INTO " + tableName + " ";
    if (leftOut) {
        script += "(";
        for (size_t c = 0; c < columns.size(); ++c)
            script +=
                (c > 0 ? ", " : "") + Name(FieldDefs->GetFieldDef(columns[c])->Name, bracketNames);
        script += ") ";
    }
    script += std::string("VALUES (") + kCrLf;
    for (size_t c = 0; c < columns.size(); ++c) {
        if (c > 0)
            script += std::string(",") + kCrLf;
        script += "\t";
        const int32_t tableNo = columns[c];
        // RecordBuffer is the scope's scratch buffer holding the current row. A set null bit
        // writes NULL without reading the value.
        if (IsNullBitSet(RecordBuffer, tableNo)) {
            script += "NULL";
        } else if (IsBLOBBaseFieldType(FieldDefs->GetFieldDef(tableNo)->DataType)) {
            // BLOB values are read from the table's BLOB stream instead of through GetFieldValue.
            script += BlobValueText(tableNo);
        } else {
            TQLMVariant value;
            GetFieldValue(value, tableNo, true, false);
            script += ValueText(value);
        }
    }
    script += std::string(kCrLf) + ");" + kCrLf;
}

// An empty BLOB is written as NULL, so it reads back as null rather than as zero bytes.
std::string TQLMLocalCursor::BlobValueText(int32_t tableFieldNo) {
    std::unique_ptr<TQLMLocalBLOBStream> stream =
        OpenedTable().OpenBLOBStream(*this, bomRead, tableFieldNo);
    const int64_t size = stream->GetSize();
    if (size <= 0)
        return "NULL";
    // Sizes above the int32 range are rejected because the buffer and the read below take an int32
    // length.
    if (size > std::numeric_limits<int32_t>::max())
        throw EQLMException::CreateFmt(11659, "BLOB value too large to write, size = %d", {size});
    TQLMMemoryBlock bytes(static_cast<int32_t>(size));
    // Reads the whole value from position 0 in one exact read. The bytes are encoded with
    // EncodeMIME64 inside a TOBLOB call tagged MIME64.
    stream->SetPosition(0);
    ReadBufferExact(bytes.Get(), static_cast<int32_t>(size), *stream, 11660);
    return "TOBLOB ('" + EncodeMIME64(bytes.Get(), static_cast<int32_t>(size)) + "',MIME64)";
}
