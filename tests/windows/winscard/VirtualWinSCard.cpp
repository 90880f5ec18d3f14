// A winscard.dll for the Windows tests: a smart-card service with one reader, "Virtual PCD 00 00",
// whose card is the Linux tests' virtual card (tests/fixtures/VirtualCard). Like pcscd's vpcd driver,
// it listens on 127.0.0.1:35963 (or $VELUNAR_TEST_VPCD_PORT) and speaks vpcd's protocol to the card:
// a card connecting is a card going in, its connection closing is the card coming out. Messages both
// ways are a 2-byte big-endian length and the payload; a 1-byte payload from the reader is a control
// (0 power off, 1 power on, 2 reset, 4 get ATR, of which only the last is answered).
//
// It exports what the program calls, under Windows' names, with Windows' types and result codes,
// so that wine loads it in place of its own stub: beside the program, with WINEDLLOVERRIDES=winscard=n
// (without it, wine prefers its stub even there). One lock guards all state; calls may come from any
// thread.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// The protocol headers are defined here, not imported.
#define WINSCARDDATA
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winscard.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
const SCARD_IO_REQUEST g_rgSCardT0Pci{SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci{SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci{SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};
}

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr char ReaderName[] = "Virtual PCD 00 00";
// The reader list and SCardStatus's names are multi-strings: each name, then one more NUL.
constexpr char ReaderMultiString[] = "Virtual PCD 00 00\0";
constexpr char PnPReaderName[] = "\\\\?PnP?\\Notification";
constexpr char VendorName[] = "VELUNAR test service";
constexpr std::uint16_t DefaultPort = 35963;

constexpr std::uint8_t ControlPowerOff = 0, ControlPowerOn = 1, ControlReset = 2, ControlGetAtr = 4;
// An answer longer than this is no ATR: the reader cannot power such a card up.
constexpr std::size_t MaxAtrLength = SCARD_ATR_LENGTH;
// How long the card may take to answer; the virtual card answers at once unless it is gone.
constexpr auto AnswerTimeout = std::chrono::seconds(5);

// The bits of a reader's state that a waiting caller compares with what it last saw.
constexpr DWORD StateBits = SCARD_STATE_UNAVAILABLE | SCARD_STATE_EMPTY | SCARD_STATE_PRESENT | SCARD_STATE_EXCLUSIVE |
                            SCARD_STATE_INUSE | SCARD_STATE_MUTE;

bool SendFrame(SOCKET socket, const Bytes& payload) {
    Bytes frame;
    frame.reserve(payload.size() + 2);
    frame.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    frame.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    frame.insert(frame.end(), payload.begin(), payload.end());
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const int n =
            send(socket, reinterpret_cast<const char*>(frame.data() + sent), static_cast<int>(frame.size() - sent), 0);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Takes one whole message off the front of `input`, if there is one.
std::optional<Bytes> TakeFrame(Bytes& input) {
    if (input.size() < 2)
        return std::nullopt;
    const std::size_t length = (std::size_t{input[0]} << 8) | input[1];
    if (input.size() < 2 + length)
        return std::nullopt;
    Bytes payload(input.begin() + 2, input.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    input.erase(input.begin(), input.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    return payload;
}

// Reads until one whole message is there; only for the service thread, before the card is shown.
std::optional<Bytes> ReceiveFrame(SOCKET socket, Bytes& input, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (auto frame = TakeFrame(input))
            return frame;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket, &readable);
        timeval wait{static_cast<long>(left.count() / 1000000), static_cast<long>(left.count() % 1000000)};
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0)
            return std::nullopt;
        char buffer[4096];
        const int n = recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0)
            return std::nullopt;
        input.insert(input.end(), buffer, buffer + n);
    }
}

// The protocols an ATR offers (TD1, TD2, ... name them; none means T=0 alone), and the first of them,
// which the reader takes unless the caller refuses it.
struct AtrProtocols {
    DWORD offered = 0;
    DWORD first = 0;
};

AtrProtocols ProtocolsOf(const Bytes& atr) {
    AtrProtocols result;
    std::size_t i = 2;
    std::uint8_t indicator = atr.size() > 1 ? static_cast<std::uint8_t>(atr[1] >> 4) : 0;
    for (;;) {
        i += (indicator & 1) + ((indicator >> 1) & 1) + ((indicator >> 2) & 1);
        if ((indicator & 8) == 0 || i >= atr.size())
            break;
        const std::uint8_t td = atr[i++];
        const DWORD protocol = (td & 0x0F) == 0 ? SCARD_PROTOCOL_T0 : (td & 0x0F) == 1 ? SCARD_PROTOCOL_T1 : 0;
        if (protocol != 0 && result.first == 0)
            result.first = protocol;
        result.offered |= protocol;
        indicator = static_cast<std::uint8_t>(td >> 4);
    }
    if (result.offered == 0)
        result = {SCARD_PROTOCOL_T0, SCARD_PROTOCOL_T0};
    return result;
}

