#pragma once

// The four read-only tables of the button pad in the program drive's
// \bag_butt folder: file names, fields (in the form of core/FieldSpec.h) and
// indexes. The button loader declares its tables from these; the fresh-card
// tool makes them from the same lists.
namespace ButtonPadTables {

// Glyphs, read in table order; an ImageID given twice: the later row wins.
inline constexpr const char* ImagesName = "BUTIMAGE.DB";
inline constexpr const char* ImagesFields = "ImageID I, Image B, Description A 60";

// Button faces, found by ButtonIndex (the primary key).
inline constexpr const char* ButtonsName = "BUTTON.DB";
inline constexpr const char* ButtonsFields =
    "ButtonIndex I, GlyphIndex I, FaceText A 30, TextFont A 40, FontSize I, DownColor I, "
    "UpColor I, DisabledColor I, HasGlyph L, HasText L, ButtonName A 50";
inline constexpr const char* ButtonsKey = "ButtonIndex";

// Pad states. A primary key must lead the record, so the states are found by
// (ButtonPadID, StateIndex) through a secondary index.
inline constexpr const char* StatesName = "BTNSTATE.DB";
inline constexpr const char* StatesFields =
    "ButtonPadID I, StateName A 60, StateDesc M 100, Momentary L, StateIndex I";
inline constexpr const char* StatesKey = "ButtonPadID;StateName";
inline constexpr const char* StatesIndexName = "ByStateIndex";
inline constexpr const char* StatesIndexFields = "ButtonPadID;StateIndex";

// The button at each location of a state.
inline constexpr const char* StateButtonsName = "STATBTNS.DB";
inline constexpr const char* StateButtonsFields =
    "ButtonPadID I, State I, BtnLocation I, BtnIndex I, Enabled L";
inline constexpr const char* StateButtonsKey = "ButtonPadID;State;BtnLocation";

} // namespace ButtonPadTables
