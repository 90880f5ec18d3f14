#include "WinSCardApi.h"

#include <algorithm>
#include <cstdio>

namespace {

template <typename Function> void Resolve(HMODULE module, const char* name, Function& entry) {
    entry = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

WinSCardApi Load() {
    WinSCardApi api;
    api.Module = LoadLibraryW(L"winscard.dll");
    if (api.Module == nullptr)
        return api;
    Resolve(api.Module, "SCardEstablishContext", api.EstablishContext);
    Resolve(api.Module, "SCardReleaseContext", api.ReleaseContext);
    Resolve(api.Module, "SCardListReadersA", api.ListReaders);
    Resolve(api.Module, "SCardGetStatusChangeA", api.GetStatusChange);
    Resolve(api.Module, "SCardCancel", api.Cancel);
    Resolve(api.Module, "SCardConnectA", api.Connect);
    Resolve(api.Module, "SCardReconnect", api.Reconnect);
    Resolve(api.Module, "SCardDisconnect", api.Disconnect);
    Resolve(api.Module, "SCardBeginTransaction", api.BeginTransaction);
    Resolve(api.Module, "SCardEndTransaction", api.EndTransaction);
    Resolve(api.Module, "SCardStatusA", api.Status);
    Resolve(api.Module, "SCardTransmit", api.Transmit);
    Resolve(api.Module, "SCardGetAttrib", api.GetAttrib);
    Resolve(api.Module, "SCardControl", api.Control);
    Resolve(api.Module, "SCardFreeMemory", api.FreeMemory);
    api.T0Pci = reinterpret_cast<const SCARD_IO_REQUEST*>(
        reinterpret_cast<void*>(GetProcAddress(api.Module, "g_rgSCardT0Pci")));
    api.T1Pci = reinterpret_cast<const SCARD_IO_REQUEST*>(
        reinterpret_cast<void*>(GetProcAddress(api.Module, "g_rgSCardT1Pci")));
    api.RawPci = reinterpret_cast<const SCARD_IO_REQUEST*>(
        reinterpret_cast<void*>(GetProcAddress(api.Module, "g_rgSCardRawPci")));
    return api;
}

} // namespace

bool WinSCardApi::Complete() const {
    return Module != nullptr && EstablishContext && ReleaseContext && ListReaders && GetStatusChange && Cancel &&
           Connect && Reconnect && Disconnect && BeginTransaction && EndTransaction && Status && Transmit &&
           GetAttrib && Control && FreeMemory && T0Pci && T1Pci && RawPci;
}

const WinSCardApi& WinSCard() {
    static const WinSCardApi api = Load();
    return api;
}

ReaderSeen WatchReader(SCARDCONTEXT context, DWORD currentState, DWORD timeoutMs) {
    SCARD_READERSTATEA entry{};
    entry.szReader = VirtualReader;
    entry.dwCurrentState = currentState;
    ReaderSeen seen;
    seen.Result = WinSCard().GetStatusChange(context, timeoutMs, &entry, 1);
    seen.State = entry.dwEventState;
    seen.Atr.assign(entry.rgbAtr, entry.rgbAtr + std::min<DWORD>(entry.cbAtr, sizeof entry.rgbAtr));
    return seen;
}

ReaderSeen WaitForCard(SCARDCONTEXT context, bool present, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    ReaderSeen seen = WatchReader(context, SCARD_STATE_UNAWARE, 0);
    while (seen.Result == SCARD_S_SUCCESS && ((seen.State & SCARD_STATE_PRESENT) != 0) != present) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        seen = WatchReader(context, seen.State & ~static_cast<DWORD>(SCARD_STATE_CHANGED),
                           static_cast<DWORD>(left.count()));
    }
    return seen;
}

LONG Exchange(SCARDHANDLE card, DWORD protocol, const Bytes& command, Bytes* answer) {
    const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T1 ? WinSCard().T1Pci : WinSCard().T0Pci;
    BYTE buffer[600];
    DWORD length = sizeof buffer;
    const LONG rc =
        WinSCard().Transmit(card, pci, command.data(), static_cast<DWORD>(command.size()), nullptr, buffer, &length);
    answer->assign(buffer, buffer + (rc == SCARD_S_SUCCESS ? length : 0));
    return rc;
}

std::string Hex(const Bytes& bytes) {
    std::string text;
    char pair[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}
