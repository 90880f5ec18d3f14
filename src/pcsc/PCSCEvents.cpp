#include "PCSCEvents.h"

#include "HexText.h"

#include <algorithm>
#include <utility>

TPCSCEvent::TPCSCEvent(TPCSCEventKind kind, std::string readerName, std::string atr)
    : Kind(kind), ReaderName(std::move(readerName)), ATR(std::move(atr)) {}

TPCSCCardInsertEvent::TPCSCCardInsertEvent(std::string readerName, std::string atrText)
    : TPCSCEvent(TPCSCEventKind::ekCardInsert, std::move(readerName), std::move(atrText)) {}

TPCSCCardRemoveEvent::TPCSCCardRemoveEvent(std::string readerName)
    : TPCSCEvent(TPCSCEventKind::ekCardRemove, std::move(readerName)) {}

TPCSCCardErrorEvent::TPCSCCardErrorEvent(std::string readerName)
    : TPCSCEvent(TPCSCEventKind::ekCardError, std::move(readerName)) {}

TPCSCReaderFoundEvent::TPCSCReaderFoundEvent(std::string readerName)
    : TPCSCEvent(TPCSCEventKind::ekReaderFound, std::move(readerName)) {}

TPCSCReaderRemovedEvent::TPCSCReaderRemovedEvent(std::string readerName)
    : TPCSCEvent(TPCSCEventKind::ekReaderRemoved, std::move(readerName)) {}

void TPCSCEventList::AddCardInsert(const void*, const std::string& readerName, const std::vector<std::uint8_t>& atr) {
    Items.push_back(std::make_unique<TPCSCCardInsertEvent>(readerName, BytesToHex(atr)));
}

void TPCSCEventList::AddCardRemove(const void*, const std::string& readerName) {
    Items.push_back(std::make_unique<TPCSCCardRemoveEvent>(readerName));
}

void TPCSCEventList::AddCardError(const void*, const std::string& readerName) {
    Items.push_back(std::make_unique<TPCSCCardErrorEvent>(readerName));
}

void TPCSCEventList::AddReaderFound(const void*, const std::string& readerName) {
    Items.push_back(std::make_unique<TPCSCReaderFoundEvent>(readerName));
}

void TPCSCEventList::AddReaderRemoved(const void*, const std::string& readerName) {
    Items.push_back(std::make_unique<TPCSCReaderRemovedEvent>(readerName));
}

bool TPCSCEventList::IsPending(TPCSCEventKind kind, const std::string& readerName) const {
    return std::any_of(Items.begin(), Items.end(), [&](const std::unique_ptr<TPCSCEvent>& event) {
        return event->Kind == kind && event->ReaderName == readerName;
    });
}

void TPCSCEventList::Process() {
    if (Items.empty())
        return;
    // Taken out before any handler runs: a nested Process from inside the handler then
    // sees only the events behind this one. The event dies with this call either way.
    const std::unique_ptr<TPCSCEvent> event = std::move(Items.front());
    Items.pop_front();

    if (IsPending(event->Kind, event->ReaderName))
        return;

    // A removal must reach a read that is still running, so Busy does not hold it back.
    if (event->Kind == TPCSCEventKind::ekCardRemove) {
        if (OnCardRemoveEvent)
            OnCardRemoveEvent(event->ReaderName);
        return;
    }

    if (m_busy)
        return;
    m_busy = true;
    // Cleared on the way out, also when a handler throws; the exception goes on to the caller.
    struct BusyReset {
        bool& busy;
        ~BusyReset() { busy = false; }
    } reset{m_busy};

    switch (event->Kind) {
    case TPCSCEventKind::ekCardInsert:
        if (OnCardInsertEvent)
            OnCardInsertEvent(event->ReaderName, event->ATR);
        break;
    case TPCSCEventKind::ekCardError:
        if (OnCardErrorEvent)
            OnCardErrorEvent(event->ReaderName);
        break;
    case TPCSCEventKind::ekReaderFound:
        if (OnReaderFoundEvent)
            OnReaderFoundEvent(event->ReaderName);
        break;
    case TPCSCEventKind::ekReaderRemoved:
        if (OnReaderRemovedEvent)
            OnReaderRemovedEvent(event->ReaderName);
        break;
    case TPCSCEventKind::ekCardRemove:
        break;
    }
}
