#include "CardRead.h"

#include "CardExchange.h"
#include "ResultLine.h"

#include <CardCommands.h>
#include <CardDisplay.h>
#include <CardError.h>
#include <CardReader.h>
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

bool Is(long code, LONG expected) {
    return static_cast<std::uint32_t>(code) == static_cast<std::uint32_t>(expected);
}

ClockReading Today() {
    const QDate d = QDate::currentDate();
    const QTime t = QTime::currentTime();
    return ClockReading{CalendarDate{d.year(), d.month(), d.day()}, t.hour(), t.minute()};
}

// The rest of this namespace runs on the card worker's thread.

enum class StepEnd { Ok, Failed, Removed, NotBegun };

std::string ResetText(const std::string& reader) {
    return "the card in " + reader + " was reset by another program during the read";
}
std::string InUseText(const std::string& reader) {
    return "the card in " + reader + " is in use by another program";
}

// Runs `commands` inside a transaction; the end tells how the transaction itself went. Failed fills in
// `outcome`'s failure; Removed and NotBegun (the transaction was refused as a card that left refuses it)
// leave the lines in `exchange`.
StepEnd InTransaction(TPCSCReader& reader, CardExchange& exchange, const std::function<void()>& commands,
                      CardRead::StepOutcome& outcome) {
    const LONG begun = reader.BeginTransaction();
    const bool inTransaction = begun == SCARD_S_SUCCESS;
    // A service without transactions still reads; every other refusal ends the step.
    if (!inTransaction && static_cast<std::uint32_t>(begun) != SCARD_E_UNSUPPORTED_FEATURE_CODE) {
        exchange.Error = begun;
        const std::string line = ResultLine("Card transaction failed with error code %1 (%2)", begun);
        if (Is(begun, SCARD_W_RESET_CARD)) {
            // The handle is spent: the next read connects again.
            reader.Disconnect(SCARD_LEAVE_CARD);
            outcome.failure = ReadFailure::Reset;
            outcome.text = ResetText(reader.Name);
            outcome.logLines = {line};
            return StepEnd::Failed;
        }
        if (Is(begun, SCARD_E_SHARING_VIOLATION)) {
            outcome.failure = ReadFailure::InUse;
            outcome.text = InUseText(reader.Name);
            outcome.logLines = {line};
            return StepEnd::Failed;
        }
        exchange.Held.push_back(line);
        return StepEnd::NotBegun;
    }
    commands();
    if (inTransaction)
        reader.EndTransaction(SCARD_LEAVE_CARD);
    if (exchange.Error && Is(*exchange.Error, SCARD_W_RESET_CARD)) {
        reader.Disconnect(SCARD_LEAVE_CARD);
        outcome.failure = ReadFailure::Reset;
        outcome.text = ResetText(reader.Name);
        outcome.logLines = std::move(exchange.Held);
        return StepEnd::Failed;
    }
    return exchange.Error ? StepEnd::Removed : StepEnd::Ok;
}

// A failure that a card being pulled out would also give: the removal may still come.
void MayBeRemoval(CardRead::StepOutcome& outcome, CardExchange& exchange, std::string text) {
    outcome.failure = ReadFailure::Exchange;
    outcome.mayBeRemoval = true;
    outcome.text = std::move(text);
    outcome.logLines = std::move(exchange.Held);
}

// Step 1: connect (or keep the connection of an earlier read) and recognise the card.
CardRead::StepOutcome IdentifyWork(CardWorker::Cards& cards, const std::string& name,
                                   const std::atomic<bool>& cancelled) {
    // A connection kept from an earlier read that the service no longer honours (it restarted, or the
    // card went and came back unseen) is made afresh, once.
    for (bool kept = cards.Connected(name);; kept = false) {
        CardRead::StepOutcome outcome;
        const LONG rc = cards.Connect(name);
        if (rc != SCARD_S_SUCCESS) {
            const std::string line = ResultLine("Card connect failed with error code %1 (%2)", rc);
            outcome.logLines = {line};
            if (Is(rc, SCARD_E_SHARING_VIOLATION)) {
                outcome.failure = ReadFailure::InUse;
                outcome.text = InUseText(name);
                return outcome;
            }
            outcome.failure = ReadFailure::Connect;
            outcome.text = "cannot connect to the card in " + name + " (" + ResultCode(rc) + ")";
            outcome.mayBeRemoval = LooksRemoved(rc);
            return outcome;
        }
        outcome.connected = true;
        TPCSCReader& reader = cards.Reader(name);
        CardExchange exchange(reader, cancelled);
        int cardType = UnknownCardType;
        const StepEnd end = InTransaction(
            reader, exchange, [&] { cardType = IdentifyCard(exchange.Sender()); }, outcome);
        if (end == StepEnd::NotBegun && kept && exchange.Error && LooksRemoved(*exchange.Error)) {
            cards.Disconnect(name, SCARD_LEAVE_CARD);
            continue;
        }
        if (end == StepEnd::Removed || end == StepEnd::NotBegun)
            MayBeRemoval(outcome, exchange, "the card stopped answering while it was identified");
        else if (end == StepEnd::Ok)
            outcome.cardType = cardType;
        return outcome;
    }
}

