/*
 * Sits between the dialect and the pseudo-terminal. Outgoing text goes through Send, which drops
 * it unless the link's port rate equals FBaud. Incoming bytes go through ServiceInput, which
 * splits them into lines and hands each line to Answer. Answer sends the dialect's reply, then
 * every matching scripted reply, and only after that takes a pending rate change, so the reply to
 * a rate command still goes out at the old rate.
 */
#include "tools/gpssim/TReceiverSimulator.h"

TReceiverSimulator::TReceiverSimulator(std::unique_ptr<TSimDialect> dialect, uint32_t baud)
    : FDialect(std::move(dialect)), FBaud(baud) {}

std::size_t TReceiverSimulator::Send(const std::string& bytes) {
    if (bytes.empty() || !RateMatches()) {
        return 0;
    }
    return Pty.Write(bytes);
}

std::size_t TReceiverSimulator::SendEpoch(const TSimFix& fix) {
    const std::size_t sent = Send(FDialect->EpochText(fix));
    if (sent > 0) {
        ++FEpochsSent;
    }
    return sent;
}

void TReceiverSimulator::AddAnswer(const std::string& prefix, const std::string& reply) {
    Answers.emplace_back(prefix, reply);
}

std::vector<std::string> TReceiverSimulator::ServiceInput() {
    std::vector<std::string> lines;
    const std::string got = Pty.Read();
    if (got.empty()) {
        return lines;
    }
    if (!RateMatches()) {
        FIgnored += got.size(); // garbled at the wrong rate: nothing understood
        return lines;
    }
    // Bytes after the last line end stay in Pending for the next call. A CR LF pair yields one
    // line, because the empty piece between the two characters fails the i > start test.
    Pending += got;
    std::size_t start = 0;
    for (std::size_t i = 0; i < Pending.size(); ++i) {
        if (Pending[i] != '\r' && Pending[i] != '\n') {
            continue;
        }
        if (i > start) {
            lines.push_back(Pending.substr(start, i - start));
        }
        start = i + 1;
    }
    Pending.erase(0, start);
    for (const std::string& line : lines) {
        Received.push_back(line);
        Answer(line);
    }
    return lines;
}

void TReceiverSimulator::Answer(const std::string& line) {
    Send(FDialect->Answer(line));
    for (const auto& [prefix, reply] : Answers) {
        // Every scripted answer whose prefix matches is sent, in the order they were added; an
        // empty prefix matches every line.
        if (line.compare(0, prefix.size(), prefix) == 0) {
            const bool ended = !reply.empty() && (reply.back() == '\n' || reply.back() == '\r');
            Send(ended ? reply : reply + "\r\n");
        }
    }
    if (const uint32_t baud = FDialect->TakeNewBaud(); baud != 0) {
        FBaud = baud;
    }
}
