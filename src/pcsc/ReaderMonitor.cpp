#include "ReaderMonitor.h"

#include <QCoreApplication>
#include <QEvent>

namespace {
// pcsc-lite recognises the plug-and-play pseudo reader in any letter case.
const char PnPReaderName[] = "\\\\?PnP?\\Notification";
// After the service went away, try a new context about once a second.
constexpr auto RetryInterval = std::chrono::seconds(1);
// The reader list and states are looked at this often even when no change is notified.
constexpr auto SafetyInterval = std::chrono::milliseconds(TReaderListThread::WaitForChangeMs);
} // namespace

bool TMainThreadCaller::event(QEvent* e) {
    if (e->type() != QEvent::User)
        return QObject::event(e);
    m_monitor.RunPendingCall();
    return true;
}

TReaderListThread::TReaderListThread(const TPCSCRaw& raw)
    : m_raw(raw), m_caller(std::make_unique<TMainThreadCaller>(*this)) {
    setStackSize(4 * 1024 * 1024);
    m_haveContext = m_raw.SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_context) == SCARD_S_SUCCESS;
}

TReaderListThread::~TReaderListThread() {
    RequestStop();
    wait();
    {
        std::unique_lock lock(m_sleepMutex);
        m_sleep.wait(lock, [this] { return !m_begun || m_finished; });
    }
    if (m_haveContext)
        m_raw.SCardReleaseContext(m_context);
}

void TReaderListThread::Begin() {
    {
        std::lock_guard lock(m_sleepMutex);
        m_begun = true;
    }
    start();
}

void TReaderListThread::RequestStop() {
    {
        std::lock_guard lock(m_sleepMutex);
        m_stop = true;
    }
    m_sleep.notify_all();
    std::lock_guard lock(m_contextMutex);
    if (m_haveContext)
        m_raw.SCardCancel(m_context);
}

void TReaderListThread::Pause(std::chrono::milliseconds span) {
    std::unique_lock lock(m_sleepMutex);
    m_sleep.wait_for(lock, span, [this] { return m_stop.load(); });
}

void TReaderListThread::RunOnMainThread(const std::function<void()>& work) {
    if (!work)
        return;
    // Made before the hand-off below, which then orders it before the main thread frees it.
    auto* wake = new QEvent(QEvent::User);
    {
        std::lock_guard lock(m_callMutex);
        m_pendingCall = &work;
        m_callDone = false;
    }
    QCoreApplication::postEvent(m_caller.get(), wake);
    std::unique_lock lock(m_callMutex);
    m_callFinished.wait(lock, [this] { return m_callDone; });
}

void TReaderListThread::RunPendingCall() {
    const std::function<void()>* work = nullptr;
    {
        std::lock_guard lock(m_callMutex);
        work = m_pendingCall;
        m_pendingCall = nullptr;
    }
    // A wake-up whose call the owner already ran while stopping us finds nothing to do.
    if (work == nullptr)
        return;
    // The owner may be stopping us while this call was queued.
    if (!m_stop)
        (*work)();
    {
        std::lock_guard lock(m_callMutex);
        m_callDone = true;
    }
    m_callFinished.notify_all();
}

void TReaderListThread::Reestablish() {
    std::lock_guard lock(m_contextMutex);
    if (m_haveContext)
        m_raw.SCardReleaseContext(m_context);
    m_haveContext = m_raw.SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_context) == SCARD_S_SUCCESS;
}

