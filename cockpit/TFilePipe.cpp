#include "cockpit/TFilePipe.h"

#include "platform/rtl/TScopeGuard.h"

#include <array>

namespace {
constexpr size_t ReadBlock = 4096;
} // namespace

TFilePipe::TFilePipe(const std::string& fileName) : FFileName(fileName), Wake(true, false) {
    File = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
    OutputBuffer.reserve(BufferLimit);
}

void TFilePipe::Stop() {
    Terminate();
    Wake.SetEvent();
    Resume(); // a pipe suspended while the replay is off must run to see the stop
}

void TFilePipe::Execute() {
    while (true) {
        if (Wake.WaitFor(PeriodMs) != wrTimeout)
            break;
        Step();
        if (Terminated())
            break;
    }
}

void TFilePipe::Step() {
    if (Busy.exchange(true))
        return;
    const TScopeGuard notBusy([this] { Busy = false; });
    bool failed = false;
    Synchronize([this, &failed] {
        try {
            ReadLine();
        } catch (const Exception& e) {
            LastException = std::current_exception();
            LastErrorText = e.Message();
            failed = true;
        } catch (const std::exception& e) {
            LastException = std::current_exception();
            LastErrorText = e.what();
            failed = true;
        }
    });
    if (!failed)
        return;
    Synchronize([this] {
        if (!OnError)
            return;
        try {
            std::rethrow_exception(LastException);
        } catch (const Exception& e) {
            OnError(nullptr, e);
        } catch (const std::exception& e) {
            OnError(nullptr, Exception(e.what()));
        }
    });
}

void TFilePipe::Reopen() {
    // The old file stays (at its end) when the new open fails, and the next
    // line tries again.
    File = std::make_unique<TFileStream>(FFileName, fmOpenRead | fmShareDenyWrite);
    Pending.clear();
    PendingPos = 0;
    AtEnd = false;
}

bool TFilePipe::Fill() {
    if (AtEnd)
        return false;
    std::array<char, ReadBlock> block;
    const auto got = static_cast<size_t>(File->Read(block.data(), block.size()));
    if (got == 0) {
        AtEnd = true;
        return false;
    }
    Pending.erase(0, PendingPos);
    PendingPos = 0;
    Pending.append(block.data(), got);
    return true;
}

// A line ends at LF, CR LF or a lone CR; the last line may have no end.
bool TFilePipe::NextLine(std::string& line) {
    while (true) {
        const size_t end = Pending.find_first_of("\r\n", PendingPos);
        if (end != std::string::npos &&
            (Pending[end] == '\n' || end + 1 < Pending.size() || AtEnd)) {
            line.assign(Pending, PendingPos, end - PendingPos);
            PendingPos = end + 1;
            if (Pending[end] == '\r' && PendingPos < Pending.size() && Pending[PendingPos] == '\n')
                ++PendingPos;
            return true;
        }
        if (!Fill()) {
            if (PendingPos >= Pending.size())
                return false;
            line.assign(Pending, PendingPos, std::string::npos);
            PendingPos = Pending.size();
            return true;
        }
    }
}

void TFilePipe::ReadLine() {
    std::string line;
    if (!NextLine(line)) {
        Reopen(); // the replay runs in a loop
        if (!NextLine(line))
            line.clear(); // an empty file gives empty lines
    }
    line += "\r\n";
    if (OutputBuffer.size() + line.size() < BufferLimit)
        OutputBuffer += line;
}
