/*
 * Turns the text form into images, buttons and states, and writes them as the four button tables.
 * Parse feeds each line to TParser, which dispatches on the first word. TParser keeps the current
 * section and a drawing origin, so that pixel rows draw into the latest image and location lines
 * attach to the latest state. Parse rethrows errors with the line number. Write creates the folder
 * and then each table, adding the fixed colours and the flags that follow from each button's glyph
 * and caption.
 */
#include "cockpit/TButtonPadText.h"

#include "cockpit/ButtonPadTables.h"
#include "core/FieldSpec.h"
#include "display/PadPositions.h"
#include "platform/data/TField.h"
#include "platform/gui/TBitmap.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileStream.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/StrUtils.h"

#include <sstream>

namespace {

// The colours of the button table; the pad stores them and draws none.
constexpr int32_t kDownColor = 0x000000;
constexpr int32_t kUpColor = 0xFFFFFF;
constexpr int32_t kDisabledColor = 0x808080;
// Both the width and the height of an image must lie in 1..kMaxImageSide.
constexpr int kMaxImageSide = 1024;

// A name's position in this array is its location number: bpUL is 0, bpMM is 4, bpLR is 8.
const char* const kLocationNames[PadButtonCount] = {"bpUL", "bpUM", "bpUR", "bpML", "bpMM",
                                                    "bpMR", "bpLL", "bpLM", "bpLR"};

// A missing word and a non-numeric word both throw an error that names the expected value.
int32_t ReadInt(std::istringstream& words, const char* what) {
    std::string word;
    int value = 0;
    if (!(words >> word) || !TryStrToInt(word, value))
        throw Exception(std::string("expected ") + what);
    return value;
}

// The rest of the line, trimmed; it may be empty.
std::string Rest(std::istringstream& words) {
    std::string rest;
    std::getline(words, rest);
    return Trim(rest);
}

// The text between the first pair of double quotes; the words after it stay in `words`.
std::string Quoted(std::istringstream& words) {
    // The caption must open the rest of the line and has no escape for a quote. For `"Zoom in"
    // zoom_in`, the result is Zoom in and words then holds ` zoom_in`. clear() resets the
    // end-of-stream state set by Rest's getline so that further reads work.
    std::string rest = Rest(words);
    const size_t open = rest.find('"');
    const size_t close = open == std::string::npos ? open : rest.find('"', open + 1);
    if (open != 0 || close == std::string::npos)
        throw Exception("expected a caption in double quotes");
    words.clear();
    words.str(rest.substr(close + 1));
    return rest.substr(open + 1, close - open - 1);
}

// -1 lets Line report the word as an unknown keyword.
int LocationOf(const std::string& name) {
    for (int l = 0; l < PadButtonCount; ++l)
        if (name == kLocationNames[l])
            return l;
    return -1;
}

// Reads the input line by line and builds the text form.
class TParser {
public:
    explicit TParser(TButtonPadText& target) : Target(target) {}

    void Line(const std::string& raw) {
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#')
            return;
        // Leading spaces after the bar are kept, because they shift the pixels to the right.
        if (line[0] == '|')
            return PixelRow(line.substr(1));
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "image")
            return Image(words);
        if (keyword == "frame")
            return Frame(words);
        if (keyword == "at")
            return At(words);
        if (keyword == "button")
            return Button(words);
        if (keyword == "state")
            return State(words);
        if (const int location = LocationOf(keyword); location >= 0)
            return Location(location, words);
        throw Exception("unknown keyword '" + keyword + "'");
    }

private:
    TBitmap& CurrentImage() {
        // Drawing is allowed only while the latest section is an image; a button or state line in
        // between makes it an error.
        if (Target.Images.empty() || Section != 'i')
            throw Exception("drawing outside an image");
        return *Target.Images.back().Bitmap;
    }

    void Image(std::istringstream& words) {
        TButtonPadText::TImage image;
        image.ImageID = ReadInt(words, "an image ID");
        const int width = ReadInt(words, "a width");
        const int height = ReadInt(words, "a height");
        if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
            throw Exception("an image is 1 to 1024 pixels wide and high");
        image.Description = Rest(words);
        // A new monochrome bitmap, filled white before any frame or pixel row draws on it.
        image.Bitmap = std::make_shared<TBitmap>(width, height, pf1bit);
        TCanvas& c = *image.Bitmap->Canvas();
        c.Brush = TBrush{clWhite, bsSolid};
        c.FillRect(Rect(0, 0, width, height));
        Target.Images.push_back(image);
        Section = 'i';
        // Each image starts drawing at its top-left corner.
        OriginX = OriginY = Row = 0;
    }

