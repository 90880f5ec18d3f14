#pragma once

#include "ReadTypes.h"

#include <ThaiNationalID.h>

#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CardRead;
class CardWorker;
class TPCSC;

// The one owner of reading: which readers are read (every reader, or the pinned one), which cards are
// in, the queue of cards that came during a read, and the read of one card at a time (CardRead). The
// window, the web link, velunar-read and the headless agent only listen to it and ask it to read.
//
// Everything a listener hears has passed the pinned-reader filter, and for each card it hears in this
// order: cardInserted, then for each of its reads readStarted, cardIdentified, dataRead, photoRead or
// readFailed, readEnded; finally cardRemoved. A read cancelled by the removal of its card or reader
// says nothing after its readStarted but readEnded(Cancelled). The card events are taken from the
// smart-card layer's queue one at a time when the event loop is idle; no handler here waits or opens
// anything, so events arrive in order whatever a listener shows.
class ReadSession : public QObject {
    Q_OBJECT

public:
    explicit ReadSession(std::unique_ptr<TPCSC> pcsc, QObject* parent = nullptr);
    ~ReadSession() override;

    // The system's smart-card library, or another by name (a benchmark's timed one); empty is the system's.
    explicit ReadSession(const std::string& pcscLibrary, QObject* parent = nullptr);

    // What front ends show of the smart-card service and its readers.
    bool ServiceAvailable() const;
    bool HasReader(const std::string& name) const;
    // The monitor sees a card in the reader (the session may not have handed out its insertion yet).
    bool CardPresent(const std::string& reader) const;
    std::vector<std::uint8_t> CardAtr(const std::string& reader) const;
    // Card events wait to be handed out.
    bool EventsWaiting() const;
    // No reader yet, or a reader of the choice not looked at yet.
    bool Settling() const;
    // Starts watching readers and cards (the monitor thread). Nothing is heard before.
    void Start();

    void SetSettings(const ReadSettings& settings) { m_settings = settings; }
    const ReadSettings& Settings() const { return m_settings; }
    void SetReadDelay(int ms) { m_settings.ReadDelayMs = ms; }
    void SetPhotoDelay(int ms) { m_settings.PhotoDelayMs = ms; }
    void SetReadPhoto(bool on) { m_settings.ReadPhoto = on; }
    int ReadDelay() const { return m_settings.ReadDelayMs; }
    int PhotoDelay() const { return m_settings.PhotoDelayMs; }

    // Automatic: every card put in is read. Manual: only on ReadNewest.
    void SetAutomatic(bool on) { m_automatic = on; }
    bool Automatic() const { return m_automatic; }

    // An empty name reads every reader. Cards in readers that leave the choice are heard as removed,
    // cards in readers that join it as inserted (and read in Automatic mode).
    void SetPinnedReader(const std::string& name);
    const std::string& PinnedReader() const { return m_pinned; }
    bool IsReaderInUse(const std::string& name) const;

    // Reads the card that went in last (of the readers in use) for the clerk. False when nothing was started.
    bool ReadNewest(ReadPurpose purpose);
    // A clerk's read (or, from ReadForLink, the link's). A clerk's read asked while the link's runs is made
    // right after it; true then too.
    bool Read(const std::string& reader, ReadPurpose purpose);

    // A web page's or program's read of the card that went in last, served beside the clerk's reads and never
    // instead of them: it never takes a card waiting for the clerk's read, it is answered from the card's read
    // under way or the last read of that card that gave its data (no second pass over the card), and at most one
    // waits at a time. Only when the card has not been read since it went in (Manual mode before the clerk's
    // press, or after a read that failed) is it read, for the link alone, leaving its connection as it was.
    // The answer is a read of purpose Link as listeners hear any read; with no card, readFailed(NoCard).
    void ReadForLink();

    bool Reading() const;
    // A read for the clerk (not the link's) is under way.
    bool ClerkReading() const;
    // The read under way, or the last one (until the next starts); null before the first.
    const ReadDescription* CurrentRead() const;
    ReadState CurrentState() const;
    // The reader whose card went in last, of the readers in use; empty when none holds a card.
    std::string NewestCard() const;
    bool HoldsCard(const std::string& reader) const;
    std::vector<std::string> ReaderNames() const;

