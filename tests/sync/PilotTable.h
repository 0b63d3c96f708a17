#pragma once

#include <string>
#include <vector>

namespace cardtest {

// Makes the backup table Pilot (one "Pilot" text field) with a row per name,
// in the backup database the data module has open. (Its own unit: the table
// component's headers and the window headers cannot meet in one file.)
void MakePilotTable(const std::vector<std::string>& names);

} // namespace cardtest
