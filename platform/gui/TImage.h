#pragma once

#include "platform/gui/TBitmap.h"
#include "platform/gui/TWinControl.h"

#include <memory>

// Shows a bitmap (its Picture). Drawing on the image's canvas draws on the
// picture, which is first given the image's size when it is empty; every
// change shows at the next paint.
class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* owner);

    TBitmap* Picture() { return picture_.get(); }
    // The picture's canvas (not the form's).
    TCanvas* Canvas();
    bool Stretch() const { return stretch_; }
    void SetStretch(bool value);
    bool Center() const { return center_; }
    void SetCenter(bool value);

    void Paint() override;

private:
    std::unique_ptr<TBitmap> picture_;
    bool stretch_ = false;
    bool center_ = false;
};
