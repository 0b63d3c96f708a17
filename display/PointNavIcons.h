#pragma once

// Registers the point-navigation panel's icons as program bitmap resources:
// "TREE_ICON" (a bag to place), "PICKED_TREE_ICON" (a placed bag) and
// "NAVPT_ICON" (a non-standard bag). They are 15 x 15 monochrome bitmaps,
// white on black, drawn from the pictures in PointNavIcons.cpp. The program
// registers them at start-up, before the instruments are created.
void RegisterPointNavIcons();
