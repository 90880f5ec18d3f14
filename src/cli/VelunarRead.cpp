// velunar-read: waits for a Thai national ID card, reads it without a window and prints its data as JSON.
//   velunar-read [--reader NAME] [--wait SECONDS] [--photo]
// Exit status: 0 read, 1 bad arguments, 2 no reader or no smart-card service, 3 no card in time,
// 4 the read failed (the reason on standard error).
#include "CardJson.h"

#include <LogRedaction.h>
#include <ManagedSettings.h>
#include <PCSC.h>
#include <PortableFile.h>
#include <ReadSession.h>
#include <ResultTexts.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDate>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

enum ExitCode { Read = 0, BadArguments = 1, NoService = 2, NoCard = 3, ReadFailed = 4 };

struct Options {
    std::string reader; // empty: any
    double waitSeconds = 30;
    bool photo = false;
};

// Standard error goes to the calling script's log: no card text in it (the card is on standard output).
int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "velunar-read: %s\n", RedactForLog(message).c_str());
    return code;
}

std::string Hex8(LONG code) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(code));
    return text;
}

std::string Failure(const std::string& what, LONG code) {
    return what + " (" + Hex8(code) + ": " + ErrorText(static_cast<std::uint32_t>(code)) + ")";
}

bool ParseArguments(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--photo") {
            options.photo = true;
            continue;
        }
        if (option != "--reader" && option != "--wait") {
            error = "unknown option " + option;
            return false;
        }
        if (i + 1 >= argc) {
            error = "missing value after " + option;
            return false;
        }
        const std::string value = argv[++i];
        if (option == "--reader") {
            options.reader = value;
        } else {
            char* end = nullptr;
            options.waitSeconds = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(options.waitSeconds >= 0) || options.waitSeconds > 86400) {
                error = "--wait takes seconds from 0 to 86400";
                return false;
            }
        }
    }
    return true;
}

// The readers of the service, or why there are none (code 2).
int ListReaders(TPCSC& pcsc, std::vector<std::string>& readers) {
    pcsc.ListReaders(readers);
    return readers.empty() ? Fail(NoService, "no card reader") : Read;
}

// The read itself is the session's, as in the window: the first card in a reader of the choice is read
// (with the waits at 0), and its data, or why it failed, is the answer.
int ReadCard(ReadSession& session, const Options& options) {
    int status = -1;
    QJsonObject data;
    std::vector<std::uint8_t> photo;
    std::string reader;
    QTimer deadline;
    deadline.setSingleShot(true);
    // The answer is known: let go of the card without powering it down (the window may be reading it too),
    // then end the loop, when the card has answered or at the latest after 2 s.
    const auto finish = [&](int code) {
        if (status >= 0)
            return;
        status = code;
        if (reader.empty()) {
            QCoreApplication::exit(code);
            return;
        }
        session.Disconnect(reader, SCARD_LEAVE_CARD, [code](long) { QCoreApplication::exit(code); });
        QTimer::singleShot(2000, &session, [code] { QCoreApplication::exit(code); });
    };
    // The time is up only once the readers have been looked at and no card of theirs waits to be read:
    // "--wait 0" reads a card that is already in.
    const auto firstLookBy = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        const bool pending = session.Reading() || session.EventsWaiting() ||
                             (session.Settling() && std::chrono::steady_clock::now() < firstLookBy);
        if (pending) {
            deadline.start(50);
            return;
        }
        finish(Fail(NoCard, "no card within " + std::to_string(static_cast<long>(options.waitSeconds)) + " s"));
    });
    QObject::connect(&session, &ReadSession::readStarted, [&](const ReadDescription& read) { reader = read.Reader; });
    QObject::connect(&session, &ReadSession::dataRead, [&](const ReadDescription&, const ThaiNationalID& record) {
        const QDate today = QDate::currentDate();
        data = CardJson(record, CalendarDate{today.year(), today.month(), today.day()});
    });
    QObject::connect(&session, &ReadSession::photoRead,
                     [&](const ReadDescription&, const std::vector<std::uint8_t>& jpeg) { photo = jpeg; });
    QObject::connect(&session, &ReadSession::readFailed,
                     [&](const ReadDescription& read, ReadFailure, const std::string& text) {
                         std::string message = text;
                         if (message == "the card is not a Thai national ID card")
                             message = "the card in " + read.Reader + " is not a Thai national ID card";
                         finish(Fail(ReadFailed, message));
                     });
    QObject::connect(&session, &ReadSession::readEnded, [&](const ReadDescription&, ReadState state) {
        if (state == ReadState::Done) {
            if (options.photo) {
                const QByteArray bytes(reinterpret_cast<const char*>(photo.data()),
                                       static_cast<qsizetype>(photo.size()));
                data.insert(QStringLiteral("photo"), QString::fromLatin1(bytes.toBase64()));
            }
            const QByteArray json = QJsonDocument(data).toJson(QJsonDocument::Indented);
            std::fwrite(json.data(), 1, static_cast<std::size_t>(json.size()), stdout);
            finish(std::fflush(stdout) == 0 ? Read : Fail(ReadFailed, "cannot write the output"));
        } else if (state == ReadState::Cancelled) {
            finish(Fail(ReadFailed, "the card was taken out during the read"));
        }
    });
    // A card the reader cannot power up is never reported as a card to read.
    QObject::connect(&session, &ReadSession::cardError, [&](const std::string& name) {
        finish(Fail(ReadFailed, "cannot connect to the card in " + name + ": it does not answer"));
    });
    deadline.start(static_cast<int>(options.waitSeconds * 1000));
    session.Start();
    // Told before the loop ran with no card to let go, the answer needs no loop (exit() before exec() is lost).
    if (status < 0 || !reader.empty())
        QCoreApplication::exec();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseArguments(argc, argv, options, error)) {
        std::fprintf(stderr, "velunar-read: %s\nusage: velunar-read [--reader NAME] [--wait SECONDS] [--photo]\n",
                     error.c_str());
        return BadArguments;
    }
    // The administrator's reader is the one read when none is named; one they locked is the only one.
    const auto managed = UseSystemManagedSettings();
    if (managed->State() == ManagedState::SetAside)
        std::fprintf(stderr, "velunar-read: the administrator's settings were not used: %s: %s\n",
                     PathText(managed->Path()).c_str(), managed->Problem().c_str());
    if (const std::string* pinned = managed->Value("CONFIG", "READER"); pinned != nullptr && !pinned->empty()) {
        if (options.reader.empty())
            options.reader = *pinned;
        else if (options.reader != *pinned && managed->IsLocked("CONFIG", "READER"))
            return Fail(BadArguments, "the administrator allows only the reader \"" + *pinned + "\"");
    }
    QCoreApplication app(argc, argv);
    auto pcsc = std::make_unique<TPCSC>();
    if (!pcsc->Raw().Loaded())
        return Fail(NoService, "the smart-card library (libpcsclite.so.1) is not installed");
    if (!pcsc->Valid) {
        const LONG rc = pcsc->EstablishContext();
        return Fail(NoService, Failure("no smart-card service", rc));
    }
    std::vector<std::string> readers;
    if (const int status = ListReaders(*pcsc, readers); status != Read)
        return status;
    if (!options.reader.empty() && std::find(readers.begin(), readers.end(), options.reader) == readers.end())
        return Fail(NoService, "no card reader named \"" + options.reader + "\"");
    ReadSession session(std::move(pcsc));
    session.SetSettings(ReadSettings{0, 0, options.photo});
    session.SetAutomatic(true);
    session.SetPinnedReader(options.reader);
    return ReadCard(session, options);
}
