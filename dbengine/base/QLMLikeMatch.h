#pragma once

#include <cstdint>
#include <string_view>

// SQL LIKE: '%' matches any run of characters (also none), '_' any one
// character; there is no escape character. Characters compare as
// TQLMCollation::SameChar does. The match takes at most about
// text length x pattern length steps, whatever the pattern; `steps`, when
// given, receives the number taken.
bool MatchLikePattern(std::string_view text, std::string_view pattern, bool ignoreCase,
                      int64_t* steps = nullptr);
bool MatchLikePatternWide(std::u16string_view text, std::u16string_view pattern, bool ignoreCase,
                          int64_t* steps = nullptr);
