#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winscard.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// winscard.dll as the program finds it (LoadLibrary by name: the one beside the program comes
// first), its calls resolved by their exported names and typed by Windows' own declarations.
struct WinSCardApi {
    HMODULE Module = nullptr;
    decltype(&::SCardEstablishContext) EstablishContext = nullptr;
    decltype(&::SCardReleaseContext) ReleaseContext = nullptr;
    decltype(&::SCardListReadersA) ListReaders = nullptr;
    decltype(&::SCardGetStatusChangeA) GetStatusChange = nullptr;
    decltype(&::SCardCancel) Cancel = nullptr;
    decltype(&::SCardConnectA) Connect = nullptr;
    decltype(&::SCardReconnect) Reconnect = nullptr;
    decltype(&::SCardDisconnect) Disconnect = nullptr;
    decltype(&::SCardBeginTransaction) BeginTransaction = nullptr;
    decltype(&::SCardEndTransaction) EndTransaction = nullptr;
    decltype(&::SCardStatusA) Status = nullptr;
    decltype(&::SCardTransmit) Transmit = nullptr;
    decltype(&::SCardGetAttrib) GetAttrib = nullptr;
    decltype(&::SCardControl) Control = nullptr;
    decltype(&::SCardFreeMemory) FreeMemory = nullptr;
    const SCARD_IO_REQUEST* T0Pci = nullptr;
    const SCARD_IO_REQUEST* T1Pci = nullptr;
    const SCARD_IO_REQUEST* RawPci = nullptr;

    // True once the module and every entry above were found.
    bool Complete() const;
};

// Loaded once for the whole program, as the service inside stays for the process's life.
const WinSCardApi& WinSCard();

inline constexpr char VirtualReader[] = "Virtual PCD 00 00";
inline constexpr char PnPReader[] = "\\\\?PnP?\\Notification";

using Bytes = std::vector<std::uint8_t>;

// One SCardGetStatusChangeA on the virtual reader alone.
struct ReaderSeen {
    LONG Result = 0;
    DWORD State = 0; // dwEventState
    Bytes Atr;
};
ReaderSeen WatchReader(SCARDCONTEXT context, DWORD currentState, DWORD timeoutMs);

// Waits until the reader shows (or no longer shows) SCARD_STATE_PRESENT, following each change.
ReaderSeen WaitForCard(SCARDCONTEXT context, bool present, std::chrono::milliseconds timeout);

// SCardTransmit with the DLL's own protocol header for `protocol`; the answer, status word included.
LONG Exchange(SCARDHANDLE card, DWORD protocol, const Bytes& command, Bytes* answer);

std::string Hex(const Bytes& bytes);
