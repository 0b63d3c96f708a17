#pragma once

#include "platform/app/TEvent.h"
#include "platform/app/TThread.h"

#include <atomic>

class TFixedDataTableHandler;

// The raw store's background indexer: wakes every 30 seconds and has the
// store index one finished store; ends itself when the store says so
// (nothing queued, the current store reached, or an error). Runs at the
// lowest priority with its own table objects.
class TFileCheckThread : public TThread {
public:
    static constexpr uint32_t WakeIntervalMs = 30000;

    explicit TFileCheckThread(TFixedDataTableHandler* handler);
    ~TFileCheckThread() override;

    // One indexing step; ignored while one is running.
    void CheckOnce();
    // Terminates and wakes the thread so that its wait ends at once.
    void Stop();

protected:
    void Execute() override;

private:
    TFixedDataTableHandler* handler_;
    std::atomic<bool> busy_{false};
    TEvent event_{true, false};
};
