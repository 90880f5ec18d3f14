// A stand-in for the PC/SC client library that the benchmark hands to the window: every
// entry is pcsc-lite's own (reached through this library's dependency), except
// SCardTransmit, which is timed on its way through, so a read splits into the card's
// answers and the program's own work.
#include <winscard.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>

namespace {

using TransmitEntry = LONG (*)(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE, DWORD, SCARD_IO_REQUEST*, LPBYTE,
                               LPDWORD);

std::atomic<long long> g_nanoseconds{0};
std::atomic<long> g_calls{0};

TransmitEntry RealTransmit() {
    static const TransmitEntry entry = [] {
        void* module = dlopen("libpcsclite.so.1", RTLD_NOW | RTLD_LOCAL);
        return module ? reinterpret_cast<TransmitEntry>(dlsym(module, "SCardTransmit")) : nullptr;
    }();
    return entry;
}

} // namespace

extern "C" {

LONG SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci, LPCBYTE sendBuffer, DWORD sendLength,
                   SCARD_IO_REQUEST* recvPci, LPBYTE recvBuffer, LPDWORD recvLength) {
    const TransmitEntry real = RealTransmit();
    if (real == nullptr)
        return static_cast<LONG>(SCARD_E_NO_SERVICE);
    const auto start = std::chrono::steady_clock::now();
    const LONG rc = real(card, sendPci, sendBuffer, sendLength, recvPci, recvBuffer, recvLength);
    g_nanoseconds +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    ++g_calls;
    return rc;
}

// Time spent in SCardTransmit so far, and how many calls.
long long VelunarTransmitNanoseconds() {
    return g_nanoseconds.load();
}
long VelunarTransmitCalls() {
    return g_calls.load();
}

} // extern "C"
