#pragma once

#include "core/TTimeWindow.h"

#include <cstdint>
#include <functional>
#include <string>

class TMsgDecoding;

using TCommandAckEvent = std::function<void(int32_t MessageIndex)>;
using TCommandReplyEvent = std::function<void(const std::string& CommandText)>;

// One queued command of a receiver link. It holds the queue from its sending
// until its acknowledge or reply message arrives or its time-out passes.
struct TPortCommand {
    TMsgDecoding* Decoder = nullptr; // whose messages count as replies; nullptr = none
    int32_t AckMessage = -1;         // message index that acknowledges; -1 = none
    int32_t ReplyMessage = -1;       // message index that answers otherwise; -1 = none
    int32_t ReplyTimeOut = 0;        // ms to wait after sending; <= 0 = do not wait
    TTimeWindow Deadline{};
    int32_t DelayAfterSend = 0; // ms of busy wait right after writing
    TCommandAckEvent OnAck;
    TCommandReplyEvent OnReply;
    TCommandAckEvent OnTimeOut; // given AckMessage after the last try
    int32_t Tries = 1;          // sends allowed in all
    bool Sent = false;
    std::string Text; // without line end; at most 255 characters
};

// One received message, offered to the command queue.
struct TPortReply {
    int32_t MessageIndex = 0;
    TMsgDecoding* Decoder = nullptr;
};