    // The card commands of the window's buttons and APDU console. They run on the card worker, after any
    // step of a read already queued there, and `done` gets the smart-card result on the session's thread:
    // never inside the call, never once the session has gone.
    using CardDone = std::function<void(long result)>;
    // Lets the card in `reader` go (the clerk's Disconnect); a read of that card under way is cancelled
    // first. A reader without a connection answers SCARD_S_SUCCESS.
    void Disconnect(const std::string& reader, unsigned long disposition, CardDone done);
    // Connects the card in `reader` (shared) unless the session holds a connection to it already;
    // SCARD_E_UNKNOWN_READER for a reader that is not attached.
    void Connect(const std::string& reader, CardDone done);
    // Sends `command` to the card read last or being read, inside a transaction of its own on the
    // connection that the read (or Connect) made. While a step of a read runs on that card, the command
    // waits for the step's end and goes before the next step: it never comes between a step's commands.
    // No read yet: SCARD_E_NO_SMARTCARD with no reader; no connection: SCARD_E_INVALID_HANDLE.
    void Transmit(const std::vector<std::uint8_t>& command, std::function<void(const ApduExchange&)> done);
    // Whether the session holds a connection to the card in `reader`, as the worker last told.
    bool HoldsConnection(const std::string& reader) const;

    // While true, card events and the next read wait (a fill being typed must not be interleaved).
    std::function<bool()> HoldEvents;

    // Runs the oldest waiting card event now; tests and the idle hook call it.
    void ProcessEvents();

signals:
    void readerFound(const std::string& reader);
    void readerRemoved(const std::string& reader);
    void readerStateChanged(const std::string& reader);
    void cardInserted(const std::string& reader, const std::vector<std::uint8_t>& atr);
    void cardRemoved(const std::string& reader);
    void cardError(const std::string& reader);
    void readStarted(const ReadDescription& read);
    void cardIdentified(const ReadDescription& read);
    void dataRead(const ReadDescription& read, const ThaiNationalID& record);
    void photoProgress(const ReadDescription& read, int position);
    void photoRead(const ReadDescription& read, const std::vector<std::uint8_t>& jpeg);
    void readFailed(const ReadDescription& read, ReadFailure failure, const std::string& text);
    void readEnded(const ReadDescription& read, ReadState state);
    // One line for a log panel: the steps of the clerk's reads and the smart-card layer's failures in them.
    void logLine(const std::string& line);

private:
    // A read of the card that gave its data, kept while the card is in: the link's reads are answered from it.
    struct Answer {
        ReadDescription info;
        ThaiNationalID record;
        std::vector<std::uint8_t> photo;
    };
    struct Card {
        std::string reader;
        std::vector<std::uint8_t> atr;
        std::optional<Answer> answer;
    };

    void CardInsertedEvent(const std::string& reader, const std::vector<std::uint8_t>& atr);
    void CardRemovedEvent(const std::string& reader);
    void ReaderRemovedEvent(const std::string& reader);
    // The card left, or its reader, or the pin moved away from it.
    void CardGone(const std::string& reader, bool tellListeners);
    void Enqueue(const std::string& reader);
    void ReadEnded(const ReadDescription& info, ReadState state);
    void ScheduleNext();
    void StartNext();
    void WatchIdle();
    const Card* FindCard(const std::string& reader) const;
    Card* FindCard(const std::string& reader);
    bool ReadingCardIn(const std::string& reader) const;
    void AnswerLink(const std::string& reader);

    std::unique_ptr<TPCSC> m_pcsc;
    // The card commands' thread, with connections of its own; the monitor and the reader list stay in m_pcsc.
    std::unique_ptr<CardWorker> m_worker;
    // Held only by the session: what the worker hands back for the session's own jobs needs it alive.
    std::shared_ptr<const void> m_alive = std::make_shared<int>(0);
    ReadSettings m_settings;
    bool m_automatic = true;
    std::string m_pinned;
    std::vector<Card> m_cards; // every reader holding a card, oldest insertion first
    std::deque<std::string> m_waiting;
    bool m_linkReadWanted = false; // after the read under way
    bool m_linkAnswerScheduled = false;
    std::string m_pressWanted;    // a clerk's press during the link's read, made right after it
    bool m_linkConnected = false; // the link's read under way made the card's connection itself
    std::unique_ptr<CardRead> m_read;
    // Reads that ended, kept until their last call has returned (a listener may start the next read from it).
    std::vector<std::unique_ptr<CardRead>> m_ended;
    ReadDescription m_lastInfo;
    bool m_haveLast = false;
    int m_nextId = 0;
    bool m_started = false;
    bool m_pumpScheduled = false;
    bool m_nextScheduled = false;
};
