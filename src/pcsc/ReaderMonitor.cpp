#include "ReaderMonitor.h"
#include "PCSCReader.h"

#include <QMetaObject>
#include <QObject>

namespace {
// pcsc-lite recognises the plug-and-play pseudo reader in any letter case.
const char PnPReaderName[] = "\\\\?PnP?\\Notification";
// After the service went away, try a new context about once a second.
constexpr int PassesBetweenRetries = 10;
} // namespace

TReaderListThread::TReaderListThread(const TPCSCRaw& raw, QObject* mainThreadContext)
    : m_raw(raw), m_mainThreadContext(mainThreadContext)
{
    setStackSize(4 * 1024 * 1024);
    m_haveContext = m_raw.SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_context) == SCARD_S_SUCCESS;
}

TReaderListThread::~TReaderListThread()
{
    RequestStop();
    wait();
    if (m_haveContext)
        m_raw.SCardReleaseContext(m_context);
}

void TReaderListThread::RequestStop()
{
    {
        std::lock_guard lock(m_sleepMutex);
        m_stop = true;
    }
    m_sleep.notify_all();
}

void TReaderListThread::RunOnMainThread(const std::function<void()>& work)
{
    if (!work)
        return;
    QMetaObject::invokeMethod(
        m_mainThreadContext,
        [this, &work] {
            // The owner may be stopping us while this call was queued.
            if (!m_stop)
                work();
        },
        Qt::BlockingQueuedConnection);
}

void TReaderListThread::Reestablish()
{
    if (m_haveContext)
        m_raw.SCardReleaseContext(m_context);
    m_haveContext = m_raw.SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_context) == SCARD_S_SUCCESS;
}

// Readers listed in the service's own configuration never raise the plug-and-play
// notification, so the list is compared on every pass as well.
bool TReaderListThread::ReadersChanged()
{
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
    if (IsServiceLost(rc) && ++m_passesSinceRetry >= PassesBetweenRetries) {
        m_passesSinceRetry = 0;
        Reestablish();
    }
    const bool changed = m_firstPass || readers != m_lastReaders;
    m_firstPass = false;
    m_lastReaders = std::move(readers);
    return changed;
}

void TReaderListThread::run()
{
    SCARD_READERSTATE notification{};
    notification.szReader = PnPReaderName;

    while (!m_stop) {
        const LONG rc = m_raw.SCardGetStatusChange(m_context, 0, &notification, 1);
        if (rc == SCARD_E_CANCELLED)
            break;
        bool changed = false;
        if (rc == SCARD_S_SUCCESS) {
            notification.dwCurrentState = notification.dwEventState;
            changed = true;
        }
        if (ReadersChanged())
            changed = true;
        if (changed)
            RunOnMainThread(OnReadersChanged);
        if (m_stop)
            break;
        RunOnMainThread(OnPoll);

        std::unique_lock lock(m_sleepMutex);
        m_sleep.wait_for(lock, std::chrono::milliseconds(PassIntervalMs), [this] { return m_stop.load(); });
    }
}
