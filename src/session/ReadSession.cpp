#include "ReadSession.h"

#include "CardRead.h"
#include "CardWorker.h"

#include <PCSC.h>

#include <QAbstractEventDispatcher>
#include <QTimer>

#include <algorithm>
#include <utility>

ReadSession::ReadSession(std::unique_ptr<TPCSC> pcsc, QObject* parent)
    : QObject(parent), m_pcsc(std::move(pcsc)), m_worker(std::make_unique<CardWorker>(m_pcsc->Raw())) {}

ReadSession::ReadSession(const std::string& pcscLibrary, QObject* parent)
    : ReadSession(pcscLibrary.empty() ? std::make_unique<TPCSC>() : std::make_unique<TPCSC>(pcscLibrary), parent) {}

ReadSession::~ReadSession() {
    // The read goes before the readers it looks up.
    if (m_read)
        m_read->OnEnded = nullptr;
    m_read.reset();
    m_ended.clear();
    m_worker.reset();
    m_pcsc.reset();
}

void ReadSession::Start() {
    if (m_started || !m_pcsc->Valid)
        return;
    m_started = true;
    m_pcsc->OnReaderFound = [this](TPCSC&, const std::string& name) { emit readerFound(name); };
    m_pcsc->OnReaderRemoved = [this](TPCSC&, const std::string& name) { ReaderRemovedEvent(name); };
    m_pcsc->OnReaderStateChange = [this](TPCSC&, const std::string& name) { emit readerStateChanged(name); };
    m_pcsc->OnCardInserted = [this](TPCSC&, const std::string& name, const std::vector<std::uint8_t>& atr) {
        CardInsertedEvent(name, atr);
    };
    m_pcsc->OnCardRemoved = [this](TPCSC&, const std::string& name) { CardRemovedEvent(name); };
    m_pcsc->OnCardError = [this](TPCSC&, const std::string& name) {
        if (IsReaderInUse(name))
            emit cardError(name);
    };
    WatchIdle();
    m_pcsc->Start();
}

// Qt has no "application idle" hook: each time the event loop is about to wait, one queued card
// event is handed out by a queued call, so that no card event is ever handled inside another.
void ReadSession::WatchIdle() {
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == nullptr)
        return;
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
        if (m_pumpScheduled || !m_pcsc || !m_pcsc->HasPendingEvents())
            return;
        if (HoldEvents && HoldEvents()) {
            // Looked at again soon: the loop may have nothing else to wake it.
            QTimer::singleShot(50, this, [] {});
            return;
        }
        m_pumpScheduled = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_pumpScheduled = false;
                ProcessEvents();
            },
            Qt::QueuedConnection);
    });
}

void ReadSession::ProcessEvents() {
    if (m_pcsc && m_pcsc->Valid)
        m_pcsc->ProcessEvents();
}

bool ReadSession::IsReaderInUse(const std::string& name) const {
    return m_pinned.empty() || name == m_pinned;
}

const ReadSession::Card* ReadSession::FindCard(const std::string& reader) const {
    const auto it = std::find_if(m_cards.begin(), m_cards.end(), [&](const Card& c) { return c.reader == reader; });
    return it == m_cards.end() ? nullptr : &*it;
}

ReadSession::Card* ReadSession::FindCard(const std::string& reader) {
    return const_cast<Card*>(std::as_const(*this).FindCard(reader));
}

bool ReadSession::HoldsCard(const std::string& reader) const {
    return FindCard(reader) != nullptr && m_pcsc->FindReader(reader) != nullptr;
}

std::string ReadSession::NewestCard() const {
    for (auto it = m_cards.rbegin(); it != m_cards.rend(); ++it)
        if (IsReaderInUse(it->reader) && m_pcsc->FindReader(it->reader) != nullptr)
            return it->reader;
    return {};
}

std::vector<std::string> ReadSession::ReaderNames() const {
    std::vector<std::string> names;
    for (const auto& [name, reader] : m_pcsc->Readers)
        names.push_back(name);
    return names;
}

bool ReadSession::ServiceAvailable() const {
    return m_pcsc->Valid;
}

bool ReadSession::HasReader(const std::string& name) const {
    return m_pcsc->FindReader(name) != nullptr;
}

bool ReadSession::CardPresent(const std::string& reader) const {
    const TPCSCReader* r = m_pcsc->FindReader(reader);
    return r != nullptr && (r->State == TReaderState::rsAvailable || r->State == TReaderState::rsExclusive ||
                            r->State == TReaderState::rsShared);
}

