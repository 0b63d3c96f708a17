/*
 * Parses an edit-mask string into slots, each a literal character or an input position with a case
 * rule. It converts between texts and a cell vector holding one char per slot, where 0 means
 * empty. Parse turns a stored text into cells, EditText renders cells for display with the blank
 * character, and Text renders the stored form with or without literals. Complete checks the
 * required slots, and NextInput and PrevInput let an editor skip over literals.
 */
#include "platform/gui/TEditMask.h"

#include <cctype>

TEditMask::TEditMask(const std::string& mask) {
    if (mask.empty())
        return;
    // Split off ";saveLiterals;blank" from the end (a '\;' belongs to the mask).
    std::string body = mask;
    std::vector<std::string> fields;
    // Takes at most two trailing fields, right to left, so "body;0;_" gives the fields "0" and
    // "_". A ';' preceded by a backslash is not split off.
    for (int n = 0; n < 2; ++n) {
        const size_t at = body.rfind(';');
        if (at == std::string::npos || (at > 0 && body[at - 1] == '\\'))
            break;
        fields.insert(fields.begin(), body.substr(at + 1));
        body.erase(at);
    }
    // Literals are saved unless the first field is exactly "0"; an empty field also keeps them
    // saved.
    if (!fields.empty())
        saveLiterals_ = fields[0] != "0";
    if (fields.size() > 1 && !fields[1].empty())
        blank_ = fields[1][0];
    // Case rule for the input slots that follow: 1 is upper, -1 is lower, 0 is as typed.
    int caseMode = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        switch (c) {
        // '!' produces no slot.
        case '!':
            continue;
        case '>':
            // '>' followed directly by '<' resets the rule to 0 and consumes both characters.
            caseMode = (i + 1 < body.size() && body[i + 1] == '<') ? 0 : 1;
            if (caseMode == 0)
                ++i;
            continue;
        case '<':
            caseMode = -1;
            continue;
        // A backslash makes the next character a literal; a trailing backslash adds nothing.
        case '\\':
            if (i + 1 < body.size())
                slots_.push_back({true, body[++i], 0});
            continue;
        // These mask characters become input slots under the current case rule.
        case '0':
        case '9':
        case '#':
        case 'L':
        case 'l':
        case 'A':
        case 'a':
        case 'C':
        case 'c':
            slots_.push_back({false, c, caseMode});
            continue;
        // '_' stands for a literal space.
        case '_':
            slots_.push_back({true, ' ', 0});
            continue;
        default:
            slots_.push_back({true, c, 0});
        }
    }
}

// Returns the character as it is stored, case-converted, or 0 when pos is out of range, the slot
// is a literal or the slot rejects it. At a slot from ">L", 'x' gives 'X' and '5' gives 0.
char TEditMask::Accept(int pos, char c) const {
    if (pos < 0 || pos >= Length() || IsLiteral(pos))
        return 0;
    const Slot& s = slots_[pos];
    const auto uc = static_cast<unsigned char>(c);
    bool ok = false;
    switch (s.Ch) {
    case '0':
    case '9':
        ok = std::isdigit(uc);
        break;
    case '#':
        ok = std::isdigit(uc) || c == '+' || c == '-';
        break;
    case 'L':
    case 'l':
        ok = std::isalpha(uc);
        break;
    case 'A':
    case 'a':
        ok = std::isalnum(uc);
        break;
    // 'C', 'c' and any other input slot take any character from 32 up.
    default:
        ok = uc >= 32;
    }
    if (!ok)
        return 0;
    if (s.Case > 0)
        return static_cast<char>(std::toupper(uc));
    if (s.Case < 0)
        return static_cast<char>(std::tolower(uc));
    return c;
}

// Reads the text left to right. A literal slot takes its mask character and consumes a text
// character only when literals are saved. A space or blank leaves the cell empty unless the blank
// is valid there; a rejected character also leaves it empty but is still consumed. Mask "00/00"
// with saved literals, blank '_' and text "12/3_" gives '1', '2', '/', '3', 0.
std::vector<char> TEditMask::Parse(const std::string& text) const {
    std::vector<char> cells(slots_.size(), '\0');
    size_t t = 0;
    for (int pos = 0; pos < Length(); ++pos) {
        const Slot& s = slots_[pos];
        if (s.Literal) {
            cells[pos] = s.Ch;
            if (saveLiterals_ && t < text.size())
                ++t; // the text holds the literal here
            continue;
        }
        if (t >= text.size())
            continue;
        const char c = text[t++];
        if (c != ' ' && c != blank_)
            cells[pos] = Accept(pos, c);
        else if (c == blank_ && Accept(pos, c))
            cells[pos] = c; // a blank character that is also valid input ('0')
    }
    return cells;
}

// Display form: literals as in the mask and empty cells as the blank character, so its length is
// Length().
std::string TEditMask::EditText(const std::vector<char>& cells) const {
    std::string out;
    for (int pos = 0; pos < Length(); ++pos) {
        const char c = cells[pos];
        out.push_back(IsLiteral(pos) ? slots_[pos].Ch : (c ? c : blank_));
    }
    return out;
}

// Stored form: empty cells are dropped, and literals are kept only when saveLiterals_ is set.
std::string TEditMask::Text(const std::vector<char>& cells) const {
    std::string out;
    for (int pos = 0; pos < Length(); ++pos) {
        if (IsLiteral(pos)) {
            if (saveLiterals_)
                out.push_back(slots_[pos].Ch);
        } else if (const char c = cells[pos]) {
            out.push_back(c);
        }
    }
    return out;
}

bool TEditMask::Complete(const std::vector<char>& cells) const {
    for (int pos = 0; pos < Length(); ++pos) {
        const char m = slots_[pos].Ch;
        // Only '0', 'L', 'A' and 'C' slots are required; '9', '#', 'l', 'a' and 'c' slots may stay
        // empty.
        const bool required = m == '0' || m == 'L' || m == 'A' || m == 'C';
        if (!IsLiteral(pos) && required && !cells[pos])
            return false;
    }
    return true;
}

// First input slot at or after pos, or Length() when there is none. A negative pos starts at 0.
int TEditMask::NextInput(int pos) const {
    for (int p = std::max(0, pos); p < Length(); ++p)
        if (!IsLiteral(p))
            return p;
    return Length();
}

// Last input slot before pos, or -1 when there is none. A pos beyond Length() is treated as
// Length().
int TEditMask::PrevInput(int pos) const {
    for (int p = std::min(pos, Length()) - 1; p >= 0; --p)
        if (!IsLiteral(p))
            return p;
    return -1;
}
