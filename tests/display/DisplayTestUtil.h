#pragma once

#include "display/RleCode.h"
#include "platform/data/TBlobStream.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TForm.h"
#include "platform/paradox/TTable.h"
#include "tests/platform/gui/GuiTestUtil.h"
#include "tests/platform/paradox/PxTestFolder.h"

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

// Shared helpers of the display tests.
namespace displaytest {

// Golden images of these tests in the source tree.
inline std::string DataDir() {
    return std::string(SKYROW_SOURCE_DIR) + "/tests/data/display";
}

using guitest::DifferentPixels;

// Compares `image` with the golden PNG `name` of these tests.
inline long CompareWithGolden(TBitmap& image, const std::string& name) {
    return guitest::CompareWithGoldenIn(DataDir(), image, name);
}

// A control of type T made on `form`, which takes the cockpit's 320 x 240 screen.
template <class T>
T* MakeOnScreen(TForm& form) {
    form.SetBounds(0, 0, 320, 240);
    T* control = TComponent::CreateOwned<T>(&form);
    control->SetParent(&form);
    return control;
}

// A fresh temporary folder, removed with its content.
using TempFolder = PxTestFolder;

// Bytes of a 260 x 260 monochrome bitmap file: black with a white square of
// side `mark` at the top left, so tests can tell frames apart.
inline std::string FrameBmp(int mark) {
    TBitmap frame(260, 260, pf1bit);
    frame.Canvas()->Brush.Color = clBlack;
    frame.Canvas()->FillRect(Rect(0, 0, 260, 260));
    frame.Canvas()->Brush.Color = clWhite;
    frame.Canvas()->FillRect(Rect(0, 0, mark, mark));
    const std::vector<uint8_t> bytes = frame.SaveToBytes();
    return std::string(bytes.begin(), bytes.end());
}

inline std::string RleEncode(const std::string& plain) {
    std::istringstream in(plain);
    std::ostringstream out;
    int32_t sum = 0;
    RleCode(out, in, static_cast<int32_t>(plain.size()), false, sum);
    return out.str();
}

struct FrameRow {
    int Scale, LatIndex, LongIndex;
    std::string Frame;
    bool IsRLE = false;
};

// Writes "frames.db" into `folder`, with the IsRLE field or without it.
inline void WriteFramesTable(const std::string& folder, const std::vector<FrameRow>& rows,
                             bool withIsRLE = true) {
    TTable table(nullptr);
    table.SetDatabaseName(folder);
    table.SetTableName("frames.db");
    table.FieldDefs().Add("scale", ftInteger);
    table.FieldDefs().Add("LatIndex", ftInteger);
    table.FieldDefs().Add("LongIndex", ftInteger);
    table.FieldDefs().Add("Frame", ftBlob, 10);
    if (withIsRLE)
        table.FieldDefs().Add("IsRLE", ftBoolean);
    table.IndexDefs().Add("", "scale;LatIndex;LongIndex", ixPrimary);
    table.CreateTable();
    table.Open();
    for (const auto& row : rows) {
        table.Append();
        table.FieldByName("scale").SetAsInteger(row.Scale);
        table.FieldByName("LatIndex").SetAsInteger(row.LatIndex);
        table.FieldByName("LongIndex").SetAsInteger(row.LongIndex);
        {
            auto blob = table.CreateBlobStream(table.FieldByName("Frame"), bmWrite);
            blob->Write(row.Frame.data(), row.Frame.size());
            blob->Commit();
        }
        if (withIsRLE)
            table.FieldByName("IsRLE").SetAsBoolean(row.IsRLE);
        table.Post();
    }
    table.Close();
}

} // namespace displaytest
