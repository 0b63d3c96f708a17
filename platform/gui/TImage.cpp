/*
 * Shows a bitmap that the image owns: any change on the picture's canvas invalidates the control,
 * and Paint copies the picture onto the form's surface.
 */
#include "platform/gui/TImage.h"

TImage::TImage(TComponent* owner) : TGraphicControl(owner), picture_(std::make_unique<TBitmap>()) {
    picture_->Canvas()->OnChange = [this] { Invalidate(); };
    SetBounds(0, 0, 105, 105);
}

TCanvas* TImage::Canvas() {
    if (picture_->Empty())
        picture_->SetSize(Width(), Height());
    return picture_->Canvas();
}

void TImage::SetStretch(bool value) {
    stretch_ = value;
    Invalidate();
}

void TImage::SetCenter(bool value) {
    center_ = value;
    Invalidate();
}

void TImage::Paint() {
    if (picture_->Empty())
        return;
    TCanvas& c = SurfaceCanvas();
    c.CopyMode = cmSrcCopy;
    // Stretch wins over Center. Centring a larger picture gives a negative offset: an image 105
    // wide with a picture 125 wide draws it at x = -10.
    if (stretch_)
        c.StretchDraw(ClientRect(), *picture_);
    else if (center_)
        c.Draw((Width() - picture_->Width()) / 2, (Height() - picture_->Height()) / 2, *picture_);
    else
        c.Draw(0, 0, *picture_);
}
