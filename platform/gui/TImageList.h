#pragma once

#include "platform/gui/TBitmap.h"
#include "platform/rtl/TComponent.h"

#include <memory>
#include <vector>

// A list of equal-sized pictures (state pictures of a tree view, icons).
class TImageList : public TComponent {
public:
    explicit TImageList(TComponent* owner, int width = 16, int height = 16)
        : TComponent(owner), width_(width), height_(height) {}

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return static_cast<int>(images_.size()); }
    // Adds a copy of `bitmap` (cut or padded to the list's size); returns its index.
    int Add(const TBitmap& bitmap);
    void Clear() { images_.clear(); }
    // Draws picture `index` with its top left at (x, y); nothing for a bad index.
    void Draw(TCanvas& canvas, int x, int y, int index) const;

private:
    int width_;
    int height_;
    std::vector<std::unique_ptr<TBitmap>> images_;
};
