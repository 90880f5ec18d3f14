#include "CardRead.h"

#include "ResultLine.h"

#include <CardCommands.h>
#include <CardDisplay.h>
#include <CardError.h>
#include <CardReader.h>
#include <HexText.h>
#include <PCSC.h>
#include <PhotoReader.h>

#include <QDate>
#include <QTime>

namespace {

// Codes with which a card that has just been pulled out (or whose reader went) answers.
bool LooksRemoved(long code) {
    switch (static_cast<std::uint32_t>(code)) {
    case static_cast<std::uint32_t>(SCARD_W_REMOVED_CARD):
    case static_cast<std::uint32_t>(SCARD_E_NO_SMARTCARD):
    case static_cast<std::uint32_t>(SCARD_E_NOT_TRANSACTED):
    case static_cast<std::uint32_t>(SCARD_E_READER_UNAVAILABLE):
    case static_cast<std::uint32_t>(SCARD_E_UNKNOWN_READER):
    case static_cast<std::uint32_t>(SCARD_W_UNPOWERED_CARD):
    case static_cast<std::uint32_t>(SCARD_E_INVALID_HANDLE):
        return true;
    default:
        return false;
    }
}

ClockReading Today() {
    const QDate d = QDate::currentDate();
    const QTime t = QTime::currentTime();
    return ClockReading{CalendarDate{d.year(), d.month(), d.day()}, t.hour(), t.minute()};
}

} // namespace

CardRead::CardRead(TPCSC& pcsc, ReadInfo info, ReadSettings settings)
    : m_pcsc(pcsc), m_info(std::move(info)), m_settings(settings),
      // Older cards want another GET RESPONSE; the ATR reported at insertion tells them apart.
      m_getResponsePrefix(GetResponsePrefixForAtr(m_info.Atr)) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (auto step = std::move(m_onTimer))
            step();
    });
}

CardRead::~CardRead() = default;

bool CardRead::Finished() const {
    return m_state == ReadState::Done || m_state == ReadState::Failed || m_state == ReadState::Cancelled;
}

void CardRead::Begin() {
    m_state = ReadState::Identifying;
    Identify();
}

void CardRead::Cancel() {
    if (Finished())
        return;
    m_timer.stop();
    m_onTimer = nullptr;
    m_pending.reset();
    Finish(ReadState::Cancelled);
}

TPCSCReader* CardRead::Reader() const {
    return m_pcsc.FindReader(m_info.Reader);
}

void CardRead::Log(const std::string& line) {
    if (OnLog)
        OnLog(line);
}

void CardRead::Next(ReadState state, int delayMs) {
    m_state = state;
    switch (state) {
    case ReadState::Identifying:
        m_onTimer = [this] { Identify(); };
        break;
    case ReadState::Waiting:
        m_onTimer = [this] { ReadData(); };
        break;
    case ReadState::WaitingForPhoto:
        m_onTimer = [this] { ReadPhoto(); };
        break;
    default:
        return;
    }
    m_timer.start(delayMs);
}

bool CardRead::Send(std::string& response, const std::string& command) {
    TPCSCReader* reader = Reader();
    if (reader == nullptr) {
        m_exchangeError = static_cast<long>(SCARD_E_UNKNOWN_READER);
        return false;
    }
    std::vector<std::uint8_t> received;
    std::uint16_t statusWord = 0;
    const LONG rc = reader->Transmit(HexToBytes(command), received, statusWord);
    if (rc != SCARD_S_SUCCESS) {
        if (!m_exchangeError) {
            m_exchangeError = rc;
            m_heldLines.push_back(ResultLine("Command Transmit failed with error code %1 (%2)", rc));
        }
        return false;
    }
    response = ResponseText(received, statusWord);
    return true;
}

