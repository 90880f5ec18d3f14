#include "CardWorker.h"

#include <PCSCReader.h>

#include <utility>

// Lives on the owner's thread. A wake-up carries nothing of its own: the values wait under the worker's
// mutex, which the wake-up takes before anything else, so race checkers see every hand-off.
class CardWorker::Receiver : public QObject {
public:
    explicit Receiver(CardWorker& worker) : m_worker(&worker) {}
    void Wake() {
        if (m_worker != nullptr)
            m_worker->RunDeliveries();
    }
    void Orphan() { m_worker = nullptr; }

private:
    CardWorker* m_worker;
};

TPCSCReader& CardWorker::Cards::Reader(const std::string& name) {
    auto& reader = m_readers[name];
    // A context that could not be made (no service then) is tried again.
    if (reader && reader->Context == 0)
        reader.reset();
    if (!reader)
        reader = std::make_unique<TPCSCReader>(name, m_worker.m_raw);
    return *reader;
}

long CardWorker::Cards::Connect(const std::string& name) {
    LONG rc = Reader(name).Connect(SCARD_SHARE_SHARED);
    if (IsServiceLost(rc)) {
        // The service restarted since this reader's context was made.
        m_readers.erase(name);
        rc = Reader(name).Connect(SCARD_SHARE_SHARED);
    }
    return rc;
}

long CardWorker::Cards::Disconnect(const std::string& name, unsigned long disposition) {
    const auto it = m_readers.find(name);
    if (it == m_readers.end())
        return SCARD_S_SUCCESS;
    return it->second->Disconnect(static_cast<DWORD>(disposition));
}

void CardWorker::Cards::Forget(const std::string& name) {
    m_readers.erase(name);
}

bool CardWorker::Cards::Connected(const std::string& name) const {
    const auto it = m_readers.find(name);
    return it != m_readers.end() && it->second->Connected();
}

void CardWorker::Cards::Deliver(std::function<void()> delivery) {
    m_worker.Push(Delivery{m_owner, std::move(delivery), ConnectedReaders()});
}

std::set<std::string> CardWorker::Cards::ConnectedReaders() const {
    std::set<std::string> names;
    for (const auto& [name, reader] : m_readers)
        if (reader->Connected())
            names.insert(name);
    return names;
}

CardWorker::CardWorker(const TPCSCRaw& raw) : m_raw(raw), m_receiver(std::make_unique<Receiver>(*this)) {
    m_thread = std::thread([this] { Run(); });
}

CardWorker::~CardWorker() {
    std::deque<std::pair<std::weak_ptr<const void>, Job>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        dropped.swap(m_jobs);
    }
    m_wake.notify_all();
    m_thread.join();
    m_alive.reset();
    // Deleted from inside one of its own calls, the receiver goes once that call has returned; its
    // later wake-ups find the worker gone and do nothing.
    if (m_delivering) {
        m_receiver->Orphan();
        m_receiver.release()->deleteLater();
    }
}

void CardWorker::Post(std::weak_ptr<const void> owner, Job job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.emplace_back(std::move(owner), std::move(job));
    }
    m_wake.notify_one();
}

void CardWorker::Run() {
    Cards cards(*this);
    for (;;) {
        std::pair<std::weak_ptr<const void>, Job> next;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                break;
            next = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        cards.m_owner = std::move(next.first);
        next.second(cards);
        next = {};
        cards.m_owner.reset();
        // The connections as the job left them, for jobs that deliver nothing themselves.
        std::set<std::string> connected = cards.ConnectedReaders();
        if (connected != m_lastPushed)
            Push(Delivery{{}, {}, std::move(connected)});
    }
}

void CardWorker::Push(Delivery delivery) {
    m_lastPushed = delivery.connected;
    std::lock_guard lock(m_mutex);
    m_deliveries.push_back(std::move(delivery));
    // Posted under the mutex, so that even Qt's own record of the call is made before the owner's thread
    // takes the mutex in Wake().
    if (!m_wakePosted)
        QMetaObject::invokeMethod(m_receiver.get(), &Receiver::Wake, Qt::QueuedConnection);
    m_wakePosted = true;
}

void CardWorker::RunDeliveries() {
    std::deque<Delivery> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_deliveries);
        m_wakePosted = false;
    }
    const std::weak_ptr<const void> alive = m_alive;
    m_delivering = true;
    for (Delivery& delivery : batch) {
        m_connected = std::move(delivery.connected);
        if (!delivery.call)
            continue;
        if (const auto owner = delivery.owner.lock())
            delivery.call();
        // A call may have ended the worker's owner, and the worker with it.
        if (alive.expired())
            return;
    }
    m_delivering = false;
}
