/*
 * Builds three table components on flt8.db with one field list, each first pointed at the design
 * folder. SetFolder moves only TableReccyFlight, to folder + "\reccy". The create handler passes
 * the card root, which lands it back in the design folder.
 */
#include "core/TDataModuleReccy.h"

#include "core/FieldSpec.h"
#include "platform/paradox/TTable.h"

namespace {

constexpr const char* kDesignFolder = "d:\\kestrix\\reccy";

TTable* MakeFlightTable(TComponent* owner, const char* name) {
    // Owned by the module, which frees it.
    TTable* table = TComponent::CreateOwned<TTable>(owner);
    table->SetName(name);
    table->SetTableName("flt8.db");
    table->SetDatabaseName(kDesignFolder);
    AddFieldsFromSpec(table->FieldDefs(),
                      "RawId I required, GpsNow T, Lati N, Longi N, Alti N, PointType I, "
                      "LatiSD N, LongiSD N, AltiSD N, Status I, Filled L");
    return table;
}

} // namespace

TDataModuleReccy::TDataModuleReccy(TComponent* owner)
    : TComponent(owner), TableReccyFlight(MakeFlightTable(this, "TableReccyFlight")),
      TableReccyFltCopy(MakeFlightTable(this, "TableReccyFltCopy")),
      TableReccyFltCpy2(MakeFlightTable(this, "TableReccyFltCpy2")) {
    DataModuleReccyCreate(this);
}

void TDataModuleReccy::SetFolder(const std::string& folder) {
    TableReccyFlight->SetDatabaseName(folder + "\\reccy");
}

void TDataModuleReccy::DataModuleReccyCreate(TObject*) {
    // The card's root, so that the flight table stays in its design folder.
    SetFolder("d:\\kestrix");
}
