#pragma once

#include "PCSCRaw.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TReaderListThread;

// Lives on the main thread and runs the monitor's pending call there when woken.
class TMainThreadCaller : public QObject {
public:
    explicit TMainThreadCaller(TReaderListThread& monitor) : m_monitor(monitor) {}
    bool event(QEvent* e) override;

private:
    TReaderListThread& m_monitor;
};

// The one background thread: notices readers coming and going and cards going in and
// out. It never touches readers or the event queue itself; all such work runs on the
// main thread through a blocking call, woken by an event posted to an object of the
// thread that creates the monitor (the main thread).
//
// It waits in the service for a change rather than asking ten times a second: an idle
// counter PC then costs next to nothing, and a card is noticed as soon as the service
// sees it. The reader list and the readers' states are still looked at once a second,
// in case a notification never comes.
class TReaderListThread : public QThread {
public:
    explicit TReaderListThread(const TPCSCRaw& raw);
    ~TReaderListThread() override;

    // Starts the thread; use this rather than QThread::start.
    void Begin();
    // Asks the thread to end: wakes it from its pause and cancels a pending wait.
    void RequestStop();
    // Runs the call the thread is waiting for on the calling (main) thread, if any. The
    // owner calls this while waiting for the thread to end; the event does it otherwise.
    void RunPendingCall();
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
    bool ReadersChanged();
    void Reestablish();
    void RebuildWaitList(std::vector<TSCardReaderState>& states, std::vector<std::string>& names) const;
    void Pause(std::chrono::milliseconds span);

    const TPCSCRaw& m_raw;
    std::unique_ptr<TMainThreadCaller> m_caller;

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
    // Set under m_sleepMutex: the thread was started, and its last step is done. The
    // destructor waits for the latter through our own mutex, so race checkers see it.
    bool m_begun = false;
    bool m_finished = false;

    // The hand-off of a call to the main thread goes through this mutex and condition, not
    // through Qt (whose own locking race checkers cannot see); Qt only wakes the thread.
    std::mutex m_callMutex;
    std::condition_variable m_callFinished;
    const std::function<void()>* m_pendingCall = nullptr;
    bool m_callDone = false;
};
