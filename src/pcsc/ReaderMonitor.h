#pragma once

#include "PCSCRaw.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class QObject;

// The one background thread: notices readers coming and going and paces the polling
// of reader states. It never touches readers or the event queue itself; all such work
// runs on the main thread through a blocking queued call on `mainThreadContext`.
class TReaderListThread : public QThread {
public:
    TReaderListThread(const TPCSCRaw& raw, QObject* mainThreadContext);
    ~TReaderListThread() override;

    // Asks the thread to end: wakes it from its pause and cancels a pending query.
    void RequestStop();
    bool StopRequested() const { return m_stop.load(); }

    std::function<void()> OnPoll;
    std::function<void()> OnReadersChanged;

    static constexpr int PassIntervalMs = 100;

protected:
    void run() override;

private:
    void RunOnMainThread(const std::function<void()>& work);
    bool ReadersChanged();
    void Reestablish();

    const TPCSCRaw& m_raw;
    QObject* m_mainThreadContext;
    SCARDCONTEXT m_context = 0;
    bool m_haveContext = false;
    std::vector<std::string> m_lastReaders;
    bool m_firstPass = true;
    int m_passesSinceRetry = 0;

    std::atomic<bool> m_stop{false};
    std::mutex m_sleepMutex;
    std::condition_variable m_sleep;
};
