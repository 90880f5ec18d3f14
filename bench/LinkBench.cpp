// Figures of the web link while a card is read, through the read session fed to the link as the program
// feeds it (FeedLink), on the private smart-card stack: how long a served client's WebSocket ping waits for
// its pong, and a denied origin for its refusal, with no read and during reads of a card that answers 20 ms
// after each command; and, with a card answering at once, insertion to the client's "card" message beside
// the program's own share of the read. The clients run on a thread of their own, as a browser would in a
// process of its own, so that they keep time while the session's thread is busy. Waits 0/0, photo on.
// Prints, never judges. Runs inside tests/fixtures/pcsc-ns.
//   link_bench [--reads N] [--idle-ms MS] [--interval-ms MS]
#include "EventLoopMeter.h"

#include <CardImage.h>
#include <EventLoopWait.h>
#include <LinkClient.h>
#include <PcscdProcess.h>
#include <VirtualCard.h>

#include <PCSC.h>
#include <ReadSession.h>
#include <SessionLink.h>
#include <WebLinkServer.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const QString AllowedOrigin = QStringLiteral("http://allowed.example");
const QString DeniedOrigin = QStringLiteral("http://denied.example");

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One round trip: when it began and how long it took.
struct Sample {
    Clock::time_point sent;
    double ms = 0;
};

// The link's clients, on the client thread: one served client (allowed origin) that pings at a fixed pace,
// and a denied origin's connections opened one after another. Touched only on that thread.
class Clients {
public:
    explicit Clients(std::uint16_t port) : m_port(port) {
        m_served = std::make_unique<LinkClient>(AllowedOrigin);
        m_served->OnPong = [this] {
            const auto it = m_pingsOut.find(m_served->lastPong.toLongLong());
            if (it == m_pingsOut.end())
                return;
            pings.push_back({it->second, Ms(Clock::now() - it->second)});
            m_pingsOut.erase(it);
        };
        m_served->OnMessage = [this](const QJsonObject& message) {
            const QString type = message.value(QStringLiteral("type")).toString();
            if (type == QStringLiteral("hello"))
                greeted = true;
            else if (type == QStringLiteral("card"))
                cardMessages.push_back(Clock::now());
        };
        m_served->Open(m_port);
        m_pinger.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_pinger, &QTimer::timeout, [this] {
            m_pingsOut[++m_pingCount] = Clock::now();
            m_served->Ping(QByteArray::number(m_pingCount));
        });
    }

    void StartPings(std::chrono::milliseconds interval) { m_pinger.start(interval); }
    void StopPings() { m_pinger.stop(); }
    int PingsOut() const { return static_cast<int>(m_pingsOut.size()); }

    void StartRefusals() {
        m_refusing = true;
        if (!m_denied)
            OpenDenied();
    }
    void StopRefusals() { m_refusing = false; }
    bool RefusalOpen() const { return m_denied != nullptr; }

    bool greeted = false;
    std::vector<Sample> pings, refusals;
    int wrongCloses = 0; // denied connections that ended otherwise than with 4003
    std::vector<Clock::time_point> cardMessages;

private:
    void OpenDenied() {
        m_denied = std::make_unique<LinkClient>(DeniedOrigin);
        const Clock::time_point opened = Clock::now();
        m_denied->OnClosed = [this, opened] {
            const double ms = Ms(Clock::now() - opened);
            if (m_denied->closeCode == LinkCloseCode::OriginDenied)
                refusals.push_back({opened, ms});
            else
                ++wrongCloses;
            // Not from inside its own callback: the client goes once the callback has returned.
            QTimer::singleShot(0, &m_pinger, [gone = m_denied.release()] { delete gone; });
            // A short pause keeps the loopback's closed connections to a few hundred a second.
            if (m_refusing)
                QTimer::singleShot(5, &m_pinger, [this] {
                    if (m_refusing && !m_denied)
                        OpenDenied();
                });
        };
        m_denied->Open(m_port);
    }

    const std::uint16_t m_port;
    std::unique_ptr<LinkClient> m_served;
    QTimer m_pinger;
    long long m_pingCount = 0;
    std::map<long long, Clock::time_point> m_pingsOut;
    std::unique_ptr<LinkClient> m_denied;
    bool m_refusing = false;
};

