/*
 * Reads and writes one named setting of an application in a given folder. The value's type picks
 * the table and field: text and icons in longdata.db, numbers and booleans in numdata.db, dates in
 * timedata.db. SelectTable switches the single TTable between them, and OpenPrimary opens it on
 * its primary index. getDataPtr looks for the application's row, then the shared "General" row,
 * and returns a reference to a holder filled from the row or from the default. SetDataPtr edits or
 * appends that row; object types never touch the tables.
 */
#include "core/TFactoryDataNode.h"

#include "core/ReRaise.h"
#include "platform/data/TField.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TClock.h"
#include "platform/paradox/TSession.h"
#include "platform/paradox/TTable.h"

#include <vector>

namespace {
const char* const SharedApplication = "General";
constexpr size_t MaxTextLength = 32000;
} // namespace

TFactoryDataNode::TFactoryDataNode(TComponent* owner, std::string applicationName,
                                   std::string password, std::string folder)
    : TComponent(owner), Application(std::move(applicationName)), Password(std::move(password)),
      Folder(std::move(folder)) {
    // The folder must exist before anything is set up; otherwise construction fails with
    // EFactNodeError.
    if (!DirectoryExists(Folder))
        throw EFactNodeError("The data safe folder " + Folder + " does not exist");
    TSession& session = TSession::Default();
    // Removing before adding leaves the password on the session's list once.
    session.RemovePassword(Password);
    session.AddPassword(Password);
    Table = std::make_unique<TTable>(nullptr);
    Table->SetDatabaseName(Folder);
    Table->SetReadOnly(false);
}

TFactoryDataNode::~TFactoryDataNode() {
    try {
        // The table goes before the password leaves the session; errors are swallowed so
        // destruction never throws.
        Table.reset();
        TSession::Default().RemovePassword(Password);
    } catch (...) {
    }
}

void TFactoryDataNode::SetDataType(uint8_t code) {
    // A reference held for an object-reference type is dropped when the type changes.
    if (Type == stObjectRef)
        ValuePtr = TSettingRef();
    Type = code;
}

const char* TFactoryDataNode::TableNameOf(uint8_t code) {
    switch (code) {
    case stText:
    case stIcon:
        return "longdata.db";
    case stReal:
    case stInteger:
    case stBoolean:
        return "numdata.db";
    case stDateTime:
        return "timedata.db";
    default:
        // Object types and unknown codes have no table; getDataPtr and SetDataPtr return early for
        // the object types before reaching here.
        throw EFactNodeError("Settings of type " + std::to_string(code) + " are not stored");
    }
}

const char* TFactoryDataNode::ValueFieldOf(uint8_t code) {
    switch (code) {
    case stText:
        return "string";
    case stIcon:
        return "Icon";
    case stReal:
        return "number";
    case stInteger:
        return "longint";
    case stBoolean:
        return "Logical";
    // Any other code maps to TimeStamp; unknown codes have already failed in TableNameOf.
    default:
        return "TimeStamp";
    }
}

void TFactoryDataNode::SelectTable(bool forWrite) {
    const std::string name = TableNameOf(Type);
    // A change of table needs a close first; a text write always closes and re-sets the name.
    if (Table->TableName() != name || (forWrite && Type == stText)) {
        Table->Close();
        Table->SetTableName(name);
    }
    // SetDataPtr leaves the table read-only after each write, so the next write must clear that
    // again.
    if (forWrite && Table->ReadOnly()) {
        Table->Close();
        Table->SetReadOnly(false);
    }
}

void TFactoryDataNode::OpenPrimary() {
    // Another accessor may have taken the password off the session's list when
    // it went; the list holds each password once, so adding it again is harmless.
    TSession::Default().AddPassword(Password);
    if (!Table->Active())
        Table->Open();
    // An empty index name means the primary index, which getRecordFromDataSafe searches by
    // application and setting name.
    if (!Table->IndexName().empty())
        Table->SetIndexName("");
}

bool TFactoryDataNode::getRecordFromDataSafe() {
    try {
        // The application's own row wins; otherwise the shared row is used, and the result is
        // false only when neither exists.
        if (Table->FindKey({TVariant(Application), TVariant(DataFieldName)}))
            return true;
        return Table->FindKey({TVariant(SharedApplication), TVariant(DataFieldName)});
    } catch (...) {
        ReRaise<EFactNodeError>("getRecordFromDataSafe");
    }
}

