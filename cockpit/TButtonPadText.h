#pragma once

#include "platform/rtl/Exception.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBitmap;

class EButtonPadText : public Exception {
    using Exception::Exception;
};

// The button-pad tables in their reviewable text form (data/buttonpad.txt):
// glyphs drawn as pixel rows, button faces, and the pad states with the
// button at each location. Write makes the four Paradox tables the button
// loader reads. The syntax is described at the head of data/buttonpad.txt.
class TButtonPadText {
public:
    struct TImage {
        int32_t ImageID = 0;
        std::string Description;
        std::shared_ptr<TBitmap> Bitmap; // monochrome
    };
    struct TButton {
        int32_t ButtonIndex = 0;
        int32_t GlyphIndex = -1; // -1: no glyph
        int32_t FontSize = 0;
        std::string TextFont;
        std::string FaceText; // empty: no caption
        std::string ButtonName;
    };
    struct TStateButton {
        int32_t Location = 0; // 0..8
        int32_t ButtonIndex = 0;
        bool Enabled = true;
    };
    struct TState {
        int32_t ButtonPadID = 0;
        int32_t StateIndex = 0;
        bool Momentary = false;
        std::string StateName;
        std::vector<TStateButton> Buttons;
    };

    // Raises EButtonPadText naming the line of a mistake.
    static TButtonPadText Parse(const std::string& text);
    static TButtonPadText Load(const std::string& fileName);

    // Makes (or replaces) the four tables in the folder (Windows-form or native).
    void Write(const std::string& folder) const;

    std::vector<TImage> Images;
    std::vector<TButton> Buttons;
    std::vector<TState> States;

private:
    void WriteImages(const std::string& folder) const;
    void WriteButtons(const std::string& folder) const;
    void WriteStates(const std::string& folder) const;
};
