#pragma once

#include <array>
#include <string_view>
#include <vector>

// Splits a NUL-terminated text in place at a set of separator characters and
// hands out the fields one by one. A piece is either one separator character
// or a maximal run of other characters; NextToken writes NUL over the
// separator that ends a field and returns a pointer into the text, so nothing
// is copied. The text is not owned.
//
// Complete-lines mode (SplitAll false): a last field that no separator follows
// is held back, so the unfinished last line of a receive buffer stays where it
// is; a text that is one piece without any separator is still returned.
// Split-all mode returns that last field too (the checksum of a line), and
// an empty last field after a final separator; set it before Tokenize.
class TTokenList {
public:
    explicit TTokenList(char* text = nullptr);

    // Points the list at another text; call Reset and Tokenize afterwards.
    void SetText(char* text) { Text = text; }
    char* GetText() const { return Text; }
    // NUL is always a separator.
    void SetSeparators(std::string_view separators);
    bool IsSeparator(char c) const { return Separators[static_cast<unsigned char>(c)]; }

    // Forgets the pieces (keeping their storage for the next use).
    void Reset();
    // Finds the pieces of the whole text; `capacity` is only a first size.
    void Tokenize(int capacity = 256);
    char* GetToken(int index) const { return Pieces[static_cast<std::size_t>(index)]; }
    int PieceCount() const { return static_cast<int>(Pieces.size()); }

    // The next field; false (and nullptr) when no more fields are handed out.
    bool NextToken(char*& token);

    // 0 = off; otherwise Tokenize counts pieces longer than this (measured to
    // the start of the next piece, so an unfinished last piece never counts).
    int LongPieceLimit = 0;
    int LongPieceCount = 0;
    bool SplitAll = false;

private:
    void AddPiece(char* start);

    char* Text;
    std::vector<char*> Pieces;
    std::array<bool, 256> Separators{};
    int NextIndex = -2; // -2: no field handed out since Tokenize
};
