#pragma once

#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Table definitions for the engine tests, written as brace lists.

// A column: name, advanced type and size.
struct TQLMTestColumn {
    std::string name;
    int type = aftInteger;
    int32_t size = 0;
};

// An index: name, columns, unique and primary flags (a primary index is unique).
struct TQLMTestIndex {
    std::string name;
    std::vector<std::string> columns;
    bool unique = false;
    bool primary = false;
};

std::unique_ptr<TQLMFieldDefs> Fields(const std::vector<TQLMTestColumn>& columns);
std::unique_ptr<TQLMIndexDefs> Indexes(const std::vector<TQLMTestIndex>& indexes);

// A PRIMARY KEY or UNIQUE constraint on the index of that name.
void AddKeyConstraint(TQLMConstraintDefs& constraints, const std::string& name,
                      const std::string& index, const std::vector<std::string>& columns,
                      bool primary);

std::unique_ptr<TQLMConstraintDefForeignKey>
ForeignKey(const std::string& name, const std::string& referenced,
           const std::vector<std::string>& columns, uint8_t onDelete = raRestrict,
           uint8_t onUpdate = raRestrict, uint8_t match = moNone);