bool SameName(const char* a, const char* b) {
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

std::uint16_t ListenPort() {
    const char* text = std::getenv("VELUNAR_TEST_VPCD_PORT");
    if (text == nullptr || *text == '\0')
        return DefaultPort;
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    return *end == '\0' && port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : DefaultPort;
}

class Service {
public:
    static Service& Instance() {
        // Never destroyed: its thread may still be waiting for a card when the process ends.
        static Service* service = new Service;
        return *service;
    }

    LONG EstablishContext(DWORD scope, LPSCARDCONTEXT context);
    LONG ReleaseContext(SCARDCONTEXT context);
    LONG IsValidContext(SCARDCONTEXT context);
    LONG ListReaders(SCARDCONTEXT context, LPSTR readers, LPDWORD length);
    LONG GetStatusChange(SCARDCONTEXT context, DWORD timeout, LPSCARD_READERSTATEA states, DWORD count);
    LONG Cancel(SCARDCONTEXT context);
    LONG Connect(SCARDCONTEXT context, LPCSTR reader, DWORD share, DWORD preferred, LPSCARDHANDLE card, LPDWORD active);
    LONG Reconnect(SCARDHANDLE card, DWORD share, DWORD preferred, DWORD initialization, LPDWORD active);
    LONG Disconnect(SCARDHANDLE card, DWORD disposition);
    LONG BeginTransaction(SCARDHANDLE card);
    LONG EndTransaction(SCARDHANDLE card, DWORD disposition);
    LONG Status(SCARDHANDLE card, LPSTR names, LPDWORD namesLength, LPDWORD state, LPDWORD protocol, LPBYTE atr,
                LPDWORD atrLength);
    LONG Transmit(SCARDHANDLE card, LPCSCARD_IO_REQUEST sendPci, LPCBYTE command, DWORD commandLength,
                  LPSCARD_IO_REQUEST recvPci, LPBYTE response, LPDWORD responseLength);
    LONG GetAttrib(SCARDHANDLE card, DWORD attribute, LPBYTE value, LPDWORD length);
    LONG Control(SCARDHANDLE card);
    LONG FreeMemory(LPCVOID memory);

private:
    struct Context {
        std::uint64_t cancels = 0;
    };
    struct Handle {
        SCARDCONTEXT context = 0;
        DWORD share = 0;
        DWORD protocol = 0;
        std::uint64_t insertion = 0; // which card it was made for
        std::uint64_t resets = 0;    // the card's resets it knows of
    };
    using Lock = std::unique_lock<std::mutex>;

    Service() = default;
    void StartLocked();
    void Run();
    void Serve(SOCKET card);

    bool CardIs(std::uint64_t insertion) const { return m_present && m_insertion == insertion; }
    Handle* FindHandle(SCARDHANDLE card);
    LONG CheckHandle(SCARDHANDLE card, Handle** handle);
    bool SharingAllows(DWORD share, SCARDHANDLE self) const;
    DWORD ReaderState() const;
    LONG ChooseProtocol(DWORD preferred, DWORD* active);
    LONG Post(Lock& lock, std::uint64_t insertion, std::uint8_t control);
    LONG Exchange(Lock& lock, std::uint64_t insertion, const Bytes& command, Bytes* answer);
    LONG PowerUp(Lock& lock, std::uint64_t insertion);
    LONG Dispose(Lock& lock, std::uint64_t insertion, DWORD disposition, bool goingOn);
    LONG Fill(const void* data, std::size_t size, void* out, LPDWORD length);
    void DropHandle(SCARDHANDLE card);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    ULONG_PTR m_lastId = 0x5C000000;
    std::map<SCARDCONTEXT, Context> m_contexts;
    std::map<SCARDHANDLE, Handle> m_handles;
    std::set<const void*> m_allocations;

    // The card: its connection, and what the reader knows of it.
    SOCKET m_socket = INVALID_SOCKET;
    bool m_present = false;
    bool m_mute = false;
    bool m_powered = false;
    Bytes m_atr;
    DWORD m_cardProtocol = 0; // chosen at the first connection since power-up
    std::uint64_t m_insertion = 0;
    std::uint64_t m_resets = 0;
    DWORD m_events = 0; // insertions and removals, reported in the high word of the state
    SCARDHANDLE m_transaction = 0;

    // One command at a time is on its way to the card; the service thread hands its answer over.
    bool m_channelBusy = false;
    bool m_awaiting = false;
    std::optional<Bytes> m_answer;
};

void Service::StartLocked() {
    if (m_started)
        return;
    m_started = true;
    // The thread outlives any FreeLibrary: keep the module mapped until the process ends.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&g_rgSCardT0Pci), &self);
    std::thread([this] { Run(); }).detach();
}

void Service::Run() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const std::uint16_t port = ListenPort();
    for (;;) {
        // Until the port is ours (another test run may still hold it), try again now and then.
        const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (listener == INVALID_SOCKET) {
            Sleep(200);
            continue;
        }
        // A connection this service closed last time may linger on the port; it is ours again at once.
        const BOOL on = TRUE;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 1) != 0) {
            closesocket(listener);
            Sleep(200);
            continue;
        }
        // One card at a time: the next one is taken once this one is out.
        for (;;) {
            const SOCKET card = accept(listener, nullptr, nullptr);
            if (card == INVALID_SOCKET)
                break;
            Serve(card);
        }
        closesocket(listener);
    }
}