    void Frame(std::istringstream& words) {
        // For a 32x32 image with radius 10, the plates span 0..32 with radius 10 and 2..30 with
        // radius 8.
        const int radius = ReadInt(words, "a corner radius");
        TBitmap& b = CurrentImage();
        TCanvas& c = *b.Canvas();
        // A black rounded plate with a white one 2 pixels inside it.
        c.Pen.Width = 1;
        c.Pen.Color = clBlack;
        c.Brush = TBrush{clBlack, bsSolid};
        c.RoundRect(0, 0, b.Width(), b.Height(), radius, radius);
        c.Pen.Color = clWhite;
        c.Brush = TBrush{clWhite, bsSolid};
        c.RoundRect(2, 2, b.Width() - 2, b.Height() - 2, radius - 2, radius - 2);
    }

    void At(std::istringstream& words) {
        // Called only to check that an image is being drawn.
        CurrentImage();
        OriginX = ReadInt(words, "x");
        OriginY = ReadInt(words, "y");
        // The next pixel row draws at OriginY.
        Row = 0;
    }

    void PixelRow(const std::string& pixels) {
        TBitmap& b = CurrentImage();
        // Each row goes one pixel lower. After "at 3 5", the row "|.##" blackens (4,5) and (5,5).
        // Any other character leaves a pixel white, and pixels outside the bitmap are dropped.
        const int y = OriginY + Row++;
        for (size_t i = 0; i < pixels.size(); ++i) {
            const int x = OriginX + static_cast<int>(i);
            if (pixels[i] == '#' && x >= 0 && x < b.Width() && y >= 0 && y < b.Height())
                b.Canvas()->SetPixel(x, y, clBlack);
        }
    }

    void Button(std::istringstream& words) {
        TButtonPadText::TButton button;
        button.ButtonIndex = ReadInt(words, "a button index");
        std::string glyph;
        words >> glyph;
        // "-" keeps GlyphIndex at -1, which WriteButtons writes as HasGlyph false.
        if (glyph != "-" && !TryStrToInt(glyph, button.GlyphIndex))
            throw Exception("expected a glyph ID or -");
        button.FontSize = ReadInt(words, "a font size");
        if (button.FontSize < 1 || button.FontSize > 255)
            throw Exception("a font size is 1 to 255");
        words >> button.TextFont;
        if (button.TextFont == "-")
            button.TextFont.clear();
        button.FaceText = Quoted(words);
        // Whatever follows the caption becomes the button's name.
        button.ButtonName = Rest(words);
        Target.Buttons.push_back(button);
        // A button line ends the image section, so later pixel rows are rejected.
        Section = 'b';
    }

    void State(std::istringstream& words) {
        TButtonPadText::TState state;
        state.ButtonPadID = ReadInt(words, "a pad ID");
        state.StateIndex = ReadInt(words, "a state index");
        std::string kind;
        words >> kind;
        if (kind != "momentary" && kind != "latched")
            throw Exception("expected momentary or latched");
        // Only the words momentary and latched are accepted; latched stores false.
        state.Momentary = kind == "momentary";
        state.StateName = Rest(words);
        Target.States.push_back(state);
        Section = 's';
    }

    void Location(int location, std::istringstream& words) {
        // Location lines belong to the most recent state and must follow it directly.
        if (Target.States.empty() || Section != 's')
            throw Exception("a location outside a state");
        TButtonPadText::TStateButton button;
        button.Location = location;
        button.ButtonIndex = ReadInt(words, "a button index");
        std::string flag;
        // Only the word "disabled" may follow the button index.
        if (words >> flag) {
            if (flag != "disabled")
                throw Exception("unexpected '" + flag + "'");
            button.Enabled = false;
        }
        Target.States.back().Buttons.push_back(button);
    }

    TButtonPadText& Target;
    char Section = 0; // 'i' image, 'b' buttons, 's' state
    // The drawing origin and the count of pixel rows drawn since the last image or at line.
    int OriginX = 0;
    int OriginY = 0;
    int Row = 0;
};

// A fresh table in the folder with the fields and primary key given.
void Create(TTable& table, const std::string& folder, const char* name, const char* fields,
            const char* key) {
    table.SetDatabaseName(folder);
    table.SetTableName(name);
    AddFieldsFromSpec(table.FieldDefs(), fields);
    // A null key, as for the images table, creates the table with no primary index.
    if (key != nullptr)
        table.IndexDefs().Add("", key, ixPrimary | ixUnique);
    table.CreateTable();
}

} // namespace

