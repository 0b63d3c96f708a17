#include "devices/TTokenList.h"

TTokenList::TTokenList(char* text) : Text(text) {
    Separators[0] = true;
}

void TTokenList::SetSeparators(std::string_view separators) {
    Separators.fill(false);
    Separators[0] = true;
    for (char c : separators) {
        Separators[static_cast<unsigned char>(c)] = true;
    }
}

void TTokenList::Reset() {
    Pieces.clear();
    NextIndex = -2;
}

void TTokenList::AddPiece(char* start) {
    if (LongPieceLimit > 0 && !Pieces.empty() && start - Pieces.back() > LongPieceLimit) {
        ++LongPieceCount;
    }
    Pieces.push_back(start);
}

void TTokenList::Tokenize(int capacity) {
    LongPieceCount = 0;
    if (Pieces.capacity() < static_cast<std::size_t>(capacity)) {
        Pieces.reserve(static_cast<std::size_t>(capacity));
    }
    if (Text == nullptr) {
        return;
    }
    char* p = Text;
    while (*p != '\0') {
        AddPiece(p);
        if (IsSeparator(*p)) {
            ++p;
            continue;
        }
        while (!IsSeparator(*p)) {
            ++p;
        }
    }
    if (SplitAll && p != Text && IsSeparator(p[-1])) {
        // A text ending in a separator has an empty last field: a piece at the
        // terminating NUL hands it out.
        Pieces.push_back(p);
    }
}

bool TTokenList::NextToken(char*& token) {
    token = nullptr;
    std::size_t i = NextIndex < 0 ? 0 : static_cast<std::size_t>(NextIndex);
    if (i >= Pieces.size()) {
        return false;
    }
    char* piece = Pieces[i];
    if (IsSeparator(*piece)) {
        // Two separators in a row (or one at the start): an empty field.
        *piece = '\0';
        token = piece;
        NextIndex = static_cast<int>(i + 1);
        return true;
    }
    if (i + 1 < Pieces.size()) {
        *Pieces[i + 1] = '\0'; // the separator that ends this field
        token = piece;
        NextIndex = static_cast<int>(i + 2);
        return true;
    }
    if (SplitAll || Pieces.size() == 1) {
        token = piece;
        NextIndex = static_cast<int>(i + 1);
        return true;
    }
    return false; // an unfinished last field stays for the next text
}
