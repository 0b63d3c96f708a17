#pragma once

#include "platform/gui/TWinControl.h"

#include <memory>
#include <string>
#include <vector>

class TStatusBar;

// One panel of a status bar.
class TStatusPanel {
public:
    explicit TStatusPanel(TStatusBar* bar) : bar_(bar) {}
    const std::string& Text() const { return text_; }
    void SetText(std::string text);
    int Width() const { return width_; }
    void SetWidth(int width);

private:
    TStatusBar* bar_;
    std::string text_;
    int width_ = 50;
};

// A bar at the bottom of a form with panels of text (or one simple text).
class TStatusBar : public TCustomControl {
public:
    explicit TStatusBar(TComponent* owner);

    int PanelCount() const { return static_cast<int>(panels_.size()); }
    TStatusPanel& Panels(int index) { return *panels_.at(index); }
    TStatusPanel& AddPanel();
    bool SimplePanel() const { return simplePanel_; }
    void SetSimplePanel(bool value);
    const std::string& SimpleText() const { return simpleText_; }
    void SetSimpleText(std::string text);

    void Paint() override;

private:
    std::vector<std::unique_ptr<TStatusPanel>> panels_;
    bool simplePanel_ = false;
    std::string simpleText_;
};