// Step 2: the seven reads. The record is also worked out for display here, so that every listener
// gets either a record that can be shown or a failure.
CardRead::StepOutcome DataWork(CardWorker::Cards& cards, const std::string& name, std::string_view getResponsePrefix,
                               const ClockReading& today, const std::atomic<bool>& cancelled) {
    CardRead::StepOutcome outcome;
    TPCSCReader& reader = cards.Reader(name);
    CardExchange exchange(reader, cancelled);
    bool read = false;
    std::string decodeError;
    const StepEnd end = InTransaction(
        reader, exchange,
        [&] {
            try {
                read = ReadCardFields(exchange.Sender(), outcome.record, getResponsePrefix);
            } catch (const CardError& e) {
                decodeError = e.what();
            }
        },
        outcome);
    if (end == StepEnd::Failed)
        return outcome;
    if (end != StepEnd::Ok || (!read && decodeError.empty())) {
        MayBeRemoval(outcome, exchange, "the card stopped answering while its data was read");
        return outcome;
    }
    if (decodeError.empty()) {
        try {
            MakeCardDisplay(outcome.record, DisplayOptions{}, today);
        } catch (const CardError& e) {
            decodeError = e.what();
        }
    }
    if (!decodeError.empty()) {
        outcome.failure = ReadFailure::Data;
        outcome.text = decodeError;
    }
    return outcome;
}

// Step 3: the photograph in 21 chunks; only a whole picture leaves the read.
CardRead::StepOutcome PhotoWork(CardWorker::Cards& cards, const std::string& name, std::string_view getResponsePrefix,
                                const std::atomic<bool>& cancelled, const std::function<void(int)>& progress) {
    CardRead::StepOutcome outcome;
    TPCSCReader& reader = cards.Reader(name);
    CardExchange exchange(reader, cancelled);
    PhotoReadResult result;
    const StepEnd end = InTransaction(
        reader, exchange,
        [&] { result = ReadCardPhoto(exchange.Sender(), outcome.photo, progress, getResponsePrefix); }, outcome);
    if (end == StepEnd::Failed)
        return outcome;
    if (end != StepEnd::Ok || result.Status == PhotoReadStatus::ExchangeFailed) {
        MayBeRemoval(outcome, exchange,
                     result.Error.empty() ? "the card stopped answering while its photograph was read" : result.Error);
        return outcome;
    }
    const std::string problem = result.Ok() ? PhotoPictureProblem(outcome.photo) : result.Error;
    if (!problem.empty()) {
        outcome.failure = ReadFailure::Photo;
        outcome.text = problem;
    }
    return outcome;
}

} // namespace

CardRead::CardRead(TPCSC& pcsc, CardWorker& worker, ReadDescription info, ReadSettings settings)
    : m_pcsc(pcsc), m_worker(worker), m_info(std::move(info)), m_settings(settings),
      // Older cards want another GET RESPONSE; the ATR reported at insertion tells them apart.
      m_getResponsePrefix(GetResponsePrefixForAtr(m_info.Atr)) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (auto step = std::move(m_onTimer))
            step();
    });
}

CardRead::~CardRead() {
    DropJob();
}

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
    DropJob();
    Finish(ReadState::Cancelled);
}

void CardRead::DropJob() {
    if (m_job) {
        m_job->cancelled = true;
        m_job.reset();
    }
}

