/*
 * Runs SQL text through an engine SQL processor and shows the last statement's result cursor as
 * the dataset's rows. A text change goes SetSQLText, SetSQL, QueryChanged, which unprepares and
 * rebuilds the parameter list. A run goes Execute, SetPrepared(true), SetParamsFromDataSource,
 * RunProcessor, FillProcessorParams, copying each parameter into the processor's own list before
 * the processor runs. CreateHandle reuses the previous run's cursor while the parameter values
 * equal those saved in reusedCursorParams_. Releasing the last use flag in SetDBFlag unprepares
 * the query and frees the processor.
 */
#include "dbengine/access/TQLMQuery.h"

#include "dbengine/access/TQLMQueryDataLink.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMSQLProcessorRegistry.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMOleVariant.h"
#include "dbengine/base/TQLMSQLProcessor.h"
#include "platform/data/EDatabaseError.h"
#include "platform/data/TDataSource.h"
#include "platform/data/TField.h"
#include "platform/rtl/StrUtils.h"

#include <cctype>
#include <limits>

namespace {

// The engine's form of a framework value of the given type.
TQLMOleVariant ToOleVariant(const TVariant& value, TFieldType type) {
    using V = TQLMOleVariant;
    switch (value.GetKind()) {
    case TVariant::Kind::Boolean:
        return {V::varBoolean, value.AsBoolean()};
    case TVariant::Kind::Integer: {
        const int64_t v = value.AsInt64();
        // Integers that fit 32 bits become varInteger, others varInt64: 42 gives varInteger,
        // 3000000000 gives varInt64.
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
            return {V::varInteger, v};
        return {V::varInt64, v};
    }
    case TVariant::Kind::Float:
        // A float takes the date or currency kind from the parameter's field type; with any other
        // type it stays a double.
        if (type == ftDate || type == ftTime || type == ftDateTime)
            return {V::varDate, value.AsFloat()};
        if (type == ftCurrency)
            return {V::varCurrency, value.AsFloat()};
        return {V::varDouble, value.AsFloat()};
    case TVariant::Kind::String:
        return {V::varString, value.AsString()};
    // Null and any other kind give the engine's null.
    default:
        return V::Null();
    }
}

// The kinds ToOleVariant gives for numbers and texts, which SetAsVariant
// stores through SetTypedValue: that drops the value's block itself before
// any step that could fail, unless the new value fits it.
bool StoredThroughTypedValue(const TQLMOleVariant& value) {
    using V = TQLMOleVariant;
    switch (value.Kind()) {
    case V::varString:
    case V::varBoolean:
    case V::varInteger:
    case V::varInt64:
    case V::varDouble:
    case V::varCurrency:
    case V::varDate:
        return true;
    default:
        return false;
    }
}

// Stores an integer or a text into `value` of the parameter's base type as
// SetAsVariant stores ToOleVariant's form of it (see FillProcessorParams),
// without building that form and its copy of a text first; false for the
// other kinds.
bool StorePlainValue(const TVariant& given, int base, TQLMVariant& value) {
    const TVariant::Kind kind = given.GetKind();
    // Booleans, floats and nulls return false here and take the general path in
    // FillProcessorParams.
    if (kind != TVariant::Kind::Integer && kind != TVariant::Kind::String)
        return false;
    // The current block is kept only when the value is non-null and already of the base type;
    // otherwise it is cleared to that type first.
    if (value.IsNull() || value.DataType() != base)
        value.Clear(base);
    if (kind == TVariant::Kind::String) {
        value.SetAsString(given.AsString());
        return true;
    }
    const int64_t v = given.AsInt64();
    // The same 32-bit split as ToOleVariant: 42 goes through SetAsInteger, 5000000000 through
    // SetAsLargeInt.
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        value.SetAsInteger(static_cast<int32_t>(v));
    else
        value.SetAsLargeInt(v);
    return true;
}

} // namespace

