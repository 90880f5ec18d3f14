#include "PCSC.h"
#include "HexText.h"
#include "ReaderMonitor.h"

#include <QCoreApplication>

#include <algorithm>

TPCSC::TPCSC(std::string libraryName) : m_raw(std::make_unique<TPCSCRaw>(std::move(libraryName))) {
    Valid = EstablishContext() == SCARD_S_SUCCESS;

    m_monitor = std::make_unique<TReaderListThread>(*m_raw);
    m_monitor->OnReadersChanged = [this] { UpdateReaderList(); };
    m_monitor->OnPoll = [this] { UpdateReaderStates(); };

    m_events = std::make_unique<TPCSCEventList>();
    m_events->OnCardInsertEvent = [this](const std::string& name, const std::string& atrText) {
        if (OnCardInserted)
            OnCardInserted(*this, name, HexToBytes(atrText));
    };
    m_events->OnCardRemoveEvent = [this](const std::string& name) {
        if (OnCardRemoved)
            OnCardRemoved(*this, name);
    };
    m_events->OnCardErrorEvent = [this](const std::string& name) {
        if (OnCardError)
            OnCardError(*this, name);
    };
    m_events->OnReaderFoundEvent = [this](const std::string& name) {
        if (OnReaderFound)
            OnReaderFound(*this, name);
    };
    m_events->OnReaderRemovedEvent = [this](const std::string& name) {
        if (OnReaderRemoved)
            OnReaderRemoved(*this, name);
    };
}

TPCSC::~TPCSC() {
    // The monitor may be waiting for the main thread to run a call for it: keep
    // delivering those calls (they do nothing once a stop is requested) until it ends.
    m_monitor->RequestStop();
    if (m_started) {
        while (!m_monitor->wait(5))
            m_monitor->RunPendingCall();
    }
    m_monitor.reset();
    Readers.clear();
    m_events.reset();
    if (HasContext) {
        m_raw->SCardCancel(Context);
        m_raw->SCardReleaseContext(Context);
    }
    m_raw->Unload();
}

LONG TPCSC::EstablishContext() {
    if (!m_raw->Load())
        return SCARD_F_INTERNAL_ERROR;
    SCARDCONTEXT context = 0;
    LONG rc = m_raw->SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    if (rc != SCARD_S_SUCCESS)
        rc = m_raw->SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
    HasContext = rc == SCARD_S_SUCCESS;
    Context = HasContext ? context : 0;
    return rc;
}

void TPCSC::ReestablishContext() {
    if (HasContext)
        m_raw->SCardReleaseContext(Context);
    HasContext = false;
    Context = 0;
    SCARDCONTEXT context = 0;
    if (m_raw->SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) == SCARD_S_SUCCESS ||
        m_raw->SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) == SCARD_S_SUCCESS) {
        Context = context;
        HasContext = true;
    }
}

void TPCSC::ListReaders(std::vector<std::string>& list) {
    list.clear();
    bool retried = false;
    for (;;) {
        DWORD length = 0;
        const LONG rc = m_raw->SCardListReaders(Context, nullptr, nullptr, &length);
        if (rc == SCARD_S_SUCCESS) {
            std::vector<char> buffer(static_cast<std::size_t>(length) * 2 + 2, 0);
            DWORD size = static_cast<DWORD>(buffer.size());
            if (m_raw->SCardListReaders(Context, nullptr, buffer.data(), &size) == SCARD_S_SUCCESS) {
                MultiStringToList(buffer.data(), std::min<std::size_t>(size, buffer.size()), &list);
                return;
            }
            // The set changed between the two calls: ask for the size again.
            if (retried)
                return;
            retried = true;
            continue;
        }
        if (retried)
            return;
        retried = true;
        if (IsServiceLost(rc))
            ReestablishContext();
    }
}

void TPCSC::UpdateReaderList() {
    std::vector<std::string> fresh;
    ListReaders(fresh);

    for (auto i = Readers.size(); i-- > 0;) {
        if (std::find(fresh.begin(), fresh.end(), Readers[i].first) != fresh.end())
            continue;
        const std::string name = Readers[i].first;
        m_events->AddReaderRemoved(this, name);
        Readers.erase(Readers.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (const auto& name : fresh) {
        if (FindReader(name) != nullptr)
            continue;
        auto reader = std::make_unique<TPCSCReader>(name, *m_raw);
        reader->OnStateChange = [this](TPCSCReader& r) { ReaderStateChanged(r); };
        TPCSCReader& added = *reader;
        Readers.emplace_back(name, std::move(reader));
        added.ReadInfo();
        m_events->AddReaderFound(this, name);
    }
}

void TPCSC::UpdateReaderStates() {
    // Indexes, not iterators: a handler raised from here must not invalidate the walk.
    for (std::size_t i = 0; i < Readers.size(); ++i)
        Readers[i].second->UpdateState();
}

void TPCSC::ReaderStateChanged(TPCSCReader& reader) {
    const TReaderState state = reader.State;
    const std::string name = reader.Name;
    if (OnReaderStateChange)
        OnReaderStateChange(*this, name);
    // Shared and Exclusive reach here only for a card seen first while another program had it.
    if (state == TReaderState::rsAvailable || state == TReaderState::rsShared || state == TReaderState::rsExclusive)
        m_events->AddCardInsert(this, name, reader.ATR);
    else if (state == TReaderState::rsNoCard)
        m_events->AddCardRemove(this, name);
    else if (state == TReaderState::rsBadCard)
        m_events->AddCardError(this, name);
}

TPCSCReader* TPCSC::FindReader(const std::string& name) const {
    for (const auto& [readerName, reader] : Readers)
        if (readerName == name)
            return reader.get();
    return nullptr;
}

void TPCSC::Start() {
    if (m_started)
        return;
    m_started = true;
    m_monitor->Begin();
}

void TPCSC::ProcessEvents() {
    if (m_events)
        m_events->Process();
}

bool TPCSC::HasPendingEvents() const {
    return m_events && !m_events->Empty();
}
