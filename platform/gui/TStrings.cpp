/*
 * Keeps a list of text lines, each with an intptr_t value. Every change to the text goes through
 * Changed, which fires OnChange unless a BeginUpdate is open; the outermost EndUpdate fires once
 * for the whole batch. Sorted order and IndexOf both use the case-insensitive CompareText, and bad
 * indexes throw EInvalidOperation.
 */
#include "platform/gui/TStrings.h"

#include "platform/gui/GuiExceptions.h"

#include <algorithm>
#include <cctype>

namespace {

// Compares byte by byte after toupper, and the shorter string sorts first on a common prefix: "ab"
// < "ABC", and "apple" equals "APPLE". The unsigned char cast keeps bytes above 127 valid for
// toupper.
int CompareText(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::toupper(static_cast<unsigned char>(a[i]));
        const int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

void TStrings::CheckIndex(int index) const {
    if (index < 0 || index >= Count())
        throw EInvalidOperation("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStrings::Strings(int index) const {
    CheckIndex(index);
    return lines_[index].Text;
}

void TStrings::SetStrings(int index, std::string text) {
    CheckIndex(index);
    lines_[index].Text = std::move(text);
    Changed();
}

intptr_t TStrings::Objects(int index) const {
    CheckIndex(index);
    return lines_[index].Object;
}

void TStrings::SetObjects(int index, intptr_t object) {
    CheckIndex(index);
    // Changing a line's object does not count as a change: no OnChange fires.
    lines_[index].Object = object;
}

int TStrings::AddObject(std::string text, intptr_t object) {
    auto at = lines_.end();
    // upper_bound places the new line after any equal ones. Adding "b" to ["A","B","c"] lands at
    // index 2, which is returned.
    if (sorted_)
        at = std::upper_bound(
            lines_.begin(), lines_.end(), text,
            [](const std::string& t, const Line& l) { return CompareText(t, l.Text) < 0; });
    const auto index = static_cast<int>(at - lines_.begin());
    lines_.insert(at, Line{std::move(text), object});
    Changed();
    return index;
}

void TStrings::Insert(int index, std::string text) {
    // Insert also accepts Count to append, and it ignores Sorted, so it can break the order.
    if (index < 0 || index > Count())
        throw EInvalidOperation("List index out of bounds (" + std::to_string(index) + ")");
    lines_.insert(lines_.begin() + index, Line{std::move(text), 0});
    Changed();
}

void TStrings::Delete(int index) {
    CheckIndex(index);
    lines_.erase(lines_.begin() + index);
    Changed();
}

void TStrings::Clear() {
    // Clearing an empty list fires nothing.
    if (lines_.empty())
        return;
    lines_.clear();
    Changed();
}

int TStrings::IndexOf(const std::string& text) const {
    for (int i = 0; i < Count(); ++i)
        if (CompareText(lines_[i].Text, text) == 0)
            return i;
    return -1;
}

std::string TStrings::Text() const {
    std::string out;
    for (const Line& l : lines_)
        out += l.Text + "\r\n";
    return out;
}

void TStrings::SetText(const std::string& text) {
    // Lines are pushed directly, and the update bracket turns the whole replacement into one
    // OnChange. CR, LF or CR LF each end a line: "a\r\nb" gives ["a","b"] and "a\n\nb" gives
    // ["a","","b"]. A trailing terminator adds no empty line, so Text() round-trips.
    BeginUpdate();
    lines_.clear();
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines_.push_back(Line{line, 0});
            line.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            continue;
        }
        line.push_back(text[i]);
    }
    if (!line.empty())
        lines_.push_back(Line{line, 0});
    if (sorted_)
        std::stable_sort(lines_.begin(), lines_.end(), [](const Line& a, const Line& b) {
            return CompareText(a.Text, b.Text) < 0;
        });
    EndUpdate();
}

// Turning sorting off keeps the current order and fires nothing.
void TStrings::SetSorted(bool sorted) {
    sorted_ = sorted;
    if (sorted) {
        std::stable_sort(lines_.begin(), lines_.end(), [](const Line& a, const Line& b) {
            return CompareText(a.Text, b.Text) < 0;
        });
        Changed();
    }
}

void TStrings::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate is ignored, so the counter never goes negative.
    if (updating_ > 0 && --updating_ == 0)
        Changed();
}

void TStrings::Changed() {
    if (updating_ == 0 && OnChange)
        OnChange();
}
