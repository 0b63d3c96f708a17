#include "devices/ReceiverClasses.h"

#include "devices/TAshtecCom.h"
#include "devices/TJavadCom.h"
#include "devices/TNovatel4Com.h"
#include "devices/TNovatelCom.h"
#include "devices/TSimCom.h"

std::unique_ptr<TGeneralCom> CreateReceiverLink(TReceiverClass kind, TComponent* owner) {
    switch (kind) {
    case TReceiverClass::Sim:
        return std::make_unique<TSimCom>(owner);
    case TReceiverClass::Novatel4:
        return std::make_unique<TNovatel4Com>(owner);
    case TReceiverClass::Javad:
        return std::make_unique<TJavadCom>(owner);
    case TReceiverClass::Ashtec:
        return std::make_unique<TAshtecCom>(owner);
    case TReceiverClass::Novatel:
        return std::make_unique<TNovatelCom>(owner);
    case TReceiverClass::None:
        break;
    }
    return nullptr;
}

TReceiverClass ReceiverClassOf(const TGeneralCom* link) {
    if (dynamic_cast<const TSimCom*>(link) != nullptr)
        return TReceiverClass::Sim;
    if (dynamic_cast<const TNovatel4Com*>(link) != nullptr)
        return TReceiverClass::Novatel4;
    if (dynamic_cast<const TJavadCom*>(link) != nullptr)
        return TReceiverClass::Javad;
    if (dynamic_cast<const TAshtecCom*>(link) != nullptr)
        return TReceiverClass::Ashtec;
    if (dynamic_cast<const TNovatelCom*>(link) != nullptr)
        return TReceiverClass::Novatel;
    return TReceiverClass::None;
}
