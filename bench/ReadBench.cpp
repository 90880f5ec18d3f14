// Figures of the real main window against the private smart-card stack: read latency
// split into its parts, idle CPU, resident memory and start-up. Prints, never judges.
// Runs inside tests/fixtures/pcsc-ns with a display.
//   read_bench [--reads N] [--idle SECONDS] [--memory-reads N]
#include <CardImage.h>
#include <EventLoopWait.h>
#include <PcscdProcess.h>
#include <ResidentMemory.h>
#include <VirtualCard.h>

#include <MainWindow.h>
#include <PCSC.h>
#include <ThaiFonts.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QWindow>
#include <QToolButton>

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The transmit counters of the timed library the window runs on.
struct TransmitMeter {
    long long (*nanoseconds)() = nullptr;
    double Ms() const { return nanoseconds ? static_cast<double>(nanoseconds()) / 1e6 : 0; }
};

// Moments of one read, each with the transmit time spent so far.
struct Mark {
    Clock::time_point at{};
    double transmitMs = 0;
    bool seen = false;
};

struct ReadMarks {
    Mark inserted, connected, step2, dataLogged, step3, photoSaved;
};

class Bench {
public:
    Bench(MainWindow& form, TransmitMeter meter, QString dataPath)
        : m_form(form), m_meter(meter), m_dataPath(dataPath) {
        QObject::connect(m_form.ui.logView, &QPlainTextEdit::textChanged, [this] {
            const QString last = m_form.ui.logView->document()->lastBlock().text();
            if (last == QStringLiteral("Step 1 Card Connected."))
                Note(m_marks.connected);
            else if (last == QStringLiteral("Step 2 Read card information."))
                Note(m_marks.step2);
            else if (last == QStringLiteral("Step 3 Read the picture."))
                Note(m_marks.step3);
        });
        // Connected after the window's own handlers, so these run once each step is done.
        QObject::connect(m_form.Session.get(), &ReadSession::dataRead, [this] { Note(m_marks.dataLogged); });
        QObject::connect(m_form.Session.get(), &ReadSession::photoRead, [this] { Note(m_marks.photoSaved); });
    }

    void Note(Mark& mark) { mark = Mark{Clock::now(), m_meter.Ms(), true}; }

    // One insert/read/remove cycle; false when the read did not finish in time.
    bool Read(const CardPerson& person, bool photo) {
        m_marks = {};
        m_form.ui.logView->clear();
        VirtualCard card(CardKind::ThaiT0, BuildCardImage(person));
        if (!card.Insert())
            return false;
        Note(m_marks.inserted);
        const Mark& last = photo ? m_marks.photoSaved : m_marks.dataLogged;
        const bool done = WaitUntil([&] { return last.seen; }, 10s);
        card.Remove();
        WaitUntil([&] { return m_form.StatusPanel(1) == QStringLiteral("No Card"); }, 5s);
        ++reads;
        return done;
    }

    void SetPhoto(bool on) {
        if (m_form.ui.readPhotoButton->isChecked() != on)
            m_form.ui.readPhotoButton->click();
    }

    const ReadMarks& Marks() const { return m_marks; }
    int reads = 0;

private:
    MainWindow& m_form;
    TransmitMeter m_meter;
    QString m_dataPath;
    ReadMarks m_marks;
};

CardPerson Person(int n) {
    CardPerson person = DemoPerson();
    char first12[13];
    std::snprintf(first12, sizeof first12, "5%011d", n % 100000000);
    person.cid = std::string(first12) + CidCheckDigit(first12);
    return person;
}

void Latency(Bench& bench, MainWindow& form, int reads) {
    std::printf("\nRead latency (medians of %d reads; ms), with the default waits before the data and the photo "
                "(1000 ms, 500 ms) and with both at 0\n",
                reads);
    std::printf("%-10s %-6s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n", "waits", "photo", "total", "detect", "timer1",
                "step2", "card2", "own2", "timer2", "step3", "card3");
    for (const auto& [readDelay, photoDelay] : {std::pair{1000, 500}, std::pair{0, 0}}) {
        form.Session->SetReadDelay(readDelay);
        form.Session->SetPhotoDelay(photoDelay);
        const std::string waits = std::to_string(readDelay) + "/" + std::to_string(photoDelay);
        for (const bool photo : {false, true}) {
            bench.SetPhoto(photo);
            std::vector<double> total, detect, timer1, step2, card2, own2, timer2, step3, card3;
            int failed = 0;
            for (int i = 0; i < reads; ++i) {
                if (!bench.Read(Person(bench.reads + 1), photo)) {
                    ++failed;
                    continue;
                }
                const ReadMarks& m = bench.Marks();
                const Mark& end = photo ? m.photoSaved : m.dataLogged;
                total.push_back(Ms(end.at - m.inserted.at));
                detect.push_back(Ms(m.connected.at - m.inserted.at));
                timer1.push_back(Ms(m.step2.at - m.connected.at));
                step2.push_back(Ms(m.dataLogged.at - m.step2.at));
                card2.push_back(m.dataLogged.transmitMs - m.step2.transmitMs);
                own2.push_back(step2.back() - card2.back());
                if (photo) {
                    timer2.push_back(Ms(m.step3.at - m.dataLogged.at));
                    step3.push_back(Ms(m.photoSaved.at - m.step3.at));
                    card3.push_back(m.photoSaved.transmitMs - m.step3.transmitMs);
                }
            }
            std::printf("%-10s %-6s %9.1f %9.1f %9.1f %9.2f %9.2f %9.2f %9.1f %9.2f %9.2f%s\n", waits.c_str(),
                        photo ? "on" : "off", Median(total), Median(detect), Median(timer1), Median(step2),
                        Median(card2), Median(own2), Median(timer2), Median(step3), Median(card3),
                        failed ? ("  (" + std::to_string(failed) + " reads did not finish)").c_str() : "");
        }
    }
    std::printf("total: insertion (vpcd accepted the card) to the data-log line written (photo off) or the photo "
                "saved (on).\ndetect: insertion to connected (vpcd polls every 400 ms, then the monitor). timer1: "
                "connected to step 2 (includes the SELECT). card: time in SCardTransmit (the card's own answer "
                "time); own: the rest of the step.\n");
}

