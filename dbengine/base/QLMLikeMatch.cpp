/*
 * Matches SQL LIKE patterns over bytes or UTF-16 units through one template. The template walks
 * text and pattern together and remembers only two positions: the pattern just after the last '%',
 * and the text position tried there.
 */
#include "dbengine/base/QLMLikeMatch.h"

#include "dbengine/base/TQLMCollation.h"

namespace {

// Greedy matching that only ever backtracks to the last '%': everything
// before it is already matched, and a later '%' can absorb whatever an
// earlier one could, so no other retry is needed.
template <class C>
bool Match(const C* text, size_t textSize, const C* pattern, size_t patternSize, bool ignoreCase,
           int64_t* steps) {
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t t = 0;
    size_t p = 0;
    // kNone means no '%' has been seen yet, so a mismatch then ends the match at once.
    size_t resumePattern = kNone;
    size_t resumeText = 0;
    int64_t count = 0;
    while (t < textSize) {
        ++count;
        if (p < patternSize && pattern[p] == C('%')) {
            resumePattern = ++p;
            resumeText = t;
        } else if (p < patternSize && (pattern[p] == C('_') ||
                                       TQLMCollation::SameChar(pattern[p], text[t], ignoreCase))) {
            ++p;
            ++t;
        } else if (resumePattern != kNone) {
            p = resumePattern;
            // Retries the last '%' absorbing one more character. For example, text "abc" with
            // pattern "%c": 'a' and 'b' each fail against 'c' and advance resumeText, then 'c'
            // matches and both ends are reached.
            t = ++resumeText;
        } else {
            break;
        }
    }
    // Trailing '%'s match the empty rest, so "ab" matches "ab%%".
    while (p < patternSize && pattern[p] == C('%'))
        ++p;
    if (steps)
        *steps = count;
    return t == textSize && p == patternSize;
}

} // namespace

bool MatchLikePattern(std::string_view text, std::string_view pattern, bool ignoreCase,
                      int64_t* steps) {
    // Bytes are passed as uint8_t, so values above 127 reach SameChar unsigned.
    return Match(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                 reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size(), ignoreCase,
                 steps);
}

bool MatchLikePatternWide(std::u16string_view text, std::u16string_view pattern, bool ignoreCase,
                          int64_t* steps) {
    return Match(text.data(), text.size(), pattern.data(), pattern.size(), ignoreCase, steps);
}
