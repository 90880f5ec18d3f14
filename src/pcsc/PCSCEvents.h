#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class TPCSCEventKind : std::uint8_t {
    ekCardInsert = 1,
    ekCardRemove = 2,
    ekCardError = 3,
    ekReaderFound = 4,
    ekReaderRemoved = 5,
};

// One reader or card change waiting for the main thread. ATR is the spaced hex text of
// the card's ATR, and only a card insertion carries one.
class TPCSCEvent {
public:
    virtual ~TPCSCEvent() = default;
    TPCSCEvent(const TPCSCEvent&) = delete;
    TPCSCEvent& operator=(const TPCSCEvent&) = delete;

    const TPCSCEventKind Kind;
    const std::string ReaderName;
    const std::string ATR;

protected:
    TPCSCEvent(TPCSCEventKind kind, std::string readerName, std::string atr = {});
};

class TPCSCCardInsertEvent : public TPCSCEvent {
public:
    TPCSCCardInsertEvent(std::string readerName, std::string atrText);
};

class TPCSCCardRemoveEvent : public TPCSCEvent {
public:
    explicit TPCSCCardRemoveEvent(std::string readerName);
};

class TPCSCCardErrorEvent : public TPCSCEvent {
public:
    explicit TPCSCCardErrorEvent(std::string readerName);
};

class TPCSCReaderFoundEvent : public TPCSCEvent {
public:
    explicit TPCSCReaderFoundEvent(std::string readerName);
};

class TPCSCReaderRemovedEvent : public TPCSCEvent {
public:
    explicit TPCSCReaderRemovedEvent(std::string readerName);
};

// First-in, first-out queue of reader and card changes, filled and drained on the main
// thread only. Process hands out one event at a time so that handlers, which may run a
// whole card read or a modal dialog, never run inside the monitor's call.
class TPCSCEventList {
public:
    using TReaderEvent = std::function<void(const std::string& readerName)>;
    using TCardInsertEvent = std::function<void(const std::string& readerName, const std::string& atrText)>;

    TPCSCEventList() = default;
    TPCSCEventList(const TPCSCEventList&) = delete;
    TPCSCEventList& operator=(const TPCSCEventList&) = delete;

    // The sender only mirrors the notifications' signature; it is not kept.
    void AddCardInsert(const void* sender, const std::string& readerName, const std::vector<std::uint8_t>& atr);
    void AddCardRemove(const void* sender, const std::string& readerName);
    void AddCardError(const void* sender, const std::string& readerName);
    void AddReaderFound(const void* sender, const std::string& readerName);
    void AddReaderRemoved(const void* sender, const std::string& readerName);

    // Takes the oldest event and delivers or drops it. A run of one kind for one reader
    // reaches its handler once, as its last member; while a handler runs, only card
    // removals are delivered (from a nested Process), everything else is dropped.
    void Process();

    bool IsPending(TPCSCEventKind kind, const std::string& readerName) const;
    bool Empty() const { return Items.empty(); }
    std::size_t Count() const { return Items.size(); }
    bool Busy() const { return m_busy; }

    TCardInsertEvent OnCardInsertEvent;
    TReaderEvent OnCardRemoveEvent;
    TReaderEvent OnCardErrorEvent;
    TReaderEvent OnReaderFoundEvent;
    TReaderEvent OnReaderRemovedEvent;

private:
    std::deque<std::unique_ptr<TPCSCEvent>> Items;
    bool m_busy = false;
};
