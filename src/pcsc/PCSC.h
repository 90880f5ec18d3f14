#pragma once

#include "PCSCEvents.h"
#include "PCSCRaw.h"
#include "PCSCReader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TReaderListThread;

// The program's one PC/SC manager: the binding, the program's context, one reader
// object per attached reader, the monitor thread and the event queue. Everything but
// the monitor runs on the thread that created it (the main thread).
class TPCSC {
public:
    explicit TPCSC(std::string libraryName = DefaultPCSCLibrary);
    ~TPCSC();
    TPCSC(const TPCSC&) = delete;
    TPCSC& operator=(const TPCSC&) = delete;

    LONG EstablishContext();
    void ListReaders(std::vector<std::string>& list);
    void UpdateReaderList();
    void UpdateReaderStates();
    void ReaderStateChanged(TPCSCReader& reader);
    TPCSCReader* FindReader(const std::string& name) const;
    void Start();
    void ProcessEvents();
    bool HasPendingEvents() const;

    std::function<void(TPCSC&, const std::string&)> OnReaderStateChange;
    std::function<void(TPCSC&, const std::string&)> OnReaderFound;
    std::function<void(TPCSC&, const std::string&)> OnReaderRemoved;
    std::function<void(TPCSC&, const std::string&, const std::vector<std::uint8_t>&)> OnCardInserted;
    std::function<void(TPCSC&, const std::string&)> OnCardRemoved;
    std::function<void(TPCSC&, const std::string&)> OnCardError;

    bool Valid = false;
    // Reader names in the order they were found, each with its reader object.
    std::vector<std::pair<std::string, std::unique_ptr<TPCSCReader>>> Readers;
    SCARDCONTEXT Context = 0;
    bool HasContext = false;

    TPCSCRaw& Raw() { return *m_raw; }
    TReaderListThread& Monitor() { return *m_monitor; }

private:
    void ReestablishContext();

    std::unique_ptr<TPCSCRaw> m_raw;
    std::unique_ptr<TReaderListThread> m_monitor;
    std::unique_ptr<TPCSCEventList> m_events;
    bool m_started = false;
};