void Service::Serve(SOCKET card) {
    const BOOL on = TRUE;
    setsockopt(card, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // The reader powers a card up as it goes in, and shows it with its ATR.
    Bytes input;
    std::optional<Bytes> atr;
    if (SendFrame(card, {ControlPowerOn}) && SendFrame(card, {ControlGetAtr}))
        atr = ReceiveFrame(card, input, std::chrono::seconds(2));
    if (!atr) {
        closesocket(card);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_socket = card;
        m_present = true;
        m_mute = atr->empty() || atr->size() > MaxAtrLength;
        m_powered = !m_mute;
        m_atr = m_mute ? Bytes{} : *atr;
        m_cardProtocol = 0;
        ++m_insertion;
        ++m_events;
    }
    m_changed.notify_all();

    for (;;) {
        char buffer[4096];
        const int n = recv(card, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        input.insert(input.end(), buffer, buffer + n);
        std::lock_guard lock(m_mutex);
        while (auto frame = TakeFrame(input)) {
            // The card speaks only when asked; anything else is dropped.
            if (m_awaiting && !m_answer)
                m_answer = std::move(*frame);
        }
        m_changed.notify_all();
    }

    {
        std::lock_guard lock(m_mutex);
        closesocket(card);
        m_socket = INVALID_SOCKET;
        m_present = false;
        m_mute = false;
        m_powered = false;
        m_atr.clear();
        m_cardProtocol = 0;
        m_transaction = 0;
        ++m_events;
    }
    m_changed.notify_all();
}

Service::Handle* Service::FindHandle(SCARDHANDLE card) {
    const auto it = m_handles.find(card);
    return it == m_handles.end() ? nullptr : &it->second;
}

// A direct connection is to the reader and outlives cards; the others end with their card, and
// learn of a reset by another connection once.
LONG Service::CheckHandle(SCARDHANDLE card, Handle** handle) {
    *handle = FindHandle(card);
    if (*handle == nullptr)
        return SCARD_E_INVALID_HANDLE;
    if ((*handle)->share == SCARD_SHARE_DIRECT)
        return SCARD_S_SUCCESS;
    if (!CardIs((*handle)->insertion))
        return SCARD_W_REMOVED_CARD;
    if ((*handle)->resets != m_resets)
        return SCARD_W_RESET_CARD;
    return SCARD_S_SUCCESS;
}

bool Service::SharingAllows(DWORD share, SCARDHANDLE self) const {
    bool others = false;
    bool exclusive = false;
    for (const auto& [id, handle] : m_handles) {
        if (id == self || (handle.share != SCARD_SHARE_DIRECT && !CardIs(handle.insertion)))
            continue;
        others = true;
        exclusive = exclusive || handle.share != SCARD_SHARE_SHARED;
    }
    return share == SCARD_SHARE_SHARED ? !exclusive : !others;
}

DWORD Service::ReaderState() const {
    if (!m_present)
        return SCARD_STATE_EMPTY;
    DWORD state = SCARD_STATE_PRESENT | (m_mute ? SCARD_STATE_MUTE : 0);
    for (const auto& [id, handle] : m_handles) {
        if (handle.share != SCARD_SHARE_DIRECT && !CardIs(handle.insertion))
            continue;
        state |= handle.share == SCARD_SHARE_SHARED ? SCARD_STATE_INUSE : SCARD_STATE_EXCLUSIVE;
    }
    if (state & SCARD_STATE_EXCLUSIVE)
        state &= ~static_cast<DWORD>(SCARD_STATE_INUSE);
    return state;
}

LONG Service::ChooseProtocol(DWORD preferred, DWORD* active) {
    if (m_cardProtocol != 0) {
        if ((preferred & m_cardProtocol) == 0)
            return SCARD_E_PROTO_MISMATCH;
        *active = m_cardProtocol;
        return SCARD_S_SUCCESS;
    }
    const AtrProtocols atr = ProtocolsOf(m_atr);
    if (preferred & atr.first)
        *active = atr.first;
    else if (preferred & atr.offered)
        *active = (preferred & atr.offered & SCARD_PROTOCOL_T0) ? SCARD_PROTOCOL_T0 : SCARD_PROTOCOL_T1;
    else
        return SCARD_E_PROTO_MISMATCH;
    m_cardProtocol = *active;
    return SCARD_S_SUCCESS;
}

// Sends a control that the card does not answer.
LONG Service::Post(Lock& lock, std::uint64_t insertion, std::uint8_t control) {
    m_changed.wait(lock, [&] { return !m_channelBusy || !CardIs(insertion); });
    if (!CardIs(insertion))
        return SCARD_W_REMOVED_CARD;
    if (!SendFrame(m_socket, {control})) {
        // The service thread sees the connection end and takes the card out.
        shutdown(m_socket, SD_BOTH);
        return SCARD_W_REMOVED_CARD;
    }
    return SCARD_S_SUCCESS;
}

LONG Service::Exchange(Lock& lock, std::uint64_t insertion, const Bytes& command, Bytes* answer) {
    m_changed.wait(lock, [&] { return !m_channelBusy || !CardIs(insertion); });
    if (!CardIs(insertion))
        return SCARD_W_REMOVED_CARD;
    m_channelBusy = true;
    m_awaiting = true;
    m_answer.reset();
    if (!SendFrame(m_socket, command)) {
        // The service thread sees the connection end and takes the card out.
        shutdown(m_socket, SD_BOTH);
        m_changed.wait_for(lock, AnswerTimeout, [&] { return !CardIs(insertion); });
    } else {
        m_changed.wait_for(lock, AnswerTimeout, [&] { return m_answer.has_value() || !CardIs(insertion); });
    }
    std::optional<Bytes> got = std::move(m_answer);
    m_answer.reset();
    m_awaiting = false;
    m_channelBusy = false;
    m_changed.notify_all();
    if (got) {
        *answer = std::move(*got);
        return SCARD_S_SUCCESS;
    }
    return CardIs(insertion) ? SCARD_F_COMM_ERROR : SCARD_W_REMOVED_CARD;
}

LONG Service::PowerUp(Lock& lock, std::uint64_t insertion) {
    LONG rc = Post(lock, insertion, ControlPowerOn);
    Bytes atr;
    if (rc == SCARD_S_SUCCESS)
        rc = Exchange(lock, insertion, {ControlGetAtr}, &atr);
    if (rc != SCARD_S_SUCCESS)
        return rc;
    m_mute = atr.empty() || atr.size() > MaxAtrLength;
    m_atr = m_mute ? Bytes{} : atr;
    m_powered = !m_mute;
    m_cardProtocol = 0;
    m_changed.notify_all();
    return m_mute ? SCARD_W_UNRESPONSIVE_CARD : SCARD_S_SUCCESS;
}

// What a connection's end, its transaction's or its reconnection does to the card; the other
// connections learn of it once. Unpowering ends with the card off at a disconnection, and with a
// cold reset (off, on, a fresh ATR) where the connection goes on.
LONG Service::Dispose(Lock& lock, std::uint64_t insertion, DWORD disposition, bool goingOn) {
    if (disposition == SCARD_LEAVE_CARD || !CardIs(insertion))
        return SCARD_S_SUCCESS;
    const bool reset = disposition == SCARD_RESET_CARD;
    LONG rc = Post(lock, insertion, reset ? ControlReset : ControlPowerOff);
    if (CardIs(insertion)) {
        m_powered = reset;
        m_cardProtocol = 0;
        ++m_resets;
    }
    if (rc == SCARD_S_SUCCESS && !reset && goingOn)
        rc = PowerUp(lock, insertion);
    m_changed.notify_all();
    return rc;
}

// Windows' output-buffer rules: no buffer asks for the size; SCARD_AUTOALLOCATE hands out memory
// for SCardFreeMemory; too small a buffer says how much is needed.
LONG Service::Fill(const void* data, std::size_t size, void* out, LPDWORD length) {
    if (length == nullptr)
        return out == nullptr ? SCARD_S_SUCCESS : SCARD_E_INVALID_PARAMETER;
    if (out == nullptr) {
        *length = static_cast<DWORD>(size);
        return SCARD_S_SUCCESS;
    }
    if (*length == SCARD_AUTOALLOCATE) {
        void* memory = std::malloc(size == 0 ? 1 : size);
        if (memory == nullptr)
            return SCARD_E_NO_MEMORY;
        std::memcpy(memory, data, size);
        m_allocations.insert(memory);
        *static_cast<void**>(out) = memory;
        *length = static_cast<DWORD>(size);
        return SCARD_S_SUCCESS;
    }
    if (*length < size) {
        *length = static_cast<DWORD>(size);
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    std::memcpy(out, data, size);
    *length = static_cast<DWORD>(size);
    return SCARD_S_SUCCESS;
}

void Service::DropHandle(SCARDHANDLE card) {
    m_handles.erase(card);
    if (m_transaction == card)
        m_transaction = 0;
    m_changed.notify_all();
}

LONG Service::EstablishContext(DWORD scope, LPSCARDCONTEXT context) {
    if (context == nullptr)
        return SCARD_E_INVALID_PARAMETER;
    if (scope != SCARD_SCOPE_USER && scope != SCARD_SCOPE_TERMINAL && scope != SCARD_SCOPE_SYSTEM)
        return SCARD_E_INVALID_VALUE;
    std::lock_guard lock(m_mutex);
    StartLocked();
    const SCARDCONTEXT id = ++m_lastId;
    m_contexts[id] = Context{};
    *context = id;
    return SCARD_S_SUCCESS;
}

// Ends the context's waits and connections (left as they are on the card).
LONG Service::ReleaseContext(SCARDCONTEXT context) {
    std::lock_guard lock(m_mutex);
    if (m_contexts.erase(context) == 0)
        return SCARD_E_INVALID_HANDLE;
    std::vector<SCARDHANDLE> owned;
    for (const auto& [id, handle] : m_handles)
        if (handle.context == context)
            owned.push_back(id);
    for (const SCARDHANDLE id : owned)
        DropHandle(id);
    m_changed.notify_all();
    return SCARD_S_SUCCESS;
}

LONG Service::IsValidContext(SCARDCONTEXT context) {
    std::lock_guard lock(m_mutex);
    return m_contexts.count(context) != 0 ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

// Windows lists readers without a context too.
LONG Service::ListReaders(SCARDCONTEXT context, LPSTR readers, LPDWORD length) {
    std::lock_guard lock(m_mutex);
    if (context != 0 && m_contexts.count(context) == 0)
        return SCARD_E_INVALID_HANDLE;
    if (length == nullptr)
        return SCARD_E_INVALID_PARAMETER;
    return Fill(ReaderMultiString, sizeof ReaderMultiString, readers, length);
}

// Returns as soon as one entry differs from what the caller last saw: the state bits, or the
// count of insertions and removals in the high word (compared when the caller gives one). The
// plug-and-play entry carries the number of readers in its high word.
LONG Service::GetStatusChange(SCARDCONTEXT context, DWORD timeout, LPSCARD_READERSTATEA states, DWORD count) {
    Lock lock(m_mutex);
    const auto own = m_contexts.find(context);
    if (own == m_contexts.end())
        return SCARD_E_INVALID_HANDLE;
    if (count > 0 && states == nullptr)
        return SCARD_E_INVALID_PARAMETER;
    const std::uint64_t cancels = own->second.cancels;
    const auto deadline =
        timeout == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout);

    for (;;) {
        bool changed = false;
        for (DWORD i = 0; i < count; ++i) {
            SCARD_READERSTATEA& entry = states[i];
            const DWORD current = entry.dwCurrentState;
            if (current & SCARD_STATE_IGNORE)
                continue;
            DWORD event = 0;
            bool differs = false;
            if (entry.szReader != nullptr && SameName(entry.szReader, PnPReaderName)) {
                event = DWORD{1} << 16;
                differs = (current >> 16) != 1;
            } else if (entry.szReader != nullptr && SameName(entry.szReader, ReaderName)) {
                const DWORD bits = ReaderState();
                event = bits | (m_events << 16);
                differs = current == SCARD_STATE_UNAWARE || (current & StateBits) != bits ||
                          ((current >> 16) != 0 && (current >> 16) != (m_events & 0xFFFF));
                const bool atr = m_present && !m_mute;
                entry.cbAtr = atr ? static_cast<DWORD>(m_atr.size()) : 0;
                std::fill(std::begin(entry.rgbAtr), std::end(entry.rgbAtr), 0);
                if (atr)
                    std::copy(m_atr.begin(), m_atr.end(), entry.rgbAtr);
            } else {
                event = SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE;
                differs = true;
            }
            entry.dwEventState = event | (differs ? SCARD_STATE_CHANGED : 0);
            changed = changed || differs;
        }
        if (changed)
            return SCARD_S_SUCCESS;
        const auto still = m_contexts.find(context);
        if (still == m_contexts.end() || still->second.cancels != cancels)
            return SCARD_E_CANCELLED;
        if (Clock::now() >= deadline)
            return SCARD_E_TIMEOUT;
        if (deadline == Clock::time_point::max())
            m_changed.wait(lock);
        else
            m_changed.wait_until(lock, deadline);
    }
}

LONG Service::Cancel(SCARDCONTEXT context) {
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_contexts.find(context);
        if (it == m_contexts.end())
            return SCARD_E_INVALID_HANDLE;
        ++it->second.cancels;
    }
    m_changed.notify_all();
    return SCARD_S_SUCCESS;
}

LONG Service::Connect(SCARDCONTEXT context, LPCSTR reader, DWORD share, DWORD preferred, LPSCARDHANDLE card,
                      LPDWORD active) {
    Lock lock(m_mutex);
    if (m_contexts.count(context) == 0)
        return SCARD_E_INVALID_HANDLE;
    if (reader == nullptr || card == nullptr || active == nullptr)
        return SCARD_E_INVALID_PARAMETER;
    if (!SameName(reader, ReaderName))
        return SCARD_E_UNKNOWN_READER;
    if (share != SCARD_SHARE_SHARED && share != SCARD_SHARE_EXCLUSIVE && share != SCARD_SHARE_DIRECT)
        return SCARD_E_INVALID_VALUE;
    if (share != SCARD_SHARE_DIRECT && (preferred & (SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1)) == 0)
        return SCARD_E_INVALID_VALUE;

    Handle handle{context, share, 0, m_insertion, m_resets};
    if (share == SCARD_SHARE_DIRECT) {
        if (!SharingAllows(share, 0))
            return SCARD_E_SHARING_VIOLATION;
    } else {
        // Windows answers a connection to an empty reader with "removed".
        if (!m_present)
            return SCARD_W_REMOVED_CARD;
        const std::uint64_t insertion = m_insertion;
        if (!m_mute && !m_powered) {
            if (const LONG rc = PowerUp(lock, insertion); rc != SCARD_S_SUCCESS)
                return rc;
        }
        if (!CardIs(insertion))
            return SCARD_W_REMOVED_CARD;
        if (m_mute)
            return SCARD_W_UNRESPONSIVE_CARD;
        if (!SharingAllows(share, 0))
            return SCARD_E_SHARING_VIOLATION;
        if (const LONG rc = ChooseProtocol(preferred, &handle.protocol); rc != SCARD_S_SUCCESS)
            return rc;
        handle.insertion = insertion;
        handle.resets = m_resets;
    }
    const SCARDHANDLE id = ++m_lastId;
    m_handles[id] = handle;
    *card = id;
    *active = handle.protocol;
    m_changed.notify_all();
    return SCARD_S_SUCCESS;
}

LONG Service::Reconnect(SCARDHANDLE card, DWORD share, DWORD preferred, DWORD initialization, LPDWORD active) {
    Lock lock(m_mutex);
    Handle* handle = FindHandle(card);
    if (handle == nullptr)
        return SCARD_E_INVALID_HANDLE;
    if (share != SCARD_SHARE_SHARED && share != SCARD_SHARE_EXCLUSIVE)
        return SCARD_E_INVALID_VALUE;
    if (initialization > SCARD_UNPOWER_CARD || (preferred & (SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1)) == 0)
        return SCARD_E_INVALID_VALUE;
    const std::uint64_t insertion = m_insertion;
    if (!m_present || (handle->share != SCARD_SHARE_DIRECT && handle->insertion != insertion))
        return SCARD_W_REMOVED_CARD;
    if (!SharingAllows(share, card))
        return SCARD_E_SHARING_VIOLATION;

    if (const LONG rc = Dispose(lock, insertion, initialization, true); rc != SCARD_S_SUCCESS)
        return rc;
    if (!m_mute && !m_powered) {
        if (const LONG rc = PowerUp(lock, insertion); rc != SCARD_S_SUCCESS)
            return rc;
    }
    // The lock was let go while the card answered.
    handle = FindHandle(card);
    if (handle == nullptr)
        return SCARD_E_INVALID_HANDLE;
    if (!CardIs(insertion))
        return SCARD_W_REMOVED_CARD;
    DWORD protocol = 0;
    if (const LONG rc = ChooseProtocol(preferred, &protocol); rc != SCARD_S_SUCCESS)
        return rc;
    *handle = Handle{handle->context, share, protocol, insertion, m_resets};
    if (active != nullptr)
        *active = protocol;
    m_changed.notify_all();
    return SCARD_S_SUCCESS;
}

LONG Service::Disconnect(SCARDHANDLE card, DWORD disposition) {
    Lock lock(m_mutex);
    const Handle* handle = FindHandle(card);
    if (handle == nullptr)
        return SCARD_E_INVALID_HANDLE;
    if (disposition > SCARD_EJECT_CARD)
        return SCARD_E_INVALID_VALUE;
    const std::uint64_t insertion = handle->share == SCARD_SHARE_DIRECT ? m_insertion : handle->insertion;
    DropHandle(card);
    // A card that is gone, or that another connection reset, is simply let go.
    Dispose(lock, insertion, disposition == SCARD_EJECT_CARD ? SCARD_UNPOWER_CARD : disposition, false);
    return SCARD_S_SUCCESS;
}

// Waits while another connection holds the card.
LONG Service::BeginTransaction(SCARDHANDLE card) {
    Lock lock(m_mutex);
    Handle* handle = nullptr;
    for (;;) {
        if (const LONG rc = CheckHandle(card, &handle); rc != SCARD_S_SUCCESS)
            return rc;
        if (m_transaction == 0 || m_transaction == card)
            break;
        m_changed.wait(lock);
    }
    m_transaction = card;
    return SCARD_S_SUCCESS;
}

LONG Service::EndTransaction(SCARDHANDLE card, DWORD disposition) {
    Lock lock(m_mutex);
    Handle* handle = nullptr;
    if (const LONG rc = CheckHandle(card, &handle); rc != SCARD_S_SUCCESS)
        return rc;
    if (disposition > SCARD_EJECT_CARD)
        return SCARD_E_INVALID_VALUE;
    if (m_transaction != card)
        return SCARD_E_NOT_TRANSACTED;
    m_transaction = 0;
    m_changed.notify_all();
    const std::uint64_t insertion = handle->insertion;
    const LONG rc = Dispose(lock, insertion, disposition == SCARD_EJECT_CARD ? SCARD_UNPOWER_CARD : disposition, true);
    // The connection that reset the card knows it did.
    if (Handle* still = FindHandle(card))
        still->resets = m_resets;
    return rc;
}

LONG Service::Status(SCARDHANDLE card, LPSTR names, LPDWORD namesLength, LPDWORD state, LPDWORD protocol, LPBYTE atr,
                     LPDWORD atrLength) {
    std::lock_guard lock(m_mutex);
    Handle* handle = nullptr;
    if (const LONG rc = CheckHandle(card, &handle); rc != SCARD_S_SUCCESS)
        return rc;
    if (const LONG rc = Fill(ReaderMultiString, sizeof ReaderMultiString, names, namesLength); rc != SCARD_S_SUCCESS)
        return rc;
    if (const LONG rc = Fill(m_atr.data(), m_atr.size(), atr, atrLength); rc != SCARD_S_SUCCESS)
        return rc;
    if (state != nullptr) {
        if (!m_present)
            *state = SCARD_ABSENT;
        else if (!m_powered)
            *state = SCARD_SWALLOWED;
        else
            *state = m_cardProtocol != 0 ? SCARD_SPECIFIC : SCARD_NEGOTIABLE;
    }
    if (protocol != nullptr)
        *protocol = handle->protocol;
    return SCARD_S_SUCCESS;
}

LONG Service::Transmit(SCARDHANDLE card, LPCSCARD_IO_REQUEST sendPci, LPCBYTE command, DWORD commandLength,
                       LPSCARD_IO_REQUEST recvPci, LPBYTE response, LPDWORD responseLength) {
    if (sendPci == nullptr || command == nullptr || response == nullptr || responseLength == nullptr)
        return SCARD_E_INVALID_PARAMETER;
    if (sendPci->cbPciLength < sizeof(SCARD_IO_REQUEST))
        return SCARD_E_INVALID_PARAMETER;
    Lock lock(m_mutex);
    Handle* handle = nullptr;
    // Another connection's transaction keeps this one waiting.
    for (;;) {
        if (const LONG rc = CheckHandle(card, &handle); rc != SCARD_S_SUCCESS)
            return rc;
        if (m_transaction == 0 || m_transaction == card)
            break;
        m_changed.wait(lock);
    }
    if (handle->protocol == 0 || sendPci->dwProtocol != handle->protocol)
        return SCARD_E_PROTO_MISMATCH;
    const DWORD protocol = handle->protocol;
    Bytes answer;
    const LONG rc = Exchange(lock, handle->insertion, Bytes(command, command + commandLength), &answer);
    if (rc != SCARD_S_SUCCESS)
        return rc;
    if (recvPci != nullptr) {
        recvPci->dwProtocol = protocol;
        recvPci->cbPciLength = sizeof(SCARD_IO_REQUEST);
    }
    if (*responseLength < answer.size()) {
        *responseLength = static_cast<DWORD>(answer.size());
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    std::copy(answer.begin(), answer.end(), response);
    *responseLength = static_cast<DWORD>(answer.size());
    return SCARD_S_SUCCESS;
}

LONG Service::GetAttrib(SCARDHANDLE card, DWORD attribute, LPBYTE value, LPDWORD length) {
    std::lock_guard lock(m_mutex);
    Handle* handle = nullptr;
    if (const LONG rc = CheckHandle(card, &handle); rc != SCARD_S_SUCCESS)
        return rc;
    switch (attribute) {
    case SCARD_ATTR_DEVICE_FRIENDLY_NAME_A:
    case SCARD_ATTR_DEVICE_SYSTEM_NAME_A:
        return Fill(ReaderName, sizeof ReaderName, value, length);
    case SCARD_ATTR_VENDOR_NAME:
        return Fill(VendorName, sizeof VendorName, value, length);
    case SCARD_ATTR_ATR_STRING:
        if (!m_present || m_mute)
            return SCARD_W_REMOVED_CARD;
        return Fill(m_atr.data(), m_atr.size(), value, length);
    case SCARD_ATTR_CURRENT_PROTOCOL_TYPE: {
        const DWORD protocol = handle->protocol;
        return Fill(&protocol, sizeof protocol, value, length);
    }
    default:
        return SCARD_E_UNSUPPORTED_FEATURE;
    }
}

LONG Service::Control(SCARDHANDLE card) {
    std::lock_guard lock(m_mutex);
    Handle* handle = nullptr;
    if (const LONG rc = CheckHandle(card, &handle); rc != SCARD_S_SUCCESS)
        return rc;
    // The virtual reader has no features of its own.
    return SCARD_E_UNSUPPORTED_FEATURE;
}

LONG Service::FreeMemory(LPCVOID memory) {
    std::lock_guard lock(m_mutex);
    if (m_allocations.erase(memory) == 0)
        return SCARD_E_INVALID_PARAMETER;
    std::free(const_cast<void*>(memory));
    return SCARD_S_SUCCESS;
}

} // namespace

extern "C" {

LONG WINAPI SCardEstablishContext(DWORD dwScope, LPCVOID, LPCVOID, LPSCARDCONTEXT phContext) {
    return Service::Instance().EstablishContext(dwScope, phContext);
}

LONG WINAPI SCardReleaseContext(SCARDCONTEXT hContext) {
    return Service::Instance().ReleaseContext(hContext);
}

LONG WINAPI SCardIsValidContext(SCARDCONTEXT hContext) {
    return Service::Instance().IsValidContext(hContext);
}

LONG WINAPI SCardListReadersA(SCARDCONTEXT hContext, LPCSTR, LPSTR mszReaders, LPDWORD pcchReaders) {
    return Service::Instance().ListReaders(hContext, mszReaders, pcchReaders);
}

LONG WINAPI SCardGetStatusChangeA(SCARDCONTEXT hContext, DWORD dwTimeout, LPSCARD_READERSTATEA rgReaderStates,
                                  DWORD cReaders) {
    return Service::Instance().GetStatusChange(hContext, dwTimeout, rgReaderStates, cReaders);
}

LONG WINAPI SCardCancel(SCARDCONTEXT hContext) {
    return Service::Instance().Cancel(hContext);
}

LONG WINAPI SCardConnectA(SCARDCONTEXT hContext, LPCSTR szReader, DWORD dwShareMode, DWORD dwPreferredProtocols,
                          LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol) {
    return Service::Instance().Connect(hContext, szReader, dwShareMode, dwPreferredProtocols, phCard,
                                       pdwActiveProtocol);
}

LONG WINAPI SCardReconnect(SCARDHANDLE hCard, DWORD dwShareMode, DWORD dwPreferredProtocols, DWORD dwInitialization,
                           LPDWORD pdwActiveProtocol) {
    return Service::Instance().Reconnect(hCard, dwShareMode, dwPreferredProtocols, dwInitialization, pdwActiveProtocol);
}

LONG WINAPI SCardDisconnect(SCARDHANDLE hCard, DWORD dwDisposition) {
    return Service::Instance().Disconnect(hCard, dwDisposition);
}

LONG WINAPI SCardBeginTransaction(SCARDHANDLE hCard) {
    return Service::Instance().BeginTransaction(hCard);
}

LONG WINAPI SCardEndTransaction(SCARDHANDLE hCard, DWORD dwDisposition) {
    return Service::Instance().EndTransaction(hCard, dwDisposition);
}

LONG WINAPI SCardStatusA(SCARDHANDLE hCard, LPSTR szReaderName, LPDWORD pcchReaderLen, LPDWORD pdwState,
                         LPDWORD pdwProtocol, LPBYTE pbAtr, LPDWORD pcbAtrLen) {
    return Service::Instance().Status(hCard, szReaderName, pcchReaderLen, pdwState, pdwProtocol, pbAtr, pcbAtrLen);
}

LONG WINAPI SCardTransmit(SCARDHANDLE hCard, LPCSCARD_IO_REQUEST pioSendPci, LPCBYTE pbSendBuffer, DWORD cbSendLength,
                          LPSCARD_IO_REQUEST pioRecvPci, LPBYTE pbRecvBuffer, LPDWORD pcbRecvLength) {
    return Service::Instance().Transmit(hCard, pioSendPci, pbSendBuffer, cbSendLength, pioRecvPci, pbRecvBuffer,
                                        pcbRecvLength);
}

LONG WINAPI SCardGetAttrib(SCARDHANDLE hCard, DWORD dwAttrId, LPBYTE pbAttr, LPDWORD pcbAttrLen) {
    return Service::Instance().GetAttrib(hCard, dwAttrId, pbAttr, pcbAttrLen);
}

LONG WINAPI SCardControl(SCARDHANDLE hCard, DWORD, LPCVOID, DWORD, LPVOID, DWORD, LPDWORD lpBytesReturned) {
    if (lpBytesReturned != nullptr)
        *lpBytesReturned = 0;
    return Service::Instance().Control(hCard);
}

LONG WINAPI SCardFreeMemory(SCARDCONTEXT, LPCVOID pvMem) {
    return Service::Instance().FreeMemory(pvMem);
}

} // extern "C"
