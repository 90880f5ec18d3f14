// Figures of the read session alone (no window) against the private smart-card stack: the program's own
// share of each step of a read with both waits at 0, and how long the session's event loop goes without
// turning while a card is read, with a card that answers at once and one that takes 20 ms a command.
// Prints, never judges. Runs inside tests/fixtures/pcsc-ns.
//   session_bench [--reads N] [--idle-ms MS]
#include "EventLoopMeter.h"

#include <CardImage.h>
#include <EventLoopWait.h>
#include <PcscdProcess.h>
#include <VirtualCard.h>

#include <PCSC.h>
#include <ReadSession.h>

#include <QCoreApplication>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The transmit counter of the timed library the session runs on.
struct TransmitMeter {
    long long (*nanoseconds)() = nullptr;
    double Ms() const { return nanoseconds ? static_cast<double>(nanoseconds()) / 1e6 : 0; }
};

// A moment of one read, with the transmit time spent so far.
struct Mark {
    Clock::time_point at{};
    double transmitMs = 0;
    bool seen = false;
};

struct ReadMarks {
    Mark inserted, started, identified, step2, data, step3, photo, ended;
    double longestGapMs = 0; // of the event loop, from readStarted to readEnded
    int ticks = 0;
};

class Bench {
public:
    Bench(ReadSession& session, TransmitMeter meter) : m_meter(meter) {
        QObject::connect(&session, &ReadSession::readStarted, [this] {
            Note(m_marks.started);
            m_loop.Restart();
        });
        QObject::connect(&session, &ReadSession::cardIdentified, [this] { Note(m_marks.identified); });
        QObject::connect(&session, &ReadSession::logLine, [this](const std::string& line) {
            if (line == "Step 2 Read card information.")
                Note(m_marks.step2);
            else if (line == "Step 3 Read the picture.")
                Note(m_marks.step3);
        });
        QObject::connect(&session, &ReadSession::dataRead, [this] { Note(m_marks.data); });
        QObject::connect(&session, &ReadSession::photoRead, [this] { Note(m_marks.photo); });
        QObject::connect(&session, &ReadSession::readEnded, [this] {
            Note(m_marks.ended);
            m_marks.longestGapMs = m_loop.LongestGapMs();
            m_marks.ticks = m_loop.Ticks();
        });
        QObject::connect(&session, &ReadSession::cardRemoved, [this] { m_removed = true; });
        m_loop.Start();
    }

    // One insert/read/remove cycle; false when the read did not end in time.
    bool Read(std::chrono::milliseconds answerDelay) {
        m_marks = {};
        m_removed = false;
        VirtualCard card(CardKind::ThaiT0, BuildCardImage(DemoPerson()));
        card.SetAnswerDelay(answerDelay);
        if (!card.Insert())
            return false;
        Note(m_marks.inserted);
        const bool done = WaitUntil([&] { return m_marks.ended.seen; }, 20s);
        card.Remove();
        WaitUntil([&] { return m_removed; }, 5s);
        return done;
    }

    // The longest gap of the event loop over `span` with no read under way.
    double IdleGapMs(std::chrono::milliseconds span) {
        m_loop.Restart();
        RunFor(span);
        return m_loop.LongestGapMs();
    }

    const ReadMarks& Marks() const { return m_marks; }

private:
    void Note(Mark& mark) { mark = Mark{Clock::now(), m_meter.Ms(), true}; }

    TransmitMeter m_meter;
    EventLoopMeter m_loop;
    ReadMarks m_marks;
    bool m_removed = false;
};

double Span(const Mark& from, const Mark& to) {
    return Ms(to.at - from.at);
}
double Card(const Mark& from, const Mark& to) {
    return to.transmitMs - from.transmitMs;
}

