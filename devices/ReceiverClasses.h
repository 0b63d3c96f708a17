#pragma once

#include <cstdint>
#include <memory>

class TComponent;
class TGeneralCom;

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

// A new link of the class; nullptr for None.
std::unique_ptr<TGeneralCom> CreateReceiverLink(TReceiverClass kind, TComponent* owner);
// The class of an existing link (None for any other kind of link).
TReceiverClass ReceiverClassOf(const TGeneralCom* link);
