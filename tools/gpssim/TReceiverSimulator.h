#pragma once

#include "tools/gpssim/TPtyMaster.h"
#include "tools/gpssim/TSimDialect.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A receiver on a pseudo-terminal. It talks only at its own baud rate: while
// the link has its port set to another rate, nothing it sends arrives and what
// the link sends is lost, as with a real receiver. Command lines the link
// writes are answered by the dialect and by scripted answers.
//
// Nothing here waits or keeps time: the caller decides when epochs go out
// (tests step it by hand; the gpssim program paces it by the clock).
class TReceiverSimulator {
public:
    TReceiverSimulator(std::unique_ptr<TSimDialect> dialect, uint32_t baud);

    const std::string& SlavePath() const { return Pty.SlavePath(); }
    int Fd() const { return Pty.Fd(); }
    uint32_t Baud() const { return FBaud; }
    void SetBaud(uint32_t baud) { FBaud = baud; }
    TSimDialect& Dialect() { return *FDialect; }
    // The link's port runs at our rate.
    bool RateMatches() const { return Pty.LinkBaud() == FBaud; }

    // Sends bytes as the receiver; returns how many reached the line (0 at a
    // foreign rate).
    std::size_t Send(const std::string& bytes);
    std::size_t SendEpoch(const TSimFix& fix);

    // After a command line starting with `prefix`, `reply` is sent (a CR LF is
    // added when it has no line end).
    void AddAnswer(const std::string& prefix, const std::string& reply);
    // Reads what the link wrote and answers every complete line; returns the
    // lines completed by this call.
    std::vector<std::string> ServiceInput();
    const std::vector<std::string>& ReceivedLines() const { return Received; }

    uint64_t EpochsSent() const { return FEpochsSent; }
    uint64_t DroppedBytes() const { return Pty.DroppedBytes(); }
    uint64_t IgnoredBytes() const { return FIgnored; }

private:
    void Answer(const std::string& line);

    TPtyMaster Pty;
    std::unique_ptr<TSimDialect> FDialect;
    uint32_t FBaud;
    std::string Pending;
    std::vector<std::string> Received;
    std::vector<std::pair<std::string, std::string>> Answers;
    uint64_t FEpochsSent = 0;
    uint64_t FIgnored = 0;
};