CardRead::StepEnd CardRead::InTransaction(TPCSCReader& reader, const std::function<void()>& commands) {
    m_exchangeError.reset();
    m_heldLines.clear();
    const LONG begun = reader.BeginTransaction();
    const bool inTransaction = begun == SCARD_S_SUCCESS;
    // A service without transactions still reads; every other refusal ends the step.
    if (!inTransaction && static_cast<std::uint32_t>(begun) != SCARD_E_UNSUPPORTED_FEATURE_CODE) {
        m_exchangeError = begun;
        if (static_cast<std::uint32_t>(begun) == static_cast<std::uint32_t>(SCARD_W_RESET_CARD)) {
            // The handle is spent: the next read connects again.
            reader.Disconnect(SCARD_LEAVE_CARD);
            Fail(ReadFailure::Reset, "the card in " + m_info.Reader + " was reset by another program during the read",
                 {ResultLine("Card transaction failed with error code %1 (%2)", begun)});
            return StepEnd::Failed;
        }
        if (static_cast<std::uint32_t>(begun) == static_cast<std::uint32_t>(SCARD_E_SHARING_VIOLATION)) {
            Fail(ReadFailure::InUse, "the card in " + m_info.Reader + " is in use by another program",
                 {ResultLine("Card transaction failed with error code %1 (%2)", begun)});
            return StepEnd::Failed;
        }
        m_heldLines.push_back(ResultLine("Card transaction failed with error code %1 (%2)", begun));
        return StepEnd::Removed;
    }
    commands();
    if (inTransaction) {
        if (TPCSCReader* still = Reader(); still != nullptr)
            still->EndTransaction(SCARD_LEAVE_CARD);
    }
    if (m_exchangeError &&
        static_cast<std::uint32_t>(*m_exchangeError) == static_cast<std::uint32_t>(SCARD_W_RESET_CARD)) {
        if (TPCSCReader* still = Reader(); still != nullptr)
            still->Disconnect(SCARD_LEAVE_CARD);
        Fail(ReadFailure::Reset, "the card in " + m_info.Reader + " was reset by another program during the read",
             std::move(m_heldLines));
        return StepEnd::Failed;
    }
    return m_exchangeError ? StepEnd::Removed : StepEnd::Ok;
}

// Step 1: connect (or keep the connection of an earlier read) and recognise the card.
void CardRead::Identify() {
    TPCSCReader* reader = Reader();
    if (reader == nullptr) {
        Cancel();
        return;
    }
    const LONG rc = reader->Connected() ? SCARD_S_SUCCESS : reader->Connect(SCARD_SHARE_SHARED);
    if (rc != SCARD_S_SUCCESS) {
        const std::string line = ResultLine("Card connect failed with error code %1 (%2)", rc);
        if (static_cast<std::uint32_t>(rc) == static_cast<std::uint32_t>(SCARD_E_SHARING_VIOLATION)) {
            Fail(ReadFailure::InUse, "the card in " + m_info.Reader + " is in use by another program", {line});
            return;
        }
        m_heldLines = {line};
        const std::string text = "cannot connect to the card in " + m_info.Reader + " (" + ResultCode(rc) + ")";
        if (LooksRemoved(rc))
            FailUnlessRemoved(ReadFailure::Connect, text);
        else
            Fail(ReadFailure::Connect, text, std::move(m_heldLines));
        return;
    }
    Log("Step 1 Card Connected.");
    int cardType = UnknownCardType;
    const StepEnd end = InTransaction(
        *reader, [&] { cardType = IdentifyCard([this](std::string& r, const std::string& c) { return Send(r, c); }); });
    if (end == StepEnd::Failed)
        return;
    if (end == StepEnd::Removed) {
        FailUnlessRemoved(ReadFailure::Exchange, "the card stopped answering while it was identified");
        return;
    }
    m_info.CardType = cardType >= 0 && cardType < static_cast<int>(CardTypeNames.size()) ? cardType : UnknownCardType;
    if (OnIdentified)
        OnIdentified(m_info);
    if (m_info.CardType != ThaiIDCardType) {
        Fail(ReadFailure::NotIdCard, "the card is not a Thai national ID card");
        return;
    }
    Next(ReadState::Waiting, m_settings.ReadDelayMs);
}

