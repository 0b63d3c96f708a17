#pragma once

// The screen geometry the cockpit is built for: 0 a 320 x 240 working area
// with font size 12; 1 640 x 480 and 2 800 x 600, both with font size 18;
// any other value as 0. A build constant: this build uses the small screen.
inline constexpr int DisplayLayout = 0;