void TFactoryDataNode::ReadHolder() {
    TField& field = Table->FieldByName(ValueFieldOf(Type));
    switch (Type) {
    case stText:
        // Text longer than MaxTextLength is cut to its first 32000 characters.
        TextHolder = field.AsString().substr(0, MaxTextLength);
        ValuePtr = &TextHolder;
        break;
    case stIcon:
        IconHolder = field.AsString();
        ValuePtr = &IconHolder;
        break;
    case stReal:
        RealHolder = field.AsFloat();
        ValuePtr = &RealHolder;
        break;
    case stInteger:
        IntegerHolder = field.AsInteger();
        ValuePtr = &IntegerHolder;
        break;
    case stBoolean:
        BooleanHolder = field.AsBoolean();
        ValuePtr = &BooleanHolder;
        break;
    default:
        DateTimeHolder = field.AsDateTime();
        ValuePtr = &DateTimeHolder;
        break;
    }
}

void TFactoryDataNode::TakeDefault() {
    switch (Type) {
    case stText: {
        const std::string* v = DefaultPtr.As<std::string>();
        TextHolder = v != nullptr ? *v : std::string();
        ValuePtr = &TextHolder;
        break;
    }
    case stIcon: {
        const std::string* v = DefaultPtr.As<std::string>();
        IconHolder = v != nullptr ? *v : std::string();
        ValuePtr = &IconHolder;
        break;
    }
    case stReal: {
        const double* v = DefaultPtr.As<double>();
        RealHolder = v != nullptr ? *v : 0.0;
        ValuePtr = &RealHolder;
        break;
    }
    case stInteger: {
        const int32_t* v = DefaultPtr.As<int32_t>();
        IntegerHolder = v != nullptr ? *v : 0;
        ValuePtr = &IntegerHolder;
        break;
    }
    case stBoolean: {
        const bool* v = DefaultPtr.As<bool>();
        BooleanHolder = v != nullptr ? *v : false;
        ValuePtr = &BooleanHolder;
        break;
    }
    default: {
        const double* v = DefaultPtr.As<double>();
        // A missing or differently typed default gives empty text, 0, false, or for a date the
        // current time.
        DateTimeHolder = v != nullptr ? *v : Now();
        ValuePtr = &DateTimeHolder;
        break;
    }
    }
}

TSettingRef TFactoryDataNode::getDataPtr() {
    try {
        // stObject returns its default reference unchanged and stObjectRef an empty one; neither
        // reads a table.
        if (Type == stObject || Type == stObjectRef)
            return Type == stObject ? DefaultPtr : TSettingRef();
        SelectTable(false);
        OpenPrimary();
        if (getRecordFromDataSafe())
            ReadHolder();
        else
            TakeDefault();
        // Points at a holder member of this node, so the next read overwrites what it shows.
        return ValuePtr;
    } catch (...) {
        ReRaise<EFactNodeError>("getDataPtr");
    }
}

namespace {

// Stores the variable's value in the field; the variable must suit the type.
void StoreValue(TField& field, uint8_t type, const TSettingRef& value) {
    auto need = [](auto* p) {
        if (p == nullptr)
            throw EFactNodeError("The setting's variable does not suit its type");
        return p;
    };
    switch (type) {
    case stText:
        field.SetAsString(need(value.As<std::string>())->substr(0, MaxTextLength));
        break;
    case stIcon:
        field.SetAsString(*need(value.As<std::string>()));
        break;
    case stReal:
        field.SetAsFloat(*need(value.As<double>()));
        break;
    case stInteger:
        field.SetAsInteger(*need(value.As<int32_t>()));
        break;
    case stBoolean:
        field.SetAsBoolean(*need(value.As<bool>()));
        break;
    default:
        field.SetAsDateTime(*need(value.As<double>()));
        break;
    }
}

} // namespace

void TFactoryDataNode::SetDataPtr(const TSettingRef& value) {
    try {
        if (Type == stObject || Type == stObjectRef)
            return; // held in memory only
        SelectTable(true);
        OpenPrimary();
        TField& field = Table->FieldByName(ValueFieldOf(Type));
        // When only the shared "General" row matches, that row is the one edited. Otherwise a new
        // row is appended under this node's application and setting name.
        if (getRecordFromDataSafe()) {
            Table->Edit();
        } else {
            Table->Append();
            Table->FieldByName("ApplicationName").SetAsString(Application);
            Table->FieldByName("DataFieldName").SetAsString(DataFieldName);
        }
        try {
            StoreValue(field, Type, value);
            Table->Post();
        } catch (...) {
            // Discards the edit so the row stays as it was; the table then stays open and writable
            // until the next call.
            Table->Cancel();
            throw;
        }
        Table->Close();
        // Closed and read-only after each successful write; SelectTable(true) makes it writable
        // again next time.
        Table->SetReadOnly(true);
    } catch (...) {
        ReRaise<EFactNodeError>("SetDataPtr");
    }
}