pid_t StartCardProcess() {
    std::string program = VELUNAR_VCARD_PROGRAM;
    std::vector<char*> argv = {program.data(), nullptr};
    pid_t pid = -1;
    return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

void Idle(MainWindow& form, int seconds) {
    std::printf("\nIdle CPU of this process over %d s (getrusage; the monitor waits in the service for changes)\n",
                seconds);
    auto measure = [&](const char* what) {
        const double cpu = CpuSeconds();
        const auto start = Clock::now();
        // One plain event loop: a polling wait would wake every 10 ms and count its own cost.
        QEventLoop loop;
        QTimer::singleShot(std::chrono::seconds(seconds), &loop, &QEventLoop::quit);
        loop.exec();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double used = CpuSeconds() - cpu;
        std::printf("  %-34s %8.3f s CPU in %6.1f s = %6.3f %% of a core\n", what, used, wall, 100 * used / wall);
    };
    measure("reader, no card");
    // The card lives in a process of its own here, so its thread does not count.
    form.ui.logView->clear();
    const pid_t card = StartCardProcess();
    const bool read = WaitUntil(
        [&] { return form.ui.logView->toPlainText().contains(QStringLiteral("Step 3 Read the picture.")); }, 15s);
    if (card > 0 && read)
        measure("card read and left in");
    else
        std::printf("  the card process did not give a read; skipped\n");
    if (card > 0) {
        kill(card, SIGTERM);
        waitpid(card, nullptr, 0);
    }
    WaitUntil([&] { return form.StatusPanel(1) == QStringLiteral("No Card"); }, 5s);
}

int Argument(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::max(0, std::atoi(argv[i + 1]));
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const auto processStart = Clock::now();
    const int reads = Argument(argc, argv, "--reads", 10);
    const int idleSeconds = Argument(argc, argv, "--idle", 60);
    const int memoryReads = Argument(argc, argv, "--memory-reads", 1000);
    if (const std::string why = PcscdProcess::WhyNotPrivate(); !why.empty()) {
        std::fprintf(stderr, "read_bench: %s\n", why.c_str());
        return 2;
    }

    QApplication app(argc, argv);
    InstallThaiFontSubstitutes();
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    QApplication::setFont(font);

    PcscdProcess pcscd;
    pcscd.Start();
    QTemporaryDir settings, data;
    const auto constructStart = Clock::now();
    MainWindow form(settings.path().toStdString() + "/velunar.INI");
    // The window runs on the timed library (same pcsc-lite underneath).
    form.UseCardService(VELUNAR_TIMED_PCSCLITE);
    void* timed = dlopen(VELUNAR_TIMED_PCSCLITE, RTLD_NOW | RTLD_LOCAL);
    TransmitMeter meter;
    if (timed)
        meter.nanoseconds = reinterpret_cast<long long (*)()>(dlsym(timed, "VelunarTransmitNanoseconds"));
    if (!form.Session->ServiceAvailable() || !meter.nanoseconds) {
        std::fprintf(stderr, "read_bench: the timed PC/SC library did not load\n");
        return 1;
    }
    form.show();
    form.activateWindow();
    WaitUntil([&] { return form.isVisible() && form.windowHandle() && form.windowHandle()->isExposed(); }, 10s);
    const auto shown = Clock::now();
    WaitUntil([&] { return form.StatusPanel(0) == QStringLiteral("Virtual PCD 00 01"); }, 10s);
    const long startKiB = ResidentKiB();
    std::printf("Start-up, in process: main() to the window exposed %.1f ms (of which window construction and show "
                "%.1f ms; pcscd start included)\n",
                Ms(shown - processStart), Ms(shown - constructStart));

    if (form.RunMode() == 0)
        form.ui.readModeButton->click();
    form.ui.dataFolderEdit->setText(data.path());
    if (!form.ui.saveToLogButton->isChecked())
        form.ui.saveToLogButton->click();
    Bench bench(form, meter, data.path());

    if (reads > 0)
        Latency(bench, form, reads);
    if (idleSeconds > 0) {
        bench.SetPhoto(true);
        Idle(form, idleSeconds);
    }

    // Memory: short timers, photo and auto-save on; only the vpcd polling paces the cycles.
    form.Session->SetReadDelay(50);
    form.Session->SetPhotoDelay(50);
    bench.SetPhoto(true);
    std::printf("\nResident memory (KiB)\n  %-22s %8ld\n", "after start", startKiB);
    int failed = 0;
    const auto memoryStart = Clock::now();
    for (const int target : {std::min(100, memoryReads), memoryReads}) {
        if (target <= 0 || bench.reads >= target)
            continue;
        while (bench.reads < target)
            failed += bench.Read(Person(bench.reads + 1), true) ? 0 : 1;
        std::printf("  after %-5d reads      %8ld\n", bench.reads, ResidentKiB());
        std::fflush(stdout);
    }
    std::printf("  (%d reads in %.0f s for the memory figures; %d did not finish)\n", bench.reads,
                std::chrono::duration<double>(Clock::now() - memoryStart).count(), failed);
    form.Session.reset();
    return 0;
}
