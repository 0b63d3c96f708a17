#pragma once

#include <cstdint>
#include <memory>
#include <span>

class TComponent;
class TGeneralCom;
class TMsgDecoding;

// The kinds of receiver link, as the identification names them and the cockpit
// creates them.
enum class TReceiverClass : uint8_t {
    None,
    Sim,      // TSimCom
    Novatel4, // TNovatel4Com
    Javad,    // TJavadCom
    Ashtec,   // TAshtecCom
    Novatel,  // TNovatelCom
};

// Whether the GPS clock synchronises to the receiver's pulse per second.
enum class TPpsLock : uint8_t {
    Off,
    On,
    OutsideSimulator, // the simulator gives no pulse to lock to
};

// One kind of receiver link: its class, the name it has in messages and as the
// link's name, the messages of its decoder that carry a fix, whether the clock
// locks to its pulse, and how a link of it is made.
struct TReceiverKind {
    TReceiverClass Class;
    const char* Name;
    std::span<const uint8_t> FixMessages;
    TPpsLock PpsLock;
    std::unique_ptr<TGeneralCom> (*Create)(TComponent* owner);
    // The decoder that delivers FixMessages, of a link made by Create.
    TMsgDecoding* (*FixDecoder)(TGeneralCom& link);
    bool (*IsKindOf)(const TGeneralCom* link);

    bool LocksToPps(bool simulatorMode) const;
};

// Every kind, in the order in which the cockpit tries them.
std::span<const TReceiverKind> ReceiverKinds();
// The kind of the class; nullptr for None.
const TReceiverKind* FindReceiverKind(TReceiverClass kind);

// A new link of the class; nullptr for None.
std::unique_ptr<TGeneralCom> CreateReceiverLink(TReceiverClass kind, TComponent* owner);
// The class of an existing link (None for any other kind of link).
TReceiverClass ReceiverClassOf(const TGeneralCom* link);
