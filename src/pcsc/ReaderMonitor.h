#pragma once

#include "PCSCRaw.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class QObject;

// The one background thread: notices readers coming and going and cards going in and
// out. It never touches readers or the event queue itself; all such work runs on the
// main thread through a blocking call posted to `mainThreadContext`.
//
// It waits in the service for a change rather than asking ten times a second: an idle
// counter PC then costs next to nothing, and a card is noticed as soon as the service
// sees it. The reader list and the readers' states are still looked at once a second,
// in case a notification never comes.
class TReaderListThread : public QThread {
public:
    TReaderListThread(const TPCSCRaw& raw, QObject* mainThreadContext);
    ~TReaderListThread() override;

    // Asks the thread to end: wakes it from its pause and cancels a pending wait.
    void RequestStop();
    bool StopRequested() const { return m_stop.load(); }

    std::function<void()> OnPoll;
    std::function<void()> OnReadersChanged;

    // Shortest time between two looks at the service, and the pause after a failure.
    static constexpr int PassIntervalMs = 100;
    // Longest wait for a change before the list and states are looked at anyway.
    static constexpr int WaitForChangeMs = 1000;

protected:
    void run() override;

private:
    void RunOnMainThread(const std::function<void()>& work);
    void RunPendingCall();
    bool ReadersChanged();
    void Reestablish();
    void RebuildWaitList(std::vector<SCARD_READERSTATE>& states, std::vector<std::string>& names) const;
    void Pause(std::chrono::milliseconds span);

    const TPCSCRaw& m_raw;
    QObject* m_mainThreadContext;

    // Guards the context against a cancel from the owner while it is being replaced.
    mutable std::mutex m_contextMutex;
    SCARDCONTEXT m_context = 0;
    bool m_haveContext = false;

    std::vector<std::string> m_lastReaders;
    bool m_firstPass = true;
    std::chrono::steady_clock::time_point m_lastRetry{};

    std::atomic<bool> m_stop{false};
    std::mutex m_sleepMutex;
    std::condition_variable m_sleep;

    // The hand-off of a call to the main thread. It goes through this mutex rather than
    // only through Qt's blocking queued call, so that race checkers see the ordering.
    std::mutex m_callMutex;
    std::condition_variable m_callFinished;
    const std::function<void()>* m_pendingCall = nullptr;
    bool m_callDone = false;
};