bool CardRead::ReaderPresent() const {
    return m_pcsc.FindReader(m_info.Reader) != nullptr;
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

// The worker's closure copies values only (and `this`, which only the delivery, back here, uses).
void CardRead::RunStep(ReadState state, StepWork work, void (CardRead::*done)(StepOutcome&)) {
    m_state = state;
    auto job = std::make_shared<StepJob>();
    m_job = job;
    m_worker.Post(m_alive, [this, job, work = std::move(work), done](CardWorker::Cards& cards) {
        const auto progress = [this, job, &cards](int position) {
            cards.Deliver([this, job, position] {
                if (job == m_job && OnPhotoProgress)
                    OnPhotoProgress(m_info, position);
            });
        };
        StepOutcome outcome = work(cards, *job, progress);
        cards.Deliver([this, job, done, outcome = std::move(outcome)]() mutable {
            if (job != m_job)
                return; // cancelled meanwhile
            m_job.reset();
            (this->*done)(outcome);
        });
    });
}

void CardRead::Identify() {
    if (!ReaderPresent()) {
        Cancel();
        return;
    }
    RunStep(
        ReadState::Identifying,
        [name = m_info.Reader](CardWorker::Cards& cards, const StepJob& job, const std::function<void(int)>&) {
            return IdentifyWork(cards, name, job.cancelled);
        },
        &CardRead::Identified);
}

void CardRead::Identified(StepOutcome& outcome) {
    if (outcome.connected)
        Log("Step 1 Card Connected.");
    if (Failed(outcome))
        return;
    const int cardType = outcome.cardType;
    m_info.CardType = cardType >= 0 && cardType < static_cast<int>(CardTypeNames.size()) ? cardType : UnknownCardType;
    if (OnIdentified)
        OnIdentified(m_info);
    if (m_info.CardType != ThaiIDCardType) {
        Fail(ReadFailure::NotIdCard, "the card is not a Thai national ID card");
        return;
    }
    Next(ReadState::Waiting, m_settings.ReadDelayMs);
}

void CardRead::ReadData() {
    m_state = ReadState::ReadingData;
    if (!ReaderPresent()) {
        Cancel();
        return;
    }
    Log("Step 2 Read card information.");
    RunStep(
        ReadState::ReadingData,
        [name = m_info.Reader, prefix = m_getResponsePrefix,
         today = Today()](CardWorker::Cards& cards, const StepJob& job, const std::function<void(int)>&) {
            return DataWork(cards, name, prefix, today, job.cancelled);
        },
        &CardRead::DataRead);
}

void CardRead::DataRead(StepOutcome& outcome) {
    if (Failed(outcome))
        return;
    m_info.DataRead = true;
    if (OnDataRead)
        OnDataRead(m_info, outcome.record);
    if (Finished())
        return; // a listener let the card go
    if (m_settings.ReadPhoto)
        Next(ReadState::WaitingForPhoto, m_settings.PhotoDelayMs);
    else
        Finish(ReadState::Done);
}

void CardRead::ReadPhoto() {
    m_state = ReadState::ReadingPhoto;
    if (!ReaderPresent()) {
        Cancel();
        return;
    }
    Log("Step 3 Read the picture.");
    RunStep(
        ReadState::ReadingPhoto,
        [name = m_info.Reader, prefix = m_getResponsePrefix](CardWorker::Cards& cards, const StepJob& job,
                                                             const std::function<void(int)>& progress) {
            return PhotoWork(cards, name, prefix, job.cancelled, progress);
        },
        &CardRead::PhotoRead);
}

void CardRead::PhotoRead(StepOutcome& outcome) {
    if (Failed(outcome))
        return;
    if (OnPhotoRead)
        OnPhotoRead(m_info, outcome.photo);
    if (!Finished())
        Finish(ReadState::Done);
}

bool CardRead::Failed(StepOutcome& outcome) {
    if (!outcome.failure)
        return false;
    if (outcome.mayBeRemoval)
        FailUnlessRemoved(*outcome.failure, outcome.text, std::move(outcome.logLines));
    else
        Fail(*outcome.failure, outcome.text, std::move(outcome.logLines));
    return true;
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
void CardRead::FailUnlessRemoved(ReadFailure kind, const std::string& text, std::vector<std::string> logLines) {
    m_pending = Failure{kind, text, std::move(logLines)};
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
