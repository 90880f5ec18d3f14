// velunar-read: waits for a Thai national ID card, reads it without a window and prints its data as JSON.
//   velunar-read [--reader NAME] [--wait SECONDS] [--photo]
// Exit status: 0 read, 1 bad arguments, 2 no reader or no smart-card service, 3 no card in time,
// 4 the read failed (the reason on standard error).
#include "CardJson.h"

#include <CardCommands.h>
#include <CardError.h>
#include <CardReader.h>
#include <HexText.h>
#include <PCSCRaw.h>
#include <PCSCReader.h>
#include <PhotoReader.h>
#include <ResultTexts.h>

#include <QByteArray>
#include <QDate>
#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "velunar-read: %s\n", message.c_str());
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
int ListReaders(const TPCSCRaw& raw, SCARDCONTEXT context, std::vector<std::string>& readers) {
    DWORD length = 0;
    LONG rc = raw.SCardListReaders(context, nullptr, nullptr, &length);
    if (rc == static_cast<LONG>(SCARD_E_NO_READERS_AVAILABLE) || (rc == SCARD_S_SUCCESS && length <= 1))
        return Fail(NoService, "no card reader");
    if (rc != SCARD_S_SUCCESS)
        return Fail(NoService, Failure("cannot list the card readers", rc));
    std::vector<char> buffer(length);
    rc = raw.SCardListReaders(context, nullptr, buffer.data(), &length);
    if (rc != SCARD_S_SUCCESS || !MultiStringToList(buffer.data(), length, &readers) || readers.empty())
        return Fail(NoService, "no card reader");
    return Read;
}

// Waits until one of `readers` holds a card; `chosen` is the first found. Code 3 when none came in time.
int WaitForCard(const TPCSCRaw& raw, SCARDCONTEXT context, const std::vector<std::string>& readers, double waitSeconds,
                std::string& chosen, std::vector<std::uint8_t>& atr) {
    std::vector<SCARD_READERSTATE> states(readers.size());
    for (std::size_t i = 0; i < readers.size(); ++i) {
        states[i].szReader = readers[i].c_str();
        states[i].dwCurrentState = SCARD_STATE_UNAWARE;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    DWORD timeout = 0; // the first look answers at once with the current states
    for (;;) {
        const LONG rc = raw.SCardGetStatusChange(context, timeout, states.data(), static_cast<DWORD>(states.size()));
        if (rc != SCARD_S_SUCCESS && rc != static_cast<LONG>(SCARD_E_TIMEOUT))
            return Fail(NoService, Failure("the smart-card service stopped answering", rc));
        for (std::size_t i = 0; i < states.size(); ++i) {
            if (rc == SCARD_S_SUCCESS && (states[i].dwEventState & SCARD_STATE_PRESENT) != 0) {
                chosen = readers[i];
                atr.assign(states[i].rgbAtr,
                           states[i].rgbAtr + std::min<DWORD>(states[i].cbAtr, sizeof states[i].rgbAtr));
                return Read;
            }
            states[i].dwCurrentState = states[i].dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Fail(NoCard, "no card within " + std::to_string(static_cast<long>(waitSeconds)) + " s");
        timeout = static_cast<DWORD>(left.count());
    }
}

int ReadCard(const TPCSCRaw& raw, const std::string& readerName, const std::vector<std::uint8_t>& atr,
             const Options& options) {
    // Older cards want another GET RESPONSE; the ATR tells them apart.
    const std::string_view getResponse = GetResponsePrefixForAtr(atr);
    TPCSCReader reader(readerName, raw);
    const LONG rc = reader.Connect(SCARD_SHARE_SHARED);
    if (rc != SCARD_S_SUCCESS)
        return Fail(ReadFailed, Failure("cannot connect to the card in " + readerName, rc));
    LONG lastError = SCARD_S_SUCCESS;
    const SendApduFn send = [&](std::string& response, const std::string& command) {
        std::vector<std::uint8_t> received;
        std::uint16_t statusWord = 0;
        const LONG result = reader.Transmit(HexToBytes(command), received, statusWord);
        if (result != SCARD_S_SUCCESS) {
            lastError = result;
            return false;
        }
        response = ResponseText(received, statusWord);
        return true;
    };
    const auto exchangeFailed = [&](const std::string& what) {
        return Fail(ReadFailed, lastError != SCARD_S_SUCCESS ? Failure(what, lastError) : what);
    };

    const int cardType = IdentifyCard(send);
    if (cardType != ThaiIDCardType) {
        reader.Disconnect(SCARD_UNPOWER_CARD);
        if (lastError != SCARD_S_SUCCESS)
            return exchangeFailed("the card stopped answering while it was identified");
        return Fail(ReadFailed, "the card in " + readerName + " is not a Thai national ID card");
    }
    QJsonObject data;
    std::vector<std::uint8_t> photo;
    try {
        ThaiNationalID record;
        if (!ReadCardFields(send, record, getResponse))
            return exchangeFailed("the card stopped answering while its data was read");
        const QDate today = QDate::currentDate();
        data = CardJson(record, CalendarDate{today.year(), today.month(), today.day()});
        if (options.photo) {
            const PhotoReadResult read = ReadCardPhoto(send, photo, {}, getResponse);
            if (read.Status == PhotoReadStatus::ExchangeFailed)
                return exchangeFailed("the card stopped answering while its photograph was read");
            if (!read.Ok())
                return Fail(ReadFailed, read.Error);
            // The same test as the window's: bytes that are no picture are never handed on.
            if (const std::string problem = PhotoPictureProblem(photo); !problem.empty())
                return Fail(ReadFailed, problem);
        }
    } catch (const CardError& e) {
        reader.Disconnect(SCARD_UNPOWER_CARD);
        return Fail(ReadFailed, e.what());
    }
    reader.Disconnect(SCARD_UNPOWER_CARD);
    if (options.photo) {
        const QByteArray bytes(reinterpret_cast<const char*>(photo.data()), static_cast<qsizetype>(photo.size()));
        data.insert(QStringLiteral("photo"), QString::fromLatin1(bytes.toBase64()));
    }
    const QByteArray json = QJsonDocument(data).toJson(QJsonDocument::Indented);
    std::fwrite(json.data(), 1, static_cast<std::size_t>(json.size()), stdout);
    return std::fflush(stdout) == 0 ? Read : Fail(ReadFailed, "cannot write the output");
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
    TPCSCRaw raw;
    if (!raw.Load())
        return Fail(NoService, "the smart-card library (libpcsclite.so.1) is not installed");
    SCARDCONTEXT context = 0;
    const LONG rc = raw.SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
    if (rc != SCARD_S_SUCCESS)
        return Fail(NoService, Failure("no smart-card service", rc));
    std::vector<std::string> readers;
    int status = ListReaders(raw, context, readers);
    if (status == Read && !options.reader.empty()) {
        if (std::find(readers.begin(), readers.end(), options.reader) == readers.end())
            status = Fail(NoService, "no card reader named \"" + options.reader + "\"");
        readers = {options.reader};
    }
    std::string chosen;
    std::vector<std::uint8_t> atr;
    if (status == Read)
        status = WaitForCard(raw, context, readers, options.waitSeconds, chosen, atr);
    raw.SCardReleaseContext(context);
    return status == Read ? ReadCard(raw, chosen, atr, options) : status;
}
