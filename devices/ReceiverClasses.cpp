/*
 * Holds the table of receiver-link kinds and looks kinds up by class or by an existing link. Each
 * table entry is built from one link type through templates. The templates supply its factory, its
 * decoder accessor and its type test. The lookup functions scan the table in its listed order.
 */
#include "devices/ReceiverClasses.h"

#include "devices/TAshtecCom.h"
#include "devices/TJavadCom.h"
#include "devices/TNovatel4Com.h"
#include "devices/TNovatelCom.h"
#include "devices/TSimCom.h"

#include <array>

namespace {

template <class T>
std::unique_ptr<TGeneralCom> Create(TComponent* owner) {
    return std::make_unique<T>(owner);
}

template <class T>
TMsgDecoding* FixDecoderOf(TGeneralCom& link) {
    return static_cast<T&>(link).Decoder();
}

template <class T>
bool IsKindOf(const TGeneralCom* link) {
    return dynamic_cast<const T*>(link) != nullptr;
}

template <class T>
constexpr TReceiverKind Kind(TReceiverClass kind, const char* name,
                             std::span<const uint8_t> fixMessages, TPpsLock lock) {
    // Each function pointer is instantiated for T, so the table needs no virtual calls to create,
    // test or reach the decoder of a link.
    return {kind, name, fixMessages, lock, &Create<T>, &FixDecoderOf<T>, &IsKindOf<T>};
}

constexpr uint8_t SimFix[] = {nmRMC};
constexpr uint8_t Novatel4Fix[] = {n4BestPos, n4InsPva};
constexpr uint8_t JavadFix[] = {0}; // NAVPOS, the decoder's only message
constexpr uint8_t AshtechFix[] = {asPos};
constexpr uint8_t NovatelFix[] = {nvPosA};

constexpr std::array Kinds = {
    Kind<TSimCom>(TReceiverClass::Sim, "Sim", SimFix, TPpsLock::Off),
    Kind<TNovatel4Com>(TReceiverClass::Novatel4, "Novatel4", Novatel4Fix, TPpsLock::Off),
    Kind<TJavadCom>(TReceiverClass::Javad, "Javad", JavadFix, TPpsLock::Off),
    Kind<TAshtecCom>(TReceiverClass::Ashtec, "Ashtech", AshtechFix, TPpsLock::OutsideSimulator),
    Kind<TNovatelCom>(TReceiverClass::Novatel, "Novatel", NovatelFix, TPpsLock::On),
};

} // namespace

bool TReceiverKind::LocksToPps(bool simulatorMode) const {
    // For example, Ashtech in simulator mode gives false, while Novatel gives true in either mode.
    return PpsLock == TPpsLock::On || (PpsLock == TPpsLock::OutsideSimulator && !simulatorMode);
}

std::span<const TReceiverKind> ReceiverKinds() {
    return Kinds;
}

const TReceiverKind* FindReceiverKind(TReceiverClass kind) {
    // None has no entry, so it gives nullptr.
    for (const TReceiverKind& k : Kinds)
        if (k.Class == kind)
            return &k;
    return nullptr;
}

std::unique_ptr<TGeneralCom> CreateReceiverLink(TReceiverClass kind, TComponent* owner) {
    const TReceiverKind* k = FindReceiverKind(kind);
    return k != nullptr ? k->Create(owner) : nullptr;
}

TReceiverClass ReceiverClassOf(const TGeneralCom* link) {
    // The first kind whose dynamic_cast succeeds wins, so table order decides a link that matches
    // more than one type.
    for (const TReceiverKind& k : Kinds)
        if (k.IsKindOf(link))
            return k.Class;
    return TReceiverClass::None;
}
