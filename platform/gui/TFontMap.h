#pragma once

#include "platform/gui/GraphicsTypes.h"

#include <string>

// Maps the font names the forms ask for ("MS Sans Serif", "System", "Arial",
// "times", "Courier New", any other) to the bundled DejaVu faces, so that text
// metrics are the same headless, windowed and on every machine.
class TFontMap {
public:
    struct Face {
        std::string Family; // family name of the bundled face
        std::string File;   // the font file it is loaded from
        bool Bold = false;
    };

    // The face that draws `name` in `style`. Names compare without regard to case.
    static Face Resolve(const std::string& name, TFontStyles style);

    // Folder of the bundled face files (SKYROW_FONT_DIR overrides the default).
    static std::string FontFolder();
};
