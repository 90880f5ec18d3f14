#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class TPCSCRaw;
class TPCSCReader;

// The one thread that talks to cards, so that the owner's event loop never waits on one. It runs jobs
// one at a time in the order posted, each with the worker's own reader objects: pcsc-lite wants a
// context per thread, so the readers here are made on this thread (each with its context) and keep
// their card connections between jobs. The owner's thread keeps its own TPCSC for the monitor and the
// reader list.
//
// A job hands values back with Deliver(); they run on the owner's thread in the order delivered, and
// only while the object the job was posted for is still alive (it holds the matching shared_ptr), so
// a delivery never reaches an object that has gone. Qt only wakes the owner's thread: the values pass
// through this class's own mutex, which race checkers can follow.
class CardWorker {
public:
    // What a job sees, on the worker's thread.
    class Cards {
    public:
        // The worker's reader for `name`, made with its own context on first use.
        TPCSCReader& Reader(const std::string& name);
        // Connects the reader's card unless it is connected; a context lost to a restarted service is
        // made again once.
        long Connect(const std::string& name);
        // Lets the card go, if it is connected; the reader and its context stay.
        long Disconnect(const std::string& name, unsigned long disposition);
        // Forgets the reader, its connection and its context: the next use makes them anew.
        void Forget(const std::string& name);
        bool Connected(const std::string& name) const;
        // Runs `delivery` on the owner's thread, unless the job's owner has gone by then.
        void Deliver(std::function<void()> delivery);

    private:
        friend class CardWorker;
        explicit Cards(CardWorker& worker) : m_worker(worker) {}
        std::set<std::string> ConnectedReaders() const;

        CardWorker& m_worker;
        std::map<std::string, std::unique_ptr<TPCSCReader>> m_readers;
        std::weak_ptr<const void> m_owner;
    };
    using Job = std::function<void(Cards&)>;

    // Made on the owner's thread, which must run an event loop for the deliveries. `raw` is loaded and
    // outlives the worker.
    explicit CardWorker(const TPCSCRaw& raw);
    // Drops the jobs not started, waits for the running one and ends the thread; the readers' contexts
    // are released on it. Nothing is delivered afterwards.
    ~CardWorker();
    CardWorker(const CardWorker&) = delete;
    CardWorker& operator=(const CardWorker&) = delete;

    // Queues `job` behind every job posted before it; its deliveries are dropped once `owner` has expired.
    void Post(std::weak_ptr<const void> owner, Job job);
    // Whether the worker holds a connection to the card in `reader`, as of the last value delivered.
    bool Connected(const std::string& reader) const { return m_connected.count(reader) != 0; }

private:
    struct Delivery {
        std::weak_ptr<const void> owner;
        std::function<void()> call; // empty for a bare snapshot
        std::set<std::string> connected;
    };

    void Run();
    void Push(Delivery delivery);
    void RunDeliveries();

    class Receiver;

    const TPCSCRaw& m_raw;
    std::unique_ptr<Receiver> m_receiver; // on the owner's thread; the deliveries are woken through it
    std::set<std::string> m_connected;    // the owner's thread's view
    std::shared_ptr<const void> m_alive = std::make_shared<int>(0);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<std::weak_ptr<const void>, Job>> m_jobs;
    bool m_stop = false;
    std::deque<Delivery> m_deliveries;
    bool m_wakePosted = false;

    std::set<std::string> m_lastPushed; // the worker's thread's
    bool m_delivering = false;          // the owner's thread's

    std::thread m_thread;
};