std::vector<std::uint8_t> ReadSession::CardAtr(const std::string& reader) const {
    const TPCSCReader* r = m_pcsc->FindReader(reader);
    return r != nullptr ? r->ATR : std::vector<std::uint8_t>{};
}

bool ReadSession::EventsWaiting() const {
    return m_pcsc->HasPendingEvents();
}

bool ReadSession::Settling() const {
    if (m_pcsc->Readers.empty())
        return true;
    for (const auto& [name, reader] : m_pcsc->Readers)
        if (IsReaderInUse(name) && reader->State == TReaderState::rsUnknown)
            return true;
    return false;
}

bool ReadSession::Reading() const {
    return m_read && !m_read->Finished();
}

bool ReadSession::ClerkReading() const {
    return Reading() && m_read->Info().Purpose != ReadPurpose::Link;
}

bool ReadSession::ReadingCardIn(const std::string& reader) const {
    return Reading() && m_read->Info().Reader == reader;
}

const ReadDescription* ReadSession::CurrentRead() const {
    if (m_read)
        return &m_read->Info();
    return m_haveLast ? &m_lastInfo : nullptr;
}

ReadState ReadSession::CurrentState() const {
    return m_read ? m_read->State() : ReadState::Done;
}

// A card already known is not new: our own connection and its end, or another program's, change the
// reader's state without the card leaving.
void ReadSession::CardInsertedEvent(const std::string& reader, const std::vector<std::uint8_t>& atr) {
    if (m_pcsc->FindReader(reader) == nullptr || atr.empty() || FindCard(reader) != nullptr)
        return;
    m_cards.push_back(Card{reader, atr, std::nullopt});
    if (!IsReaderInUse(reader))
        return;
    emit cardInserted(reader, atr);
    if (m_automatic)
        Enqueue(reader);
}

void ReadSession::CardRemovedEvent(const std::string& reader) {
    CardGone(reader, IsReaderInUse(reader));
    // The connection is spent; the worker lets it go after a step that may still be running on it.
    m_worker->Post(m_alive, [reader](CardWorker::Cards& cards) { cards.Disconnect(reader, SCARD_LEAVE_CARD); });
}

void ReadSession::ReaderRemovedEvent(const std::string& reader) {
    CardGone(reader, IsReaderInUse(reader));
    emit readerRemoved(reader);
}

void ReadSession::CardGone(const std::string& reader, bool tellListeners) {
    const bool known = FindCard(reader) != nullptr;
    std::erase_if(m_cards, [&](const Card& c) { return c.reader == reader; });
    std::erase(m_waiting, reader);
    if (m_pressWanted == reader)
        m_pressWanted.clear();
    if (m_read && !m_read->Finished() && m_read->Info().Reader == reader)
        m_read->Cancel();
    if (known && tellListeners)
        emit cardRemoved(reader);
}

void ReadSession::SetPinnedReader(const std::string& name) {
    if (name == m_pinned)
        return;
    const std::string before = m_pinned;
    const auto used = [](const std::string& pin, const std::string& reader) { return pin.empty() || pin == reader; };
    m_pinned = name;
    // The cards left out go first, so that a listener never holds two cards of one pin.
    const std::vector<Card> cards = m_cards;
    for (const Card& card : cards)
        if (used(before, card.reader) && !used(m_pinned, card.reader)) {
            std::erase(m_waiting, card.reader);
            if (m_pressWanted == card.reader)
                m_pressWanted.clear();
            if (m_read && !m_read->Finished() && m_read->Info().Reader == card.reader)
                m_read->Cancel();
            emit cardRemoved(card.reader);
        }
    for (const Card& card : cards)
        if (!used(before, card.reader) && used(m_pinned, card.reader)) {
            emit cardInserted(card.reader, card.atr);
            if (m_automatic)
                Enqueue(card.reader);
        }
}

void ReadSession::Enqueue(const std::string& reader) {
    if (std::find(m_waiting.begin(), m_waiting.end(), reader) == m_waiting.end())
        m_waiting.push_back(reader);
    ScheduleNext();
}

bool ReadSession::ReadNewest(ReadPurpose purpose) {
    if (purpose == ReadPurpose::Link) {
        ReadForLink();
        return false;
    }
    const std::string reader = NewestCard();
    return !reader.empty() && Read(reader, purpose);
}