// Step 2: the seven reads. The record is also worked out for display here, so that every listener
// gets either a record that can be shown or a failure.
void CardRead::ReadData() {
    m_state = ReadState::ReadingData;
    TPCSCReader* reader = Reader();
    if (reader == nullptr) {
        Cancel();
        return;
    }
    Log("Step 2 Read card information.");
    ThaiNationalID record;
    bool read = false;
    std::string decodeError;
    const StepEnd end = InTransaction(*reader, [&] {
        try {
            read = ReadCardFields([this](std::string& r, const std::string& c) { return Send(r, c); }, record,
                                  m_getResponsePrefix);
        } catch (const CardError& e) {
            decodeError = e.what();
        }
    });
    if (end == StepEnd::Failed)
        return;
    if (end == StepEnd::Removed || (!read && decodeError.empty())) {
        FailUnlessRemoved(ReadFailure::Exchange, "the card stopped answering while its data was read");
        return;
    }
    if (decodeError.empty()) {
        try {
            MakeCardDisplay(record, DisplayOptions{}, Today());
        } catch (const CardError& e) {
            decodeError = e.what();
        }
    }
    if (!decodeError.empty()) {
        Fail(ReadFailure::Data, decodeError);
        return;
    }
    m_info.DataRead = true;
    if (OnDataRead)
        OnDataRead(m_info, record);
    if (Finished())
        return; // a listener let the card go
    if (m_settings.ReadPhoto)
        Next(ReadState::WaitingForPhoto, m_settings.PhotoDelayMs);
    else
        Finish(ReadState::Done);
}

// Step 3: the photograph in 21 chunks; only a whole picture leaves the read.
void CardRead::ReadPhoto() {
    m_state = ReadState::ReadingPhoto;
    TPCSCReader* reader = Reader();
    if (reader == nullptr) {
        Cancel();
        return;
    }
    Log("Step 3 Read the picture.");
    std::vector<std::uint8_t> photo;
    PhotoReadResult result;
    const StepEnd end = InTransaction(*reader, [&] {
        result = ReadCardPhoto([this](std::string& r, const std::string& c) { return Send(r, c); }, photo,
                               [this](int position) {
                                   if (OnPhotoProgress)
                                       OnPhotoProgress(m_info, position);
                               },
                               m_getResponsePrefix);
    });
    if (end == StepEnd::Failed)
        return;
    if (end == StepEnd::Removed || result.Status == PhotoReadStatus::ExchangeFailed) {
        FailUnlessRemoved(ReadFailure::Exchange, result.Error.empty()
                                                     ? "the card stopped answering while its photograph was read"
                                                     : result.Error);
        return;
    }
    const std::string problem = result.Ok() ? PhotoPictureProblem(photo) : result.Error;
    if (!problem.empty()) {
        Fail(ReadFailure::Photo, problem);
        return;
    }
    if (OnPhotoRead)
        OnPhotoRead(m_info, photo);
    if (!Finished())
        Finish(ReadState::Done);
}

void CardRead::Fail(ReadFailure kind, const std::string& text, std::vector<std::string> logLines) {
    m_timer.stop();
    m_onTimer = nullptr;
    for (const std::string& line : logLines)
        Log(line);
    if (OnFailed)
        OnFailed(m_info, kind, text);
    Finish(ReadState::Failed);
}

// The card may have been pulled out: the removal decides, or the wait's end.
void CardRead::FailUnlessRemoved(ReadFailure kind, const std::string& text) {
    m_pending = Failure{kind, text, std::move(m_heldLines)};
    m_heldLines.clear();
    m_onTimer = [this] {
        Failure failure = std::move(*m_pending);
        m_pending.reset();
        Fail(failure.kind, failure.text, std::move(failure.logLines));
    };
    m_timer.start(RemovalCheckMs);
}

void CardRead::Finish(ReadState state) {
    m_state = state;
    if (OnEnded)
        OnEnded(m_info, state);
}
