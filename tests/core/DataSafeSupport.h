#pragma once

#include "platform/data/TField.h"
#include "platform/paradox/TSession.h"
#include "platform/paradox/TTable.h"

#include <string>
#include <vector>

// The data safe's three tables (long, number and time values keyed by
// application and field name) made empty in `folder`, encrypted with
// `password`; the session does not know the password afterwards.
inline void MakeDataSafeTables(const std::string& folder, const std::string& password) {
    auto make = [&](const char* name, const std::vector<TFieldDef>& values) {
        TTable table(nullptr);
        table.SetDatabaseName(folder);
        table.SetTableName(name);
        table.FieldDefs().Add("ApplicationName", ftString, 40, true);
        table.FieldDefs().Add("DataFieldName", ftString, 64, true);
        for (const TFieldDef& def : values)
            table.FieldDefs().Add(def.Name, def.DataType, def.Size);
        table.IndexDefs().Add("", "ApplicationName;DataFieldName", ixPrimary);
        table.CreateTable(password);
        TSession::Default().RemovePassword(password);
    };
    make("longdata.db", {{"string", ftMemo, 64}, {"Icon", ftGraphic, 10}});
    make("numdata.db",
         {{"number", ftFloat, 0}, {"longint", ftInteger, 0}, {"Logical", ftBoolean, 0}});
    make("timedata.db", {{"TimeStamp", ftDateTime, 0}});
}
