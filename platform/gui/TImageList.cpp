/*
 * Keeps its own 24-bit copies of bitmaps at the list's fixed size and draws one by index,
 * restoring the caller's copy mode afterwards.
 */
#include "platform/gui/TImageList.h"

int TImageList::Add(const TBitmap& bitmap) {
    auto copy = std::make_unique<TBitmap>(width_, height_, pf24bit);
    // The cast is there only to reach the source's canvas for CopyRect.
    TBitmap& source = const_cast<TBitmap&>(bitmap);
    copy->Canvas()->CopyRect(Rect(0, 0, width_, height_), *source.Canvas(),
                             Rect(0, 0, width_, height_));
    images_.push_back(std::move(copy));
    // Indices follow the order of adding, so the first picture is 0.
    return Count() - 1;
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index) const {
    if (index < 0 || index >= Count())
        return;
    const TCopyMode mode = canvas.CopyMode;
    canvas.CopyMode = cmSrcCopy;
    canvas.Draw(x, y, *images_[index]);
    canvas.CopyMode = mode;
}
