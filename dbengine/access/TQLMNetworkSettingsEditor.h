#pragma once

#include <cstdint>

// The values of a network settings group, as a client or server reads them.
struct TQLMNetworkSettings {
    int32_t PacketSize = 8192;
    int32_t MaxThreadCount = 100;
    bool ConnectionParamsTunning = false;
    int32_t TestPacketCount = 8;
    int32_t DisconnectRetryCount = 12;
    int32_t DisconnectDelay = 300;
    // Client groups only.
    int32_t ConnectRetryCount = 20;
    int32_t ConnectDelay = 500;
    int32_t StartReceiveTimeOut = 60000;
    int32_t ReceiveTimeOut = 600000;
    int32_t ReceiveSleep = 1;
    int32_t MinSendTimeOut = 10000;
    int32_t SendTimeOut = 180000;
    int32_t WaitForSendSleep = 0;
    int32_t ResendDelay = 300;
    int32_t RequestDelay = 300;
    int32_t WaitForTimeOut = 120000;
    int32_t ThreadsTerminateDelay = 30000;
};

// Network settings of a connection to a remote database server. This system
// talks to no server: the group is kept and copied with its component only.
// Times are milliseconds.
class TQLMNetworkSettingsEditor {
public:
    virtual ~TQLMNetworkSettingsEditor() = default;

    int32_t PacketSize() const noexcept { return values_.PacketSize; }
    // Only 128..65507 is taken.
    void SetPacketSize(int32_t value) noexcept;
    int32_t MaxThreadCount() const noexcept { return values_.MaxThreadCount; }
    void SetMaxThreadCount(int32_t value) noexcept { values_.MaxThreadCount = value; }
    bool ConnectionParamsTunning() const noexcept { return values_.ConnectionParamsTunning; }
    void SetConnectionParamsTunning(bool value) noexcept {
        values_.ConnectionParamsTunning = value;
    }
    int32_t TestPacketCount() const noexcept { return values_.TestPacketCount; }
    void SetTestPacketCount(int32_t value) noexcept { values_.TestPacketCount = value; }
    int32_t DisconnectRetryCount() const noexcept { return values_.DisconnectRetryCount; }
    void SetDisconnectRetryCount(int32_t value) noexcept { values_.DisconnectRetryCount = value; }
    int32_t DisconnectDelay() const noexcept { return values_.DisconnectDelay; }
    void SetDisconnectDelay(int32_t value) noexcept { values_.DisconnectDelay = value; }

    // Copies the group's values into `settings` (a client group also its own).
    virtual void GetSettings(TQLMNetworkSettings& settings) const;
    // Copies every value, but only from a source of this very class; any
    // other source leaves this group unchanged.
    void Assign(const TQLMNetworkSettingsEditor& source);

protected:
    TQLMNetworkSettings values_;
};
