#pragma once

#include "platform/rtl/TComponent.h"

#include <string>

class TTable;

// Three table components on the reconnaissance flight table flt8.db; only
// their folder is set, nothing else uses them.
class TDataModuleReccy : public TComponent {
public:
    explicit TDataModuleReccy(TComponent* owner);

    TTable* TableReccyFlight;
    TTable* TableReccyFltCopy;
    TTable* TableReccyFltCpy2;

    // The flight table lies in folder + "\reccy".
    void SetFolder(const std::string& folder);
    void DataModuleReccyCreate(TObject* sender);
};
