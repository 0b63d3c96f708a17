/*
 * Keeps a bitmap's pixels in a heap QImage of Format_RGB32, together with a canvas that draws on
 * it. Every method that replaces or reshapes the image ends with Rebind. Rebind points the canvas
 * at the current image, with the current monochrome flag and a window covering its size. BMP data
 * goes through TBmpCodec, whose 0x00RRGGBB pixels become RGB32 by setting the alpha byte; PNG goes
 * through QImage.
 */
#include "platform/gui/TBitmap.h"

#include "platform/gui/GuiExceptions.h"
#include "platform/gui/QtGlue.h"
#include "platform/gui/TBmpCodec.h"
#include "platform/os/FileSystem.h"

#include <QImage>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// 16-bit and 24-bit files both count as pf24bit; only 1, 4, 8 and 32 bits keep a format of their
// own.
TPixelFormat FormatOfBitCount(int bits) {
    switch (bits) {
    case 1:
        return pf1bit;
    case 4:
        return pf4bit;
    case 8:
        return pf8bit;
    case 32:
        return pf32bit;
    default:
        return pf24bit;
    }
}

// Thresholds every pixel in place to black or white; the image must be Format_RGB32 so that each
// scan line is an array of 32-bit pixels.
void ToMono(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qtglue::ToMono(row[x]);
    }
}

} // namespace

TBitmap::TBitmap() : image_(std::make_unique<QImage>()) {
    Rebind();
}

TBitmap::TBitmap(int width, int height, TPixelFormat format) : TBitmap() {
    format_ = format;
    SetSize(width, height);
}

TBitmap::~TBitmap() = default;

void TBitmap::Rebind() {
    canvas_.Bind(image_.get(), Monochrome());
    canvas_.SetWindow(0, 0, TRect{0, 0, Width(), Height()});
}

int TBitmap::Width() const {
    return image_->width();
}
int TBitmap::Height() const {
    return image_->height();
}

void TBitmap::SetSize(int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == Width() && height == Height())
        return;
    // Checked in 64 bits before anything changes, so a size that is too large throws and leaves
    // the bitmap as it was; 50000 x 50000 would overflow int.
    if (static_cast<int64_t>(width) * height > TBmpCodec::MaxPixels)
        throw EInvalidGraphic("Bitmap size too large: " + std::to_string(width) + " x " +
                              std::to_string(height));
    auto next = std::make_unique<QImage>();
    if (width > 0 && height > 0) {
        next = std::make_unique<QImage>(width, height, QImage::Format_RGB32);
        next->fill(0xFF000000u);
        // Copies the overlap at the top left: 100x50 resized to 80x60 copies 80 pixels of rows
        // 0..49 and leaves rows 50..59 black.
        for (int y = 0; y < std::min(height, Height()); ++y)
            std::copy_n(reinterpret_cast<const uint32_t*>(image_->constScanLine(y)),
                        std::min(width, Width()), reinterpret_cast<uint32_t*>(next->scanLine(y)));
    }
    image_ = std::move(next);
    Rebind();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    format_ = format;
    // Converting to pf1bit rewrites the pixels, and setting a colour format later does not restore
    // them.
    if (format == pf1bit && !image_->isNull())
        ToMono(*image_);
    Rebind();
}

void TBitmap::Assign(const TBitmap& source) {
    if (&source == this)
        return;
    // copy() gives this bitmap pixels of its own, so later drawing on either bitmap does not reach
    // the other.
    image_ = std::make_unique<QImage>(source.image_->copy());
    format_ = source.format_;
    Rebind();
}

void TBitmap::LoadFromBytes(const uint8_t* data, size_t size) {
    // Decode throws on bad data before any member is touched, which is what leaves the bitmap
    // unchanged.
    const TBmpCodec::Image dib = TBmpCodec::Decode(data, size);
    auto next = std::make_unique<QImage>(dib.Width, dib.Height, QImage::Format_RGB32);
    for (int y = 0; y < dib.Height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(next->scanLine(y));
        for (int x = 0; x < dib.Width; ++x)
            row[x] = 0xFF000000u | dib.Pixels[static_cast<size_t>(y) * dib.Width + x];
    }
    format_ = FormatOfBitCount(dib.BitCount);
    image_ = std::move(next);
    // The two palette colours of a 1-bit file can be any colours, so they are forced to black and
    // white here.
    if (format_ == pf1bit)
        ToMono(*image_);
    Rebind();
}

void TBitmap::LoadFromStream(std::istream& in) {
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    LoadFromBytes(data.data(), data.size());
}

void TBitmap::LoadFromFile(const std::string& path) {
    std::ifstream in(NativePath(path), std::ios::binary);
    if (!in)
        throw EInvalidGraphic("Cannot open bitmap file " + path);
    LoadFromStream(in);
}

std::vector<uint8_t> TBitmap::SaveToBytes() const {
    TBmpCodec::Image dib;
    dib.Width = Width();
    dib.Height = Height();
    dib.Pixels.resize(static_cast<size_t>(dib.Width) * dib.Height);
    for (int y = 0; y < dib.Height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image_->constScanLine(y));
        for (int x = 0; x < dib.Width; ++x)
            dib.Pixels[static_cast<size_t>(y) * dib.Width + x] = row[x] & 0xFFFFFF;
    }
    // Encode refuses a bitmap with no pixels, so saving an empty bitmap throws.
    return TBmpCodec::Encode(dib, Monochrome() ? 1 : 24);
}

void TBitmap::SaveToStream(std::ostream& out) const {
    // The whole file is encoded before anything is written, so an encoding error writes nothing to
    // the stream.
    const std::vector<uint8_t> bytes = SaveToBytes();
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw EInvalidGraphic("Cannot write bitmap");
}

void TBitmap::SaveToFile(const std::string& path) const {
    std::ofstream out(NativePath(path), std::ios::binary | std::ios::trunc);
    if (!out)
        throw EInvalidGraphic("Cannot create bitmap file " + path);
    SaveToStream(out);
}

void TBitmap::SaveToPng(const std::string& path) const {
    // A null image has no pixels to save and is reported as a failure.
    if (image_->isNull() || !image_->save(QString::fromStdString(NativePath(path)), "PNG"))
        throw EInvalidGraphic("Cannot write PNG file " + path);
}

void TBitmap::LoadFromPng(const std::string& path) {
    QImage loaded;
    if (!loaded.load(QString::fromStdString(NativePath(path)), "PNG"))
        throw EInvalidGraphic("Cannot read PNG file " + path);
    // The conversion drops alpha, and the format becomes pf24bit whatever depth the PNG had.
    image_ = std::make_unique<QImage>(loaded.convertToFormat(QImage::Format_RGB32));
    format_ = pf24bit;
    Rebind();
}
