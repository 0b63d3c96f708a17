#pragma once

// Cockpit settings that are not among the configuration constants read at
// start: they start at these compiled values and are changed (and written
// back one by one through SaveSetting) by the cockpit's menus.
struct TCockpitSettings {
    bool LASER_ALTI_HOLD_ENABLED = true;
    bool DIFFERENTIAL_IS_DISABLED = false;
    bool SPRAY_SWITCH_LOGIC_IS_INVERTED = false;
    // Ask the raw store to rebuild from its backup at the next start; nothing
    // in the cockpit turns it on.
    bool REBUILD_FROM_BACKUP = false;
};