TQLMQuery::TQLMQuery(TComponent* owner)
    : TQLMDataSet(owner), dataLink_(std::make_unique<TQLMQueryDataLink>(*this)) {}

TQLMQuery::~TQLMQuery() {
    // Disconnect closes and unprepares; an exception escaping a destructor would end the program,
    // so any failure is swallowed.
    try {
        Disconnect();
    } catch (...) {
        // The query goes regardless; the processor goes with it.
    }
}

// ---------------------------------------------------------------- text

void TQLMQuery::SetSQL(const std::vector<std::string>& lines) {
    // Equal lines do nothing, so setting the same text keeps the processor, the reusable result
    // and the parameter values.
    if (lines == sql_)
        return;
    Disconnect();
    sql_ = lines;
    QueryChanged();
}

void TQLMQuery::SetSQLText(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at CR, LF or CR LF: "a\r\nb\nc" gives a, b, c. A trailing break adds no empty line,
    // "a\n\nb" keeps an empty middle line, and empty text gives no lines.
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        // Only a CR directly followed by LF counts as one break; "\n\r" counts as two.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    SetSQL(lines);
}

std::string TQLMQuery::SQLText() const {
    size_t size = 0;
    // Every line, the last included, gets CR LF, so three lines of 10 characters reserve 36.
    for (const std::string& line : sql_)
        size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const std::string& line : sql_)
        text.append(line).append("\r\n");
    return text;
}

void TQLMQuery::QueryChanged() {
    Disconnect();
    text_ = SQLText();
    // With ParamCheck off the old list stays as it is, even when the text names other parameters.
    if (paramCheck_) {
        TQLMQueryParams fresh;
        // A parameter starts with ':': a text without one has none.
        if (text_.find(':') != std::string::npos)
            for (const std::string& name : TQLMQueryParams::ParseNames(text_))
                fresh.Add(name);
        // Values carry over by name: an old :id keeps its value when the new text still uses :id,
        // new names start empty, and names no longer used are lost.
        fresh.AssignValues(params_);
        params_.Clear();
        // params_ is refilled in the order the names first appear in the new text.
        for (int i = 0; i < fresh.Count(); ++i)
            params_.Add(fresh.Items(i).Name()).AssignValue(fresh.Items(i));
    }
}

// ---------------------------------------------------------------- preparing

void TQLMQuery::Prepare() {
    const bool held = DBFlag(dbfPrepared);
    // The flag is raised before preparing so that the flag and the prepared state are set
    // together.
    SetDBFlag(dbfPrepared, true);
    try {
        SetPrepared(true);
    } catch (...) {
        // Only a flag this call raised is dropped again; when no other flag is held, SetDBFlag
        // also unprepares.
        if (!held)
            SetDBFlag(dbfPrepared, false);
        throw;
    }
}

void TQLMQuery::UnPrepare() {
    // Unpreparing first means the SetDBFlag below finds prepared_ false, and its own
    // SetPrepared(false) returns at once.
    SetPrepared(false);
    SetDBFlag(dbfPrepared, false);
}

void TQLMQuery::SetPrepared(bool value) {
    if (Handle() != nullptr) {
        // An open dataset may be closed in order to unprepare, but preparing while a handle is
        // open raises 30141.
        if (value)
            throw EQLMException(30141, "Cannot perform this operation on an open dataset");
        Close();
    }
    if (value == prepared_)
        return;
    if (value) {
        // A new preparation starts the count at -1 and marks it as worth keeping until a run
        // returns a cursor.
        rowsAffected_ = -1;
        rowsAffectedValid_ = true;
        // The text carries the lines' breaks; they are no statement.
        if (Trim(text_).size() < 2)
            throw EQLMException(30142, "No SQL statement available");
        CreateProcessor(text_);
    } else {
        // The processor's count is saved before it goes, only when the last run gave no result set
        // or no run followed preparing.
        if (rowsAffectedValid_)
            rowsAffected_ = RowsAffected();
        FreeProcessor();
        // The reused cursor came from this processor's Execute, so it is dropped together with the
        // processor.
        SetReusedCursor(nullptr);
    }
    prepared_ = value;
}