// The client thread and its Clients; every use is a blocking call into that thread.
class ClientThread {
public:
    explicit ClientThread(std::uint16_t port) {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        On([&](std::unique_ptr<Clients>& c) { c = std::make_unique<Clients>(port); });
    }
    ~ClientThread() {
        On([](std::unique_ptr<Clients>& c) { c.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    ClientThread(const ClientThread&) = delete;
    ClientThread& operator=(const ClientThread&) = delete;

    template <class F> void On(F f) {
        QMetaObject::invokeMethod(
            &m_anchor, [&] { f(m_clients); }, Qt::BlockingQueuedConnection);
    }
    template <class T, class F> T Get(F f) {
        T value{};
        On([&](std::unique_ptr<Clients>& c) { value = f(*c); });
        return value;
    }

private:
    QThread m_thread;
    QObject m_anchor;
    std::unique_ptr<Clients> m_clients;
};

struct TransmitMeter {
    long long (*nanoseconds)() = nullptr;
    double Ms() const { return nanoseconds ? static_cast<double>(nanoseconds()) / 1e6 : 0; }
};

struct Mark {
    Clock::time_point at{};
    double transmitMs = 0;
    bool seen = false;
};

class Reads {
public:
    Reads(ReadSession& session, TransmitMeter meter) : m_meter(meter) {
        QObject::connect(&session, &ReadSession::readStarted, [this] { Note(m_started); });
        QObject::connect(&session, &ReadSession::dataRead, [this] { Note(m_data); });
        QObject::connect(&session, &ReadSession::readEnded, [this] {
            Note(m_ended);
            windows.emplace_back(m_started.at, m_ended.at);
        });
        QObject::connect(&session, &ReadSession::cardRemoved, [this] { m_removed = true; });
    }

    // One insert/read/remove cycle; false when the read did not end in time.
    bool Read(std::chrono::milliseconds answerDelay) {
        m_inserted = m_started = m_data = m_ended = {};
        m_removed = false;
        VirtualCard card(CardKind::ThaiT0, BuildCardImage(DemoPerson()));
        card.SetAnswerDelay(answerDelay);
        if (!card.Insert())
            return false;
        Note(m_inserted);
        const bool done = WaitUntil([&] { return m_ended.seen; }, 20s);
        card.Remove();
        WaitUntil([&] { return m_removed; }, 5s);
        return done && m_data.seen;
    }

    const Mark& Inserted() const { return m_inserted; }
    const Mark& Started() const { return m_started; }
    const Mark& Data() const { return m_data; }
    const Mark& Ended() const { return m_ended; }
    // readStarted to readEnded of every read so far.
    std::vector<std::pair<Clock::time_point, Clock::time_point>> windows;

    bool DuringARead(Clock::time_point at) const {
        for (const auto& [from, to] : windows)
            if (at >= from && at <= to)
                return true;
        return false;
    }

private:
    void Note(Mark& mark) { mark = Mark{Clock::now(), m_meter.Ms(), true}; }

    TransmitMeter m_meter;
    Mark m_inserted, m_started, m_data, m_ended;
    bool m_removed = false;
};

// Idle before any card (the served connection fresh), during the reads, and idle again after them.
struct Figures {
    std::vector<double> idle, reading, after;
};

void PrintRow(const char* what, const Figures& f) {
    std::printf("%-34s %7.2f %7.2f %5zu  %7.2f %7.2f %5zu  %7.2f %7.2f %5zu\n", what, MedianOf(f.idle), MaxOf(f.idle),
                f.idle.size(), MedianOf(f.reading), MaxOf(f.reading), f.reading.size(), MedianOf(f.after),
                MaxOf(f.after), f.after.size());
}

// Drains what the clients measured: waits for answers still out, then takes the samples.
std::vector<Sample> Take(ClientThread& clients, std::vector<Sample> Clients::*samples) {
    WaitUntil(
        [&] { return clients.Get<int>([](Clients& c) { return c.PingsOut() + (c.RefusalOpen() ? 1 : 0); }) == 0; },
        10s);
    std::vector<Sample> taken;
    clients.On([&](std::unique_ptr<Clients>& c) { taken = std::exchange((*c).*samples, {}); });
    return taken;
}

// The same probe with no card in, during `count` reads of the 20 ms card, and with no card in again.
Figures Probe(ClientThread& clients, Reads& reads, int count, std::chrono::milliseconds idle,
              const std::function<void(Clients&)>& start, const std::function<void(Clients&)>& stop,
              std::vector<Sample> Clients::*samples, int& failed) {
    const auto idleSpan = [&](std::vector<double>& into) {
        clients.On([&](std::unique_ptr<Clients>& c) { start(*c); });
        RunFor(idle);
        clients.On([&](std::unique_ptr<Clients>& c) { stop(*c); });
        for (const Sample& s : Take(clients, samples))
            into.push_back(s.ms);
    };
    Figures figures;
    idleSpan(figures.idle);
    reads.windows.clear();
    clients.On([&](std::unique_ptr<Clients>& c) { start(*c); });
    for (int i = 0; i < count; ++i)
        failed += reads.Read(20ms) ? 0 : 1;
    clients.On([&](std::unique_ptr<Clients>& c) { stop(*c); });
    // Those sent between two reads (card going in or out) belong to neither column.
    for (const Sample& s : Take(clients, samples))
        if (reads.DuringARead(s.sent))
            figures.reading.push_back(s.ms);
    idleSpan(figures.after);
    return figures;
}

void Responsiveness(ClientThread& clients, Reads& reads, int count, std::chrono::milliseconds idle,
                    std::chrono::milliseconds interval) {
    std::printf("\nThe link during reads of a card answering 20 ms after each command (waits 0/0, photo on, %d reads; "
                "idle: %lld ms with no card; ms)\n",
                count, static_cast<long long>(idle.count()));
    std::printf("%-34s %21s  %21s  %21s\n", "", "idle, before any card", "during the reads", "idle, after them");
    std::printf("%-34s %7s %7s %5s  %7s %7s %5s  %7s %7s %5s\n", "", "median", "max", "n", "median", "max", "n",
                "median", "max", "n");
    int failed = 0;
    const Figures ping = Probe(
        clients, reads, count, idle, [interval](Clients& c) { c.StartPings(interval); },
        [](Clients& c) { c.StopPings(); }, &Clients::pings, failed);
    PrintRow("served client: ping -> pong", ping);
    const Figures refusal = Probe(
        clients, reads, count, idle, [](Clients& c) { c.StartRefusals(); }, [](Clients& c) { c.StopRefusals(); },
        &Clients::refusals, failed);
    PrintRow("denied origin: open -> close 4003", refusal);
    const int wrong = clients.Get<int>([](Clients& c) { return c.wrongCloses; });
    std::printf("a ping every %lld ms; denied connections opened one after another (5 ms apart). during: sent or "
                "opened between readStarted and readEnded. %d reads failed; %d denied connections ended otherwise "
                "than with 4003.\n",
                static_cast<long long>(interval.count()), failed, wrong);
}

void Latency(ClientThread& clients, Reads& reads, int count) {
    std::printf("\nInsertion to the served client's \"card\" message, card answering at once (waits 0/0, photo on; "
                "medians of %d reads; ms)\n",
                count);
    std::printf("%10s %10s %10s %10s %10s\n", "ins>card", "ins>data", "data>card", "read", "own-read");
    std::vector<double> toCard, toData, dataToCard, length, own;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        clients.On([](std::unique_ptr<Clients>& c) { c->cardMessages.clear(); });
        const bool read = reads.Read(0ms);
        const auto card = clients.Get<std::vector<Clock::time_point>>([](Clients& c) { return c.cardMessages; });
        if (!read || card.empty()) {
            ++failed;
            continue;
        }
        toCard.push_back(Ms(card.front() - reads.Inserted().at));
        toData.push_back(Ms(reads.Data().at - reads.Inserted().at));
        dataToCard.push_back(Ms(card.front() - reads.Data().at));
        length.push_back(Ms(reads.Ended().at - reads.Started().at));
        own.push_back(length.back() - (reads.Ended().transmitMs - reads.Started().transmitMs));
    }
    std::printf("%10.1f %10.1f %10.2f %10.2f %10.2f%s\n", MedianOf(toCard), MedianOf(toData), MedianOf(dataToCard),
                MedianOf(length), MedianOf(own),
                failed ? ("  (" + std::to_string(failed) + " reads failed)").c_str() : "");
    std::printf("ins: vpcd took the card (it polls every 400 ms). data: dataRead on the session's thread. card: the "
                "message's arrival on the client thread. read: readStarted to readEnded; own-read: that less the "
                "time in SCardTransmit.\n");
}

int Argument(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::max(0, std::atoi(argv[i + 1]));
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const int reads = Argument(argc, argv, "--reads", 10);
    const int idleMs = Argument(argc, argv, "--idle-ms", 2000);
    const int intervalMs = std::max(1, Argument(argc, argv, "--interval-ms", 5));
    if (const std::string why = PcscdProcess::WhyNotPrivate(); !why.empty()) {
        std::fprintf(stderr, "link_bench: %s\n", why.c_str());
        return 2;
    }
    QCoreApplication app(argc, argv);
    PcscdProcess pcscd;
    pcscd.Start();

    auto session = std::make_unique<ReadSession>(std::make_unique<TPCSC>(VELUNAR_TIMED_PCSCLITE));
    void* timed = dlopen(VELUNAR_TIMED_PCSCLITE, RTLD_NOW | RTLD_LOCAL);
    TransmitMeter meter;
    if (timed)
        meter.nanoseconds = reinterpret_cast<long long (*)()>(dlsym(timed, "VelunarTransmitNanoseconds"));
    if (!session->ServiceAvailable() || !meter.nanoseconds) {
        std::fprintf(stderr, "link_bench: the timed PC/SC library did not load\n");
        return 1;
    }
    session->SetAutomatic(true);
    session->SetSettings(ReadSettings{0, 0, true});

    WebLinkServer link;
    link.SetOrigins({AllowedOrigin.toStdString()}, {DeniedOrigin.toStdString()});
    if (!link.Listen(0)) {
        std::fprintf(stderr, "link_bench: %s\n", link.ErrorText().toUtf8().constData());
        return 1;
    }
    FeedLink(*session, link);
    Reads marks(*session, meter);
    session->Start();
    WaitUntil([&] { return session->ReaderNames().size() == 2; }, 10s);

    int status = 0;
    {
        ClientThread clients(link.Port());
        if (!WaitUntil([&] { return clients.Get<bool>([](Clients& c) { return c.greeted; }); }, 5s)) {
            std::fprintf(stderr, "link_bench: the allowed origin was not served\n");
            status = 1;
        } else if (reads > 0) {
            Responsiveness(clients, marks, reads, std::chrono::milliseconds(idleMs),
                           std::chrono::milliseconds(intervalMs));
            Latency(clients, marks, reads);
        }
    }
    link.Close();
    session.reset();
    return status;
}
