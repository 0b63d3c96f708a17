#pragma once

#include "platform/gui/GraphicsTypes.h"

#include <functional>
#include <string>

// A font by name, size and style. Sizes are in points at 96 pixels per inch
// (Size 12 = 16 pixels); Height is the pixel form, negative as in Windows
// (the character height without internal leading). Setting one sets the other.
// Names are Windows-1252 text; TFontMap says which bundled face draws them.
class TFont {
public:
    TFont() = default;
    TFont(const TFont& other) { Assign(other); }
    TFont& operator=(const TFont& other) {
        Assign(other);
        return *this;
    }

    void Assign(const TFont& other);

    const std::string& Name() const { return name_; }
    void SetName(std::string name);
    int Size() const { return size_; }
    void SetSize(int points);
    int Height() const { return height_; }
    void SetHeight(int height);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles style);
    TColor Color() const { return color_; }
    void SetColor(TColor color);

    // The pixel size the face is drawn at.
    int PixelSize() const { return height_ < 0 ? -height_ : height_; }

    bool operator==(const TFont& o) const {
        return name_ == o.name_ && height_ == o.height_ && style_ == o.style_ && color_ == o.color_;
    }

    // Called after every change (controls repaint on it).
    std::function<void()> OnChange;

private:
    void Changed();

    std::string name_ = "MS Sans Serif";
    int size_ = 8;
    int height_ = -11;
    TFontStyles style_ = 0;
    TColor color_ = clWindowText;
};