void ReadSession::ReadForLink() {
    const std::string reader = NewestCard();
    if (reader.empty()) {
        ReadDescription info;
        info.Id = ++m_nextId;
        info.Purpose = ReadPurpose::Link;
        emit readFailed(info, ReadFailure::NoCard, "no card in the reader");
        return;
    }
    // The card's read under way answers the link as well while its data is still to come; once the data is
    // out, the link hears that read again when it ends.
    if (ReadingCardIn(reader)) {
        const ReadState state = m_read->State();
        if (state == ReadState::WaitingForPhoto || state == ReadState::ReadingPhoto)
            m_linkReadWanted = true;
        return;
    }
    // So does the clerk's read it waits for, and the one already wanted or scheduled.
    if (m_linkReadWanted || m_linkAnswerScheduled || m_pressWanted == reader ||
        std::find(m_waiting.begin(), m_waiting.end(), reader) != m_waiting.end())
        return;
    if (FindCard(reader)->answer) {
        AnswerLink(reader);
        return;
    }
    if (Reading()) {
        m_linkReadWanted = true;
        return;
    }
    Read(reader, ReadPurpose::Link);
}

// The link hears the card's last read again as a read of its own, from the event loop (never inside the
// request's handler), in the order of any read.
void ReadSession::AnswerLink(const std::string& reader) {
    m_linkAnswerScheduled = true;
    QTimer::singleShot(0, this, [this, reader] {
        m_linkAnswerScheduled = false;
        const Card* card = FindCard(reader);
        if (card == nullptr || !card->answer || !IsReaderInUse(reader))
            return;
        const Answer answer = *card->answer;
        ReadDescription info = answer.info;
        info.Id = ++m_nextId;
        info.Purpose = ReadPurpose::Link;
        emit readStarted(info);
        emit cardIdentified(info);
        emit dataRead(info, answer.record);
        if (!answer.photo.empty())
            emit photoRead(info, answer.photo);
        emit readEnded(info, ReadState::Done);
    });
}

bool ReadSession::Read(const std::string& reader, ReadPurpose purpose) {
    if (!IsReaderInUse(reader) || m_pcsc->FindReader(reader) == nullptr)
        return false;
    const Card* card = FindCard(reader);
    if (card == nullptr)
        return false;
    if (Reading()) {
        // The clerk's press is never lost to a page's read: it is made as soon as that read ends.
        if (purpose == ReadPurpose::Link || m_read->Info().Purpose != ReadPurpose::Link)
            return false;
        m_pressWanted = reader;
        return true;
    }
    if (purpose != ReadPurpose::Link) {
        std::erase(m_waiting, reader);
        if (m_pressWanted == reader)
            m_pressWanted.clear();
    }
    m_linkConnected = purpose == ReadPurpose::Link && !m_worker->Connected(reader);
    ReadDescription info;
    info.Id = ++m_nextId;
    info.Reader = reader;
    info.Atr = card->atr;
    info.Purpose = purpose;

    if (m_read)
        m_ended.push_back(std::move(m_read));
    m_read = std::make_unique<CardRead>(*m_pcsc, *m_worker, info, m_settings);
    // A page's read is none of the clerk's business: its steps stay out of the clerk's log.
    if (purpose != ReadPurpose::Link)
        m_read->OnLog = [this](const std::string& line) { emit logLine(line); };
    m_read->OnIdentified = [this](const ReadDescription& i) { emit cardIdentified(i); };
    m_read->OnDataRead = [this](const ReadDescription& i, const ThaiNationalID& record) {
        if (Card* c = FindCard(i.Reader))
            c->answer = Answer{i, record, {}};
        emit dataRead(i, record);
    };
    m_read->OnPhotoProgress = [this](const ReadDescription& i, int position) { emit photoProgress(i, position); };
    m_read->OnPhotoRead = [this](const ReadDescription& i, const std::vector<std::uint8_t>& jpeg) {
        if (Card* c = FindCard(i.Reader); c != nullptr && c->answer && c->answer->info.Id == i.Id)
            c->answer->photo = jpeg;
        emit photoRead(i, jpeg);
    };
    m_read->OnFailed = [this](const ReadDescription& i, ReadFailure failure, const std::string& text) {
        emit readFailed(i, failure, text);
    };
    m_read->OnEnded = [this](const ReadDescription& i, ReadState state) { ReadEnded(i, state); };
    emit readStarted(info);
    m_read->Begin();
    return true;
}