// Lines are numbered from 1; only Exception errors get the "line N: " prefix.
TButtonPadText TButtonPadText::Parse(const std::string& text) {
    TButtonPadText result;
    TParser parser(result);
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        try {
            parser.Line(line);
        } catch (const Exception& e) {
            throw EButtonPadText("line " + std::to_string(number) + ": " + e.Message());
        }
    }
    return result;
}

TButtonPadText TButtonPadText::Load(const std::string& fileName) {
    // The whole file is read into one string; fmShareDenyNone lets other programs keep it open.
    TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
    std::string text(static_cast<size_t>(file.Size()), '\0');
    file.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
    return Parse(text);
}

void TButtonPadText::Write(const std::string& folder) const {
    // The folder is created if missing before any table is made in it.
    ForceDirectories(folder);
    WriteImages(folder);
    WriteButtons(folder);
    WriteStates(folder);
}

void TButtonPadText::WriteImages(const std::string& folder) const {
    using namespace ButtonPadTables;
    TTable t(nullptr);
    Create(t, folder, ImagesName, ImagesFields, nullptr);
    t.Open();
    for (const TImage& image : Images) {
        // The bitmap's saved bytes go into the Image field as a string, which LoadImages reads
        // back with LoadFromBytes.
        const std::vector<uint8_t> bytes = image.Bitmap->SaveToBytes();
        t.Append();
        t.FieldByName("ImageID").SetAsInteger(image.ImageID);
        t.FieldByName("Image").SetAsString(std::string(bytes.begin(), bytes.end()));
        t.FieldByName("Description").SetAsString(image.Description);
        t.Post();
    }
    t.Close();
}

void TButtonPadText::WriteButtons(const std::string& folder) const {
    using namespace ButtonPadTables;
    TTable t(nullptr);
    Create(t, folder, ButtonsName, ButtonsFields, ButtonsKey);
    t.Open();
    for (const TButton& b : Buttons) {
        t.Append();
        t.FieldByName("ButtonIndex").SetAsInteger(b.ButtonIndex);
        t.FieldByName("GlyphIndex").SetAsInteger(b.GlyphIndex);
        t.FieldByName("FaceText").SetAsString(b.FaceText);
        t.FieldByName("TextFont").SetAsString(b.TextFont);
        t.FieldByName("FontSize").SetAsInteger(b.FontSize);
        // The colours are fixed constants, because the text form has no syntax for them.
        t.FieldByName("DownColor").SetAsInteger(kDownColor);
        t.FieldByName("UpColor").SetAsInteger(kUpColor);
        t.FieldByName("DisabledColor").SetAsInteger(kDisabledColor);
        // Both flags follow from the text: glyph "-" gives HasGlyph false, and an empty caption
        // gives HasText false.
        t.FieldByName("HasGlyph").SetAsBoolean(b.GlyphIndex != -1);
        t.FieldByName("HasText").SetAsBoolean(!b.FaceText.empty());
        t.FieldByName("ButtonName").SetAsString(b.ButtonName);
        t.Post();
    }
    t.Close();
}

void TButtonPadText::WriteStates(const std::string& folder) const {
    using namespace ButtonPadTables;
    TTable states(nullptr);
    Create(states, folder, StatesName, StatesFields, StatesKey);
    // The secondary index is added before Open, under the name that the loader selects for its
    // FindKey.
    states.AddIndex(StatesIndexName, StatesIndexFields, ixUnique);
    TTable buttons(nullptr);
    Create(buttons, folder, StateButtonsName, StateButtonsFields, StateButtonsKey);
    states.Open();
    buttons.Open();
    for (const TState& s : States) {
        states.Append();
        states.FieldByName("ButtonPadID").SetAsInteger(s.ButtonPadID);
        states.FieldByName("StateName").SetAsString(s.StateName);
        states.FieldByName("Momentary").SetAsBoolean(s.Momentary);
        states.FieldByName("StateIndex").SetAsInteger(s.StateIndex);
        states.Post();
        // Each button row is keyed by pad ID, state index and location, the three values that
        // ButtonAssigned searches for.
        for (const TStateButton& b : s.Buttons) {
            buttons.Append();
            buttons.FieldByName("ButtonPadID").SetAsInteger(s.ButtonPadID);
            buttons.FieldByName("State").SetAsInteger(s.StateIndex);
            buttons.FieldByName("BtnLocation").SetAsInteger(b.Location);
            buttons.FieldByName("BtnIndex").SetAsInteger(b.ButtonIndex);
            buttons.FieldByName("Enabled").SetAsBoolean(b.Enabled);
            buttons.Post();
        }
    }
    states.Close();
    buttons.Close();
}