void TQLMQuery::CreateProcessor(const std::string& text) {
    // The processor is set up fully before it is stored, so a throw in SetSQLText leaves
    // processor_ untouched and the local unique_ptr frees the new one.
    std::unique_ptr<TQLMSQLProcessor> processor = CreateSQLProcessor(this);
    processor->RequestLive = requestLive_;
    processor->InMemory = InMemory();
    processor->SetSQLText(text);
    processor_ = std::move(processor);
}

void TQLMQuery::FreeProcessor() noexcept {
    processor_.reset();
}

int32_t TQLMQuery::RowsAffected() const {
    // Unprepared, the saved count is returned: -1 before any run.
    if (!prepared_ || !processor_)
        return rowsAffected_;
    const int64_t rows = processor_->RowsAffected;
    // The processor's 64-bit count must fit int32_t: 3000000000 raises "Range check error" rather
    // than wrapping.
    if (rows > std::numeric_limits<int32_t>::max() || rows < std::numeric_limits<int32_t>::min())
        throw Exception("Range check error");
    return static_cast<int32_t>(rows);
}

// ---------------------------------------------------------------- running

void TQLMQuery::ExecSQL() {
    CheckInactive();
    // The execute flag is held only for the run; releasing it on success or failure unprepares the
    // query when no other flag is held.
    SetDBFlag(dbfExecute, true);
    try {
        Execute(false);
    } catch (...) {
        SetDBFlag(dbfExecute, false);
        throw;
    }
    SetDBFlag(dbfExecute, false);
}

TQLMCursor* TQLMQuery::Execute(bool resultWanted) {
    // Only the line list is checked here: a list of blank lines passes and then fails in
    // SetPrepared with 30142.
    if (sql_.empty())
        throw EQLMException(20034, "No SQL statement available");
    TQLMBaseDatabase* database = Database();
    if (database != nullptr && database->BeforeExecuteSQL) {
        bool abort = false;
        database->BeforeExecuteSQL(this, abort);
        // A handler that sets abort stops the run before preparing, through DatabaseError.
        if (abort)
            DatabaseError("Execute SQL script is blocked by database event", this);
    }
    SetPrepared(true);
    // Master values are read at each run, so unbound parameters follow the master's current row.
    if (DataSource() != nullptr)
        SetParamsFromDataSource();
    TQLMCursor* cursor = RunProcessor(resultWanted);
    if (database != nullptr && database->AfterExecuteSQL)
        database->AfterExecuteSQL(this);
    // An ExecSQL run, or an Open whose statement gave no cursor, keeps the count worth saving at
    // unpreparing; an Open that got a cursor does not.
    rowsAffectedValid_ = cursor == nullptr;
    return cursor;
}

