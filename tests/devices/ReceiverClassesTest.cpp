/*
 * Checks the ReceiverKinds table: each kind's factory must build a link that ReceiverClassOf maps
 * back to the kind's class, and its FixDecoder must be one of that link's own decoders. It also
 * pins which kinds lock to the pulse inside and outside the simulator.
 */
#include "devices/ReceiverClasses.h"

#include "devices/TGeneralCom.h"
#include "devices/TMsgDecoding.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The table's class, factory and decoder access must name the same link class:
// a mismatch binds the fix handler to a decoder of another link.
TEST(ReceiverKinds, EachKindMakesALinkOfItsClassAndFindsTheDecoderOfItsFixes) {
    for (const TReceiverKind& kind : ReceiverKinds()) {
        std::unique_ptr<TGeneralCom> link = CreateReceiverLink(kind.Class, nullptr);
        ASSERT_NE(link, nullptr) << kind.Name;
        EXPECT_EQ(ReceiverClassOf(link.get()), kind.Class) << kind.Name;
        // Decoders exist only after CreateDecoders, so FixDecoder is asked afterwards.
        link->CreateDecoders();
        const TMsgDecoding* decoder = kind.FixDecoder(*link);
        EXPECT_TRUE(std::ranges::any_of(link->Decoders(), [&](const auto& d) {
            return d.get() == decoder;
        })) << kind.Name;
        EXPECT_FALSE(kind.FixMessages.empty()) << kind.Name;
    }
    // TReceiverClass::None has no link, and a null link has no class.
    EXPECT_EQ(CreateReceiverLink(TReceiverClass::None, nullptr), nullptr);
    EXPECT_EQ(ReceiverClassOf(nullptr), TReceiverClass::None);
}

TEST(ReceiverKinds, OnlyTheOem3AndTheAshtechOutsideTheSimulatorLockToThePulse) {
    for (const TReceiverKind& kind : ReceiverKinds()) {
        const bool oem3 = kind.Class == TReceiverClass::Novatel;
        const bool ashtech = kind.Class == TReceiverClass::Ashtec;
        // Outside the simulator both Novatel and Ashtec classes lock to the pulse; inside it only
        // the Novatel class does.
        EXPECT_EQ(kind.LocksToPps(false), oem3 || ashtech) << kind.Name;
        EXPECT_EQ(kind.LocksToPps(true), oem3) << kind.Name;
    }
}

} // namespace
