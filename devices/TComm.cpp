/*
 * Hands over the received text and leaves it empty.
 */
#include "devices/TComm.h"

#include <utility>

std::string TComm::TakeReceivedText() {
    return std::exchange(ReceivedText, std::string());
}
