#pragma once

#include <string>
#include <vector>

// An edit mask in the Windows form-library style: "mask;saveLiterals;blank".
// Mask characters: 0 digit required, 9 digit optional, # digit or sign
// optional, L/l letter required/optional, A/a letter or digit, C/c any
// character, > and < upper- and lower-case what follows, \ takes the next
// character literally, ! (leading blanks: accepted, no effect on the text
// here); any other character is a literal. The second field ("1" or "0")
// says whether Text keeps the literals; the third is the character shown
// for empty positions (default '_').
//
// Positions hold a character or nothing. EditText is what the edit shows;
// Text leaves out empty positions (so a mask that is not filled gives a
// shorter text) and, without saveLiterals, the literals.
class TEditMask {
public:
    explicit TEditMask(const std::string& mask = "");

    bool Empty() const { return slots_.empty(); }
    int Length() const { return static_cast<int>(slots_.size()); }
    bool IsLiteral(int pos) const { return slots_[pos].Literal; }
    bool SaveLiterals() const { return saveLiterals_; }
    char BlankChar() const { return blank_; }

    // Converts `c` for position `pos` (case), or returns 0 when it does not fit.
    char Accept(int pos, char c) const;

    // Cells: one per position, '\0' for empty input positions; literals hold their character.
    std::vector<char> Parse(const std::string& text) const;
    std::string EditText(const std::vector<char>& cells) const;
    std::string Text(const std::vector<char>& cells) const;
    bool Complete(const std::vector<char>& cells) const;
    // The first input position at or after `pos` (Length() when none), and before it (-1).
    int NextInput(int pos) const;
    int PrevInput(int pos) const;

private:
    struct Slot {
        bool Literal = true;
        char Ch = ' '; // the literal, or the mask character of an input
        int Case = 0;  // 1 upper, -1 lower
    };
    std::vector<Slot> slots_;
    bool saveLiterals_ = true;
    char blank_ = '_';
};
