/*
 * Keeps a card's backup history and tells whose a copy is. It holds the card's identity, a list of
 * at most kKeptMarks marks with a set for lookup, and the identities that unmarked copies may
 * carry. The constructor also fixes the newest mark at settling. Whose first judges a copy by its
 * mark, or by identity when the copy has no mark. It then falls back to asking whether the copy
 * went on from a shared past without the settled newest mark. Joined, Split and NewMark store
 * marks as text and make new ones.
 */
#include "sync/TCardHistory.h"

#include <random>
#include <sstream>
#include <utility>

namespace {

// 32 hexadecimal digits of 4 bits each make 128 bits.
constexpr size_t kMarkLength = 32;

} // namespace

TCardHistory::TCardHistory(std::string card, std::vector<std::string> marks,
                           std::set<std::string> identities)
    : card_(std::move(card)), identities_(std::move(identities)) {
    for (std::string& mark : marks)
        Add(mark);
    // Taken after every Add, so empty and repeated marks are already gone and the cap is applied.
    // Later calls to Add leave it as it is.
    settledNewest_ = marks_.empty() ? std::string() : marks_.back();
}

void TCardHistory::Add(const std::string& mark) {
    if (mark.empty() || known_.count(mark) != 0)
        return;
    marks_.push_back(mark);
    known_.insert(mark);
    // Adding the 1001st mark drops the oldest from both the list and the set, so Knows forgets it.
    if (marks_.size() > kKeptMarks) {
        known_.erase(marks_.front());
        marks_.erase(marks_.begin());
    }
}

bool TCardHistory::Knows(const std::string& mark) const {
    return !mark.empty() && known_.count(mark) != 0;
}

TCardHistory::TWhose TCardHistory::Whose(const TCarried& copy) const {
    if (!Known())
        return TWhose::Untold;
    // A copy made by an earlier version tells its card, or else its backup.
    const std::string& identity = !copy.card.empty() ? copy.card : copy.backup;
    if (copy.mark.empty() ? identities_.count(identity) != 0 : Knows(copy.mark))
        return TWhose::ThisCards;
    if (!copy.card.empty() && copy.card != card_)
        return TWhose::AnotherCards;
    if (copy.mark.empty())
        return TWhose::Untold;
    std::vector<std::string> copyMarks = copy.marks;
    copyMarks.push_back(copy.mark);
    // Example: settled newest B. A copy with marks A, C shares A but lacks B, so it is another
    // card's. A copy with A, B, C holds B and is left untold.
    return WentOnWithoutThisCard(copyMarks) ? TWhose::AnotherCards : TWhose::Untold;
}

// Whether the copy's marks share a past with this card's, and the copy was
// made without the mark this card last made before it was judged: both went
// on from what they share, each its own way.
bool TCardHistory::WentOnWithoutThisCard(const std::vector<std::string>& copyMarks) const {
    if (settledNewest_.empty())
        return false;
    bool shared = false;
    for (const std::string& mark : copyMarks) {
        // The copy holds this card's settled newest mark, so it may be this card's own later
        // backup.
        if (mark == settledNewest_)
            return false;
        shared = shared || Knows(mark);
    }
    return shared;
}

std::string TCardHistory::Joined(const std::vector<std::string>& marks) {
    std::string text;
    // Split cuts on any whitespace, so a round trip holds only for marks without spaces.
    for (const std::string& mark : marks)
        text += (text.empty() ? "" : " ") + mark;
    return text;
}

std::vector<std::string> TCardHistory::Split(const std::string& text) {
    std::vector<std::string> marks;
    std::istringstream words(text);
    for (std::string mark; words >> mark;)
        marks.push_back(mark);
    return marks;
}

std::string TCardHistory::NewMark() {
    static const char* const kDigits = "0123456789ABCDEF";
    std::random_device random;
    std::string mark;
    while (mark.size() < kMarkLength) {
        const unsigned bits = random();
        // Each draw gives eight digits from 32 bits, so four draws fill the mark.
        for (int shift = 0; shift < 32 && mark.size() < kMarkLength; shift += 4)
            mark += kDigits[(bits >> shift) & 0xF];
    }
    return mark;
}