void TQLMQuery::FillProcessorParams() {
    if (params_.Count() == 0)
        return;
    TQLMSQLParams& target = processor_->Params;
    // A run after a run keeps the list and renews each value from null.
    const bool renew = target.GetCount() == params_.Count();
    if (!renew)
        target.Clear();
    for (int i = 0; i < params_.Count(); ++i) {
        const TQLMQueryParam& param = params_.Items(i);
        TQLMSQLParam& value = renew ? target.GetItem(i) : target.Add();
        if (value.Name() != param.Name())
            value.SetName(param.Name());
        const TQLMVariant* engineValue = param.EngineValue();
        // An engine value goes in as it is; a null framework value leaves the item cleared with
        // type 0.
        if (engineValue != nullptr || param.IsNull()) {
            value.Clear(0);
            if (engineValue != nullptr)
                value.TQLMVariant::Assign(*engineValue, true);
            continue; // else a null of no type
        }
        // base is the engine type of the parameter's framework type, reached through the advanced
        // field type.
        const int base = AdvancedToBaseFieldType(
            VCLToAdvancedFieldType(static_cast<TQLMVCLFieldType>(param.DataType())));
        if (param.DataType() == ftBlob || param.DataType() == ftGraphic) {
            // Blob and graphic values go in as the bytes of their string form.
            value.Clear(base);
            const std::string bytes = param.Value().AsString();
            value.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), 18, true);
            continue;
        }
        // A number or text of the type the run before gave goes into the
        // block that value kept when it has the same size; anything else
        // replaces the block as it replaces a null's.
        if (QLMShortcuts::On(QLMShortcuts::TShortcut::PlainParams) &&
            StorePlainValue(param.Value(), base, value))
            continue;
        const TQLMOleVariant engineForm = ToOleVariant(param.Value(), param.DataType());
        // The block is kept only for a kind SetTypedValue stores, a non-null value and the same
        // base type: an integer parameter run twice reuses its block, while a value that was null
        // is cleared first.
        if (!StoredThroughTypedValue(engineForm) || value.IsNull() || value.DataType() != base)
            value.Clear(base);
        value.SetAsVariant(engineForm);
    }
}

TQLMCursor* TQLMQuery::RunProcessor(bool resultWanted) {
    // Parameters are filled for both kinds of run.
    FillProcessorParams();
    if (!resultWanted) {
        processor_->ExecSQL();
        return nullptr;
    }
    TQLMCursor* cursor = processor_->Execute();
    // When Execute gives no cursor, the reused cursor, the saved values and resultReadOnly_ stay
    // as they were.
    if (cursor != nullptr) {
        cursor->KeepVisibleFields = true;
        SetReusedCursor(cursor);
        // The values the cursor was made with are saved so that CreateHandle can tell whether a
        // later open may reuse it.
        reusedCursorParams_.Assign(params_);
        resultReadOnly_ = processor_->ReadOnlyResult;
    }
    return cursor;
}

// ---------------------------------------------------------------- master

TDataSource* TQLMQuery::DataSource() const noexcept {
    return dataLink_->DataSource();
}

void TQLMQuery::SetDataSource(TDataSource* source) {
    // A source whose dataset is this query or follows it would make a loop of refreshes, so it is
    // refused before linking.
    if (source != nullptr && source->IsLinkedTo(this))
        DatabaseError("Circular datalinks are not allowed", this);
    dataLink_->SetDataSource(source);
}

void TQLMQuery::SetParamsFromDataSource() {
    TDataSet* master = dataLink_->DataSet();
    if (master == nullptr)
        return;
    for (int i = 0; i < params_.Count(); ++i) {
        TQLMQueryParam& param = params_.Items(i);
        // Parameters the application set itself (bound) keep their values; the rest take the
        // master field of the same name.
        if (param.Bound())
            continue;
        const TField& field = master->FieldByName(param.Name());
        param.SetDataType(field.DataType());
        param.SetValue(field.Value());
        // SetValue marks the parameter bound; clearing the mark lets the next run read the master
        // again instead of treating the copy as the application's value.
        param.SetBound(false); // the next run reads the master again
    }
}

void TQLMQuery::GetDetailLinkFields(std::vector<TField*>& masterFields,
                                    std::vector<TField*>& detailFields) {
    masterFields.clear();
    detailFields.clear();
    TDataSet* master = dataLink_->DataSet();
    if (master == nullptr)
        return;
    for (int i = 0; i < params_.Count(); ++i) {
        // A parameter with no master field of its name adds nothing, and a master field with no
        // same-named field here goes only into masterFields, so the two lists can differ in
        // length.
        TField* masterField = master->FindField(params_.Items(i).Name());
        if (masterField == nullptr)
            continue;
        masterFields.push_back(masterField);
        if (TField* detailField = FindField(params_.Items(i).Name()))
            detailFields.push_back(detailField);
    }
}