void ReadSession::ReadEnded(const ReadDescription& info, ReadState state) {
    m_lastInfo = info;
    m_haveLast = true;
    // A page's read leaves the card as it found it, so that the clerk's read button still reads it.
    if (info.Purpose == ReadPurpose::Link && m_linkConnected && state != ReadState::Cancelled)
        m_worker->Post(
            m_alive, [reader = info.Reader](CardWorker::Cards& cards) { cards.Disconnect(reader, SCARD_LEAVE_CARD); });
    m_linkConnected = false;
    emit readEnded(info, state);
    ScheduleNext();
}

// The next read starts from the event loop, after every listener of the last one has returned.
void ReadSession::ScheduleNext() {
    if (m_nextScheduled)
        return;
    m_nextScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_nextScheduled = false;
        StartNext();
    });
}

void ReadSession::StartNext() {
    m_ended.clear();
    if (Reading())
        return;
    if (HoldEvents && HoldEvents()) {
        QTimer::singleShot(50, this, [this] { ScheduleNext(); });
        return;
    }
    // The clerk's first: a press made during a page's read, then the cards waiting; the link's read last.
    if (!m_pressWanted.empty()) {
        const std::string reader = m_pressWanted;
        m_pressWanted.clear();
        Read(reader, ReadPurpose::Button);
    }
    while (!m_waiting.empty() && !Reading()) {
        const std::string reader = m_waiting.front();
        m_waiting.pop_front();
        if (m_automatic)
            Read(reader, ReadPurpose::Insertion);
    }
    if (m_linkReadWanted && !Reading()) {
        m_linkReadWanted = false;
        ReadForLink();
    }
}

namespace {

// The console's command, on the worker, in a transaction of its own. A reset card's handle is spent:
// it is let go, so that the next read connects again.
long TransmitInTransaction(TPCSCReader& reader, const std::vector<std::uint8_t>& command, ApduExchange& exchange) {
    const LONG begun = reader.BeginTransaction();
    const bool inTransaction = begun == SCARD_S_SUCCESS;
    LONG rc = begun;
    if (inTransaction || static_cast<std::uint32_t>(begun) == SCARD_E_UNSUPPORTED_FEATURE_CODE) {
        rc = reader.Transmit(command, exchange.Response, exchange.StatusWord);
        if (inTransaction)
            reader.EndTransaction(SCARD_LEAVE_CARD);
    }
    if (static_cast<std::uint32_t>(rc) == static_cast<std::uint32_t>(SCARD_W_RESET_CARD))
        reader.Disconnect(SCARD_LEAVE_CARD);
    return rc;
}

} // namespace

void ReadSession::Disconnect(const std::string& reader, unsigned long disposition, CardDone done) {
    if (m_read && !m_read->Finished() && m_read->Info().Reader == reader)
        m_read->Cancel();
    m_worker->Post(m_alive, [reader, disposition, done = std::move(done)](CardWorker::Cards& cards) {
        const long rc = cards.Disconnect(reader, disposition);
        cards.Deliver([done, rc] {
            if (done)
                done(rc);
        });
    });
}

void ReadSession::Connect(const std::string& reader, CardDone done) {
    const bool attached = m_pcsc->FindReader(reader) != nullptr;
    m_worker->Post(m_alive, [reader, attached, done = std::move(done)](CardWorker::Cards& cards) {
        const long rc = attached ? cards.Connect(reader) : static_cast<long>(SCARD_E_UNKNOWN_READER);
        cards.Deliver([done, rc] {
            if (done)
                done(rc);
        });
    });
}

void ReadSession::Transmit(const std::vector<std::uint8_t>& command, std::function<void(const ApduExchange&)> done) {
    const ReadDescription* current = CurrentRead();
    const std::string reader = current != nullptr ? current->Reader : std::string();
    m_worker->Post(m_alive, [reader, command, done = std::move(done)](CardWorker::Cards& cards) {
        ApduExchange exchange;
        exchange.Reader = reader;
        if (reader.empty())
            exchange.Result = static_cast<long>(SCARD_E_NO_SMARTCARD);
        else if (!cards.Connected(reader))
            exchange.Result = static_cast<long>(SCARD_E_INVALID_HANDLE);
        else
            exchange.Result = TransmitInTransaction(cards.Reader(reader), command, exchange);
        cards.Deliver([done, exchange = std::move(exchange)] {
            if (done)
                done(exchange);
        });
    });
}

bool ReadSession::HoldsConnection(const std::string& reader) const {
    return m_worker->Connected(reader);
}