// Readers listed in the service's own configuration never raise the plug-and-play
// notification, so the list is also compared now and then.
bool TReaderListThread::ReadersChanged() {
    std::vector<std::string> readers;
    DWORD length = 0;
    LONG rc = m_raw.SCardListReaders(m_context, nullptr, nullptr, &length);
    if (rc == SCARD_S_SUCCESS && length > 0) {
        std::vector<char> buffer(length * 2 + 2, 0);
        DWORD size = static_cast<DWORD>(buffer.size());
        rc = m_raw.SCardListReaders(m_context, nullptr, buffer.data(), &size);
        if (rc == SCARD_S_SUCCESS)
            MultiStringToList(buffer.data(), size, &readers);
    }
    const auto now = std::chrono::steady_clock::now();
    if ((IsServiceLost(rc) || !m_haveContext) && now - m_lastRetry >= RetryInterval) {
        m_lastRetry = now;
        Reestablish();
    }
    const bool changed = m_firstPass || readers != m_lastReaders;
    m_firstPass = false;
    m_lastReaders = std::move(readers);
    return changed;
}

// The plug-and-play entry first, then one entry per known reader. A reader already
// waited on keeps the state last seen, so only a real change ends the next wait.
void TReaderListThread::RebuildWaitList(std::vector<TSCardReaderState>& states, std::vector<std::string>& names) const {
    std::vector<TSCardReaderState> next(1 + m_lastReaders.size());
    next[0] = states[0];
    for (std::size_t i = 0; i < m_lastReaders.size(); ++i) {
        next[i + 1].dwCurrentState = SCARD_STATE_UNAWARE;
        for (std::size_t j = 0; j < names.size(); ++j)
            if (names[j] == m_lastReaders[i])
                next[i + 1].dwCurrentState = states[j + 1].dwCurrentState;
    }
    names = m_lastReaders;
    next[0].szReader = PnPReaderName;
    for (std::size_t i = 0; i < names.size(); ++i)
        next[i + 1].szReader = names[i].c_str();
    states = std::move(next);
}

void TReaderListThread::run() {
    using clock = std::chrono::steady_clock;
    constexpr auto passInterval = std::chrono::milliseconds(PassIntervalMs);
    // Every entry after the first points at the name of the same index in `names`.
    std::vector<TSCardReaderState> states(1);
    states[0].szReader = PnPReaderName;
    std::vector<std::string> names;

    bool listDue = true;
    bool pollDue = true;
    clock::time_point lastList{};
    clock::time_point lastPoll{};
    clock::time_point lastWait{};

    while (!m_stop) {
        if (listDue) {
            listDue = false;
            lastList = clock::now();
            if (ReadersChanged()) {
                RunOnMainThread(OnReadersChanged);
                pollDue = true;
            }
            RebuildWaitList(states, names);
        }
        if (pollDue && !m_stop) {
            pollDue = false;
            lastPoll = clock::now();
            RunOnMainThread(OnPoll);
        }
        // Never look more often than ten times a second, whatever the service answers.
        const auto sinceWait = clock::now() - lastWait;
        if (sinceWait < passInterval)
            Pause(std::chrono::duration_cast<std::chrono::milliseconds>(passInterval - sinceWait));
        if (m_stop)
            break;

        lastWait = clock::now();
        LONG rc = SCARD_E_NO_SERVICE;
        if (m_haveContext)
            rc = m_raw.SCardGetStatusChange(m_context, WaitForChangeMs, states.data(),
                                            static_cast<DWORD>(states.size()));
        if (m_stop)
            break;
        if (rc == SCARD_S_SUCCESS) {
            for (std::size_t i = 0; i < states.size(); ++i) {
                if ((states[i].dwEventState & SCARD_STATE_CHANGED) != 0) {
                    if (i == 0)
                        listDue = true;
                    else
                        pollDue = true;
                }
                states[i].dwCurrentState = states[i].dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
            }
        } else if (rc != SCARD_E_TIMEOUT) {
            // A reader gone, the service gone or anything else: look at everything again.
            listDue = true;
            pollDue = true;
        }

        const auto now = clock::now();
        if (now - lastList >= SafetyInterval)
            listDue = true;
        if (now - lastPoll >= SafetyInterval)
            pollDue = true;
    }
    // Under the lock: the destructor may destroy the condition as soon as it sees the flag.
    std::lock_guard lock(m_sleepMutex);
    m_finished = true;
    m_sleep.notify_all();
}