void OwnShare(Bench& bench, ReadSession& session, int reads) {
    std::printf("\nThe program's own share of a read, waits 0/0, card answering at once (medians of %d reads; ms)\n",
                reads);
    std::printf("%-6s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "photo", "ins>data", "detect", "step1", "card1",
                "step2", "card2", "own2", "step3", "card3", "own3", "own-read");
    session.SetReadDelay(0);
    session.SetPhotoDelay(0);
    for (const bool photo : {false, true}) {
        session.SetReadPhoto(photo);
        std::vector<double> total, detect, step1, card1, step2, card2, own2, step3, card3, own3, ownRead;
        int failed = 0;
        for (int i = 0; i < reads; ++i) {
            if (!bench.Read(0ms) || !bench.Marks().data.seen || (photo && !bench.Marks().photo.seen)) {
                ++failed;
                continue;
            }
            const ReadMarks& m = bench.Marks();
            total.push_back(Span(m.inserted, m.data));
            detect.push_back(Span(m.inserted, m.started));
            step1.push_back(Span(m.started, m.identified));
            card1.push_back(Card(m.started, m.identified));
            step2.push_back(Span(m.step2, m.data));
            card2.push_back(Card(m.step2, m.data));
            own2.push_back(step2.back() - card2.back());
            if (photo) {
                step3.push_back(Span(m.step3, m.photo));
                card3.push_back(Card(m.step3, m.photo));
                own3.push_back(step3.back() - card3.back());
            }
            ownRead.push_back(Span(m.started, m.ended) - Card(m.started, m.ended));
        }
        std::printf("%-6s %8.1f %8.1f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f%s\n", photo ? "on" : "off",
                    MedianOf(total), MedianOf(detect), MedianOf(step1), MedianOf(card1), MedianOf(step2),
                    MedianOf(card2), MedianOf(own2), MedianOf(step3), MedianOf(card3), MedianOf(own3),
                    MedianOf(ownRead), failed ? ("  (" + std::to_string(failed) + " reads failed)").c_str() : "");
    }
    std::printf("ins>data: insertion (vpcd took the card) to dataRead. detect: insertion to readStarted (vpcd polls "
                "every 400 ms). step1: readStarted to cardIdentified (connect and SELECT). step2: the \"Step 2\" "
                "line to dataRead; step3: the \"Step 3\" line to photoRead. card: time in SCardTransmit; own: the "
                "rest. own-read: readStarted to readEnded less all the card's time.\n");
}

void LoopBlocked(Bench& bench, ReadSession& session, int reads, std::chrono::milliseconds idle) {
    std::printf("\nThe session's event loop during a read: the longest gap between ticks of a 1 ms timer (ms), "
                "waits 0/0, photo on, %d reads each\n",
                reads);
    std::printf("%-22s %10s %10s %12s %12s\n", "card answers", "idle", "read (ms)", "gap median", "gap max");
    session.SetReadDelay(0);
    session.SetPhotoDelay(0);
    session.SetReadPhoto(true);
    for (const auto delay : {0ms, 20ms}) {
        std::vector<double> gaps, lengths;
        int failed = 0;
        for (int i = 0; i < reads; ++i) {
            if (!bench.Read(delay) || !bench.Marks().photo.seen) {
                ++failed;
                continue;
            }
            gaps.push_back(bench.Marks().longestGapMs);
            lengths.push_back(Span(bench.Marks().started, bench.Marks().ended));
        }
        const double idleGap = bench.IdleGapMs(idle);
        const std::string label = delay.count() == 0 ? "at once" : std::to_string(delay.count()) + " ms a command";
        std::printf("%-22s %10.2f %10.1f %12.2f %12.2f%s\n", label.c_str(), idleGap, MedianOf(lengths), MedianOf(gaps),
                    MaxOf(gaps), failed ? ("  (" + std::to_string(failed) + " reads failed)").c_str() : "");
    }
    std::printf("idle: the longest gap over %lld ms with no card in. read: readStarted to readEnded (median). gap: "
                "the longest gap of each read, readStarted to readEnded.\n",
                static_cast<long long>(idle.count()));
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
    if (const std::string why = PcscdProcess::WhyNotPrivate(); !why.empty()) {
        std::fprintf(stderr, "session_bench: %s\n", why.c_str());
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
        std::fprintf(stderr, "session_bench: the timed PC/SC library did not load\n");
        return 1;
    }
    session->SetAutomatic(true);
    Bench bench(*session, meter);
    session->Start();
    WaitUntil([&] { return session->ReaderNames().size() == 2; }, 10s);

    if (reads > 0) {
        OwnShare(bench, *session, reads);
        LoopBlocked(bench, *session, reads, std::chrono::milliseconds(idleMs));
    }
    session.reset();
    return 0;
}
