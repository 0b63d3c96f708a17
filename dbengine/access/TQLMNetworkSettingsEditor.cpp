/*
 * Implements the network settings group's checked packet-size setter, the copy of its values out
 * to a settings record, and the copy between groups of exactly the same class.
 */
#include "dbengine/access/TQLMNetworkSettingsEditor.h"

#include <typeinfo>

void TQLMNetworkSettingsEditor::SetPacketSize(int32_t value) noexcept {
    // A value outside 128..65507 is dropped silently: 127 or 70000 leaves the old size.
    if (value >= 128 && value <= 65507)
        values_.PacketSize = value;
}

void TQLMNetworkSettingsEditor::GetSettings(TQLMNetworkSettings& settings) const {
    // Only the six values common to every group are written; the record's client-only values stay
    // as they were.
    settings.PacketSize = values_.PacketSize;
    settings.MaxThreadCount = values_.MaxThreadCount;
    settings.ConnectionParamsTunning = values_.ConnectionParamsTunning;
    settings.TestPacketCount = values_.TestPacketCount;
    settings.DisconnectRetryCount = values_.DisconnectRetryCount;
    settings.DisconnectDelay = values_.DisconnectDelay;
}

void TQLMNetworkSettingsEditor::Assign(const TQLMNetworkSettingsEditor& source) {
    // typeid on a reference to this polymorphic class gives the dynamic class, so a derived group
    // passed as source is refused.
    if (&source != this && typeid(source) == typeid(*this))
        values_ = source.values_;
}
