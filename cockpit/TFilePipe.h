#pragma once

#include "platform/app/TEvent.h"
#include "platform/app/TThread.h"
#include "platform/os/TFileStream.h"
#include "platform/rtl/Exception.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>

// Replays a recorded text file of receiver output, one line every 16 ms, into
// OutputBuffer, which the simulator window offers to the receiver link in place
// of its own lines. The file plays in a loop; a line that would take the buffer
// to 2048 characters or more is dropped.
//
// The thread only keeps time: each line is read and appended in the main thread
// (Synchronize), so the buffer is never written while the receiver link
// consumes it. A failure is kept and handed to OnError in a second
// synchronized call.
//
// The pipe frees itself when it ends: make it with
// TThread::CreateFreeOnTerminate<TFilePipe>(fileName), Resume it, Suspend it
// while the replay is off, and end it with Stop (which also ends a suspended
// pipe). Point the receiver link elsewhere before stopping: the buffer goes
// with the pipe.
class TFilePipe : public TThread {
public:
    static constexpr uint32_t PeriodMs = 16;
    static constexpr size_t BufferLimit = 2048;

    using TErrorHandler = std::function<void(TObject* Sender, const Exception& E)>;

    // Opens the file; raises the file system's error when it cannot.
    explicit TFilePipe(const std::string& fileName);

    void Stop();
    // Reads the next line (the file's first again after its last) and appends
    // it with CR LF when it fits. Main thread.
    void ReadLine();

    const std::string& FileName() const { return FFileName; }
    std::string LastError() const { return LastErrorText; } // main thread

    // Main thread only (written by ReadLine, consumed by the receiver link).
    std::string OutputBuffer;
    TErrorHandler OnError;

protected:
    void Execute() override;

private:
    void Step();
    void Reopen();
    bool NextLine(std::string& line);
    bool Fill();

    std::string FFileName;
    std::unique_ptr<TFileStream> File;
    std::string Pending; // read from the file, not yet cut into lines
    size_t PendingPos = 0;
    bool AtEnd = false;
    TEvent Wake;
    std::atomic<bool> Busy{false};
    std::exception_ptr LastException;
    std::string LastErrorText;
};
