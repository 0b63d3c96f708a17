#pragma once

#include "platform/gui/GraphicsTypes.h"
#include "platform/gui/TCanvas.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class QImage;

// A bitmap with its canvas. Pixel formats: pf1bit (monochrome: only black and
// white, every colour drawn becomes the nearer of the two), and colour
// formats (pf4bit and pf8bit are kept as read but drawn and stored as 24-bit).
// Resizing keeps the pixels that still fit; new pixels are black.
// File paths are in Windows form ("d:\temp\mapImage.bmp", resolved through the
// drive map) or native ("/tmp/x.bmp"). Main thread only.
class TBitmap {
public:
    TBitmap();
    TBitmap(int width, int height, TPixelFormat format = pfDevice);
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    void Assign(const TBitmap& source);

    int Width() const;
    int Height() const;
    void SetWidth(int width) { SetSize(width, Height()); }
    void SetHeight(int height) { SetSize(Width(), height); }
    void SetSize(int width, int height);
    bool Empty() const { return Width() == 0 || Height() == 0; }

    TPixelFormat PixelFormat() const { return format_; }
    void SetPixelFormat(TPixelFormat format);
    bool Monochrome() const { return format_ == pf1bit; }
    void SetMonochrome(bool mono) { SetPixelFormat(mono ? pf1bit : pfDevice); }

    TCanvas* Canvas() { return &canvas_; }

    // BMP files and streams. Reading raises EInvalidGraphic on bad data and
    // leaves the bitmap unchanged; writing makes a 1-bit file for pf1bit,
    // else 24-bit.
    void LoadFromFile(const std::string& path);
    void LoadFromStream(std::istream& in);
    void LoadFromBytes(const uint8_t* data, size_t size);
    void SaveToFile(const std::string& path) const;
    void SaveToStream(std::ostream& out) const;
    std::vector<uint8_t> SaveToBytes() const;

    // A PNG snapshot of the pixels (tests and screenshots).
    void SaveToPng(const std::string& path) const;
    // Loads a PNG (fixtures, golden images) as a 24-bit bitmap.
    void LoadFromPng(const std::string& path);

    // The pixels (Format_RGB32). For the layer's own use.
    const QImage& Image() const { return *image_; }
    QImage& Image() { return *image_; }

private:
    void Rebind();

    std::unique_ptr<QImage> image_;
    TPixelFormat format_ = pfDevice;
    TCanvas canvas_;
};
