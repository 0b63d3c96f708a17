#pragma once

// Cockpit settings that are not among the configuration constants read at
// start: they start at these compiled values and are changed (and written
// back one by one through SaveSetting) by the cockpit's menus. The menus'
// settings are read back from the data safe at start-up (ReadMenuSettings),
// so a choice made in flight holds after a restart.
struct TCockpitSettings {
    bool LASER_ALTI_HOLD_ENABLED = true;
    bool LASER_ALTI_DISPLAYED = true;
    double LASER_ALTI_HOLD = 2.0;  // metres
    double LASER_ALTI_RANGE = 2.0; // metres
    bool DIFFERENTIAL_IS_DISABLED = false;
    // Set when the pilot confirms a receiver reset; the cycle resets the
    // receiver at its next GPS message and clears it again.
    bool BUTTON_RESET_RECEIVER_ONESHOT = false;
    bool SPRAY_SWITCH_LOGIC_IS_INVERTED = false;
    // Ask the raw store to rebuild from its backup at the next start; nothing
    // in the cockpit turns it on.
    bool REBUILD_FROM_BACKUP = false;
};