void TQLMQuery::RefreshParams() {
    DisableControls();
    // Controls are enabled again on both paths, so a failed reopen does not leave them disabled.
    try {
        const TDataSet* master = dataLink_->DataSet();
        if (master != nullptr && master->Active() && master->State() != dsSetKey) {
            Close();
            // A prepared query keeps its result across closing; the master's
            // new row needs a new run.
            SetReusedCursor(nullptr);
            Open();
        }
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

// ---------------------------------------------------------------- dataset

TQLMCursor* TQLMQuery::CreateHandle() {
    // Cleared first, so a reused cursor or a failing run reports no freshly loaded field
    // definitions.
    freshHandle_ = false;
    // Reuse needs every parameter, in order, equal to the values the cursor was made with: after
    // :id changes from 1 to 2 the text runs again.
    if (ReusedCursor() != nullptr && params_.SameValues(reusedCursorParams_))
        return ReusedCursor();
    // The reused cursor's rows answer other parameter values: they need a new run.
    SetReusedCursor(nullptr);
    TQLMCursor* cursor = Execute(true);
    // Only a cursor from the run just made counts as fresh.
    freshHandle_ = cursor != nullptr;
    return cursor;
}

bool TQLMQuery::InternalCanModify() const {
    // A read-only result makes the query read-only even where the base dataset allows changes.
    return TQLMDataSet::InternalCanModify() && !resultReadOnly_;
}

void TQLMQuery::InternalSwitchIndex(const TIndexDef* index) {
    // While opening with no index chosen the switch is skipped, which keeps the statement's row
    // order.
    if (index == nullptr && State() == dsOpening)
        return;
    TQLMDataSet::InternalSwitchIndex(index);
}

void TQLMQuery::Disconnect() {
    Close();
    SetPrepared(false);
}

void TQLMQuery::SetDBFlag(int flag, bool value) {
    // Releasing a flag this query held, with no other flag left, unprepares first; raising a flag,
    // or releasing one not held, changes only the flag.
    if (!value && DBFlag(flag) && !OtherDBFlags(flag))
        SetPrepared(false);
    TQLMDataSet::SetDBFlag(flag, value);
}

// ---------------------------------------------------------------- provider

std::string TQLMQuery::PSGetTableName() const {
    // The word after the first FROM, as a provider needs it to write back.
    const std::string text = SQLText();
    const std::string upper = UpperCase(text);
    size_t at = 0;
    // FROM counts only as a whole word, with text start or whitespace before it and whitespace
    // after: "SELECT a FROM  Orders o" gives Orders, while "FROMAGE" and "FROM(" are skipped.
    while ((at = upper.find("FROM", at)) != std::string::npos) {
        const bool startOk = at == 0 || std::isspace(static_cast<unsigned char>(upper[at - 1]));
        const size_t after = at + 4;
        if (startOk && after < upper.size() &&
            std::isspace(static_cast<unsigned char>(upper[after]))) {
            size_t start = upper.find_first_not_of(" \t\r\n", after);
            // A FROM followed only by whitespace gives "".
            if (start == std::string::npos)
                return {};
            // The name is cut from the original text rather than the upper-cased copy, so it keeps
            // its case, and it ends at whitespace, a comma, a semicolon or a parenthesis.
            size_t end = text.find_first_of(" \t\r\n,;()", start);
            return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        at = after;
    }
    return {};
}

void TQLMQuery::PSSetCommandText(const std::string& text) {
    // An empty command leaves the text as it is.
    if (!text.empty())
        SetSQLText(text);
}

void TQLMQuery::PSSetParams(const TQLMQueryParams& params) {
    if (params.Count() > 0)
        SetParams(params);
    // The query is closed either way, so the next Open goes through CreateHandle, which runs the
    // text again if the values changed.
    Close();
}
