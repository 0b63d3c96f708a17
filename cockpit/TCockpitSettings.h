#pragma once

#include <cstdint>

// Cockpit settings that are not among the configuration constants read at
// start: they start at these compiled values and are changed (and written
// back one by one through SaveSetting) by the cockpit's menus. Most are read
// back from the data safe at start-up (ReadMenuSettings), so a choice made in
// flight holds after a restart; the four laser settings and
// DIFFERENTIAL_IS_DISABLED are not, and last until the program ends.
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

    // The flow controller's settings (menus of builds with a flow or pellet
    // controller).
    double FLOWRATE_SELECTED = 100.0;     // kg/hectare
    double SPOT_FLOW_KG_PER_SECOND = 1.0; // kg/s
    int32_t NO_GPS_FLOW_SPEED = 60;       // knots
    double FLOW_VOLUME_DENSITY = 1.0;     // kg/litre

    // The pilot settings of the aerial-application guidance.
    int32_t NAV_WINDOW_SET = 0;
    int32_t MAX_PIXELS_PER_SWATH = 40;
    int32_t MIN_PIXELS_PER_SWATH = 10;
    bool DRAWING_PERSISTANT_LAYER = true;
    bool NEW_ROADWAY_ON = false;
    bool USING_PYLONS = false;
    int32_t ROADLINE_WIDTH = 3;                    // pixels
    double WIDTH_OF_ROADWAY = 10.0;                // metres
    double START_ROADWAY_FORWARD_MULTIPLIER = 1.0; // never above the next one
    double ROADWAY_FORWARD_MULTIPLIER = 5.0;
    double MAXIMUM_OFFSET_ROADWAY_SIN = 0.0697565; // sine of 4 degrees
    double MAX_ROADWIDTH_FRACTION = 1.0;
    bool TICKLER_ENABLED = false;
    bool AUTO_ADVANCE_ENABLED = false;
    int32_t CURRENT_ANGLE_SENSITIVITY_INDEX = 0;
};
