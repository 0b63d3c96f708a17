#include "sync/TCardHistory.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using TWhose = TCardHistory::TWhose;
using TCarried = TCardHistory::TCarried;

// This card: identity "C", marks m1 to m3 (its backup went on after m1 was
// imaged onto another card, which went on with x2).
TCardHistory ThisCard() {
    return TCardHistory("C", {"m1", "m2", "m3"});
}

} // namespace

TEST(CardHistoryTest, ACopyIsThisCardsOnlyByAMarkThisCardMade) {
    struct TCase {
        const char* what;
        TCardHistory history;
        TCarried copy;
        TWhose whose;
    };
    const TCase cases[] = {
        {"one of its own marks", ThisCard(), {"B", "C", "m2", {"m1", "m2"}}, TWhose::ThisCards},
        {"another card's identity", ThisCard(), {"B", "D", "d1", {"d1"}}, TWhose::AnotherCards},
        {"an image's own way since the imaging",
         ThisCard(),
         {"B", "C", "x3", {"m1", "x2", "x3"}},
         TWhose::AnotherCards},
        // This card may be an image of the copy's card that has not run
        // since, or its own history may lag behind its copies.
        {"the way of a card that shares all this card knows",
         TCardHistory("C", {"m1"}),
         {"B", "C", "x2", {"m1", "x2"}},
         TWhose::Untold},
        {"older than the marks kept", ThisCard(), {"B", "C", "m0", {"m0"}}, TWhose::Untold},
        {"no history known", TCardHistory(), {"B", "C", "m1", {"m1"}}, TWhose::Untold},
        // Copies an earlier version made tell the identities of their card
        // and backup.
        {"an earlier version's, with this card's identity",
         TCardHistory("C", {"m1"}, {"B", "C"}),
         {"A", "C", "", {}},
         TWhose::ThisCards},
        {"an earlier version's, with the backup's identity this card kept",
         TCardHistory("C", {"m1"}, {"B", "C"}),
         {"B", "", "", {}},
         TWhose::ThisCards},
        {"an earlier version's, of another card",
         ThisCard(),
         {"B", "D", "", {}},
         TWhose::AnotherCards},
        {"an earlier version's, with a backup identity alone",
         ThisCard(),
         {"B", "", "", {}},
         TWhose::Untold},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.history.Whose(c.copy), c.whose) << c.what;
}

TEST(CardHistoryTest, MarksMadeInARunAreThisCardsButDoNotMoveWhatCopiesAreToldBy) {
    TCardHistory history("C", {"m1"});
    history.Add("m2");
    EXPECT_EQ(history.Whose({"B", "C", "m2", {"m1", "m2"}}), TWhose::ThisCards);
    // As settled, this card had not gone on from m1: still untold.
    EXPECT_EQ(history.Whose({"B", "C", "x2", {"m1", "x2"}}), TWhose::Untold);
    EXPECT_EQ(history.Marks(), (std::vector<std::string>{"m1", "m2"}));
}

TEST(CardHistoryTest, TheOldestMarksGoBeyondTheOnesKept) {
    TCardHistory history("C", {});
    for (size_t i = 0; i <= TCardHistory::kKeptMarks; ++i)
        history.Add("m" + std::to_string(i));
    EXPECT_EQ(history.Marks().size(), TCardHistory::kKeptMarks);
    EXPECT_EQ(history.Marks().front(), "m1");
    EXPECT_EQ(history.Whose({"B", "C", "m0", {"m0"}}), TWhose::Untold);
    EXPECT_EQ(TCardHistory::Split(TCardHistory::Joined({"a", "b"})),
              (std::vector<std::string>{"a", "b"}));
}
