/*
 * Exposes the client-side fields of the inherited values_ settings record as typed getters and
 * setters, each a direct read or write. GetSettings hands out the whole record, so the caller gets
 * the common group's fields and these client fields together in one copy. This class adds no state
 * of its own; everything lives in values_.
 */
#pragma once

#include "dbengine/access/TQLMNetworkSettingsEditor.h"

// The network settings of the client end of a server connection: the common
// group and the client's connect, receive and send timing (milliseconds).
class TQLMClientNetworkSettingsEditor : public TQLMNetworkSettingsEditor {
public:
    // Setters store any value, zero or negative included; nothing here clamps or validates them.
    int32_t ConnectRetryCount() const noexcept { return values_.ConnectRetryCount; }
    void SetConnectRetryCount(int32_t value) noexcept { values_.ConnectRetryCount = value; }
    int32_t ConnectDelay() const noexcept { return values_.ConnectDelay; }
    void SetConnectDelay(int32_t value) noexcept { values_.ConnectDelay = value; }
    // StartReceiveTimeOut and ReceiveTimeOut are separate fields, so setting one leaves the other
    // unchanged.
    int32_t StartReceiveTimeOut() const noexcept { return values_.StartReceiveTimeOut; }
    void SetStartReceiveTimeOut(int32_t value) noexcept { values_.StartReceiveTimeOut = value; }
    int32_t ReceiveTimeOut() const noexcept { return values_.ReceiveTimeOut; }
    void SetReceiveTimeOut(int32_t value) noexcept { values_.ReceiveTimeOut = value; }
    int32_t ReceiveSleep() const noexcept { return values_.ReceiveSleep; }
    void SetReceiveSleep(int32_t value) noexcept { values_.ReceiveSleep = value; }
    int32_t MinSendTimeOut() const noexcept { return values_.MinSendTimeOut; }
    void SetMinSendTimeOut(int32_t value) noexcept { values_.MinSendTimeOut = value; }
    int32_t SendTimeOut() const noexcept { return values_.SendTimeOut; }
    void SetSendTimeOut(int32_t value) noexcept { values_.SendTimeOut = value; }
    int32_t WaitForSendSleep() const noexcept { return values_.WaitForSendSleep; }
    void SetWaitForSendSleep(int32_t value) noexcept { values_.WaitForSendSleep = value; }
    int32_t ResendDelay() const noexcept { return values_.ResendDelay; }
    void SetResendDelay(int32_t value) noexcept { values_.ResendDelay = value; }
    int32_t RequestDelay() const noexcept { return values_.RequestDelay; }
    void SetRequestDelay(int32_t value) noexcept { values_.RequestDelay = value; }
    int32_t WaitForTimeOut() const noexcept { return values_.WaitForTimeOut; }
    void SetWaitForTimeOut(int32_t value) noexcept { values_.WaitForTimeOut = value; }
    int32_t ThreadsTerminateDelay() const noexcept { return values_.ThreadsTerminateDelay; }
    void SetThreadsTerminateDelay(int32_t value) noexcept { values_.ThreadsTerminateDelay = value; }

    // Overwrites settings entirely by plain assignment of values_, client fields included, rather
    // than merging into it.
    void GetSettings(TQLMNetworkSettings& settings) const override { settings = values_; }
};
