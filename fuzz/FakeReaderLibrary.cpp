// A stand-in for libpcsclite for the card answers target: one reader with a card in it, whose answers the
// fuzzer gives (FuzzReaderSetTransmit). TPCSCRaw opens it as it opens the real library, so the read runs
// through the binding's table and TPCSCReader unchanged.
#include <winscard.h>

#include <cstring>

extern "C" {

using FuzzTransmitFn = LONG (*)(const BYTE* command, DWORD commandLength, BYTE* answer, DWORD* answerLength);

namespace {
FuzzTransmitFn transmit = nullptr;
const char readerList[] = "Fuzz Reader 00 00\0";
} // namespace

__attribute__((visibility("default"))) void FuzzReaderSetTransmit(FuzzTransmitFn fn) {
    transmit = fn;
}

LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
    *context = 1;
    return SCARD_S_SUCCESS;
}

LONG SCardReleaseContext(SCARDCONTEXT) {
    return SCARD_S_SUCCESS;
}

LONG SCardConnect(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE card, LPDWORD activeProtocol) {
    *card = 1;
    *activeProtocol = SCARD_PROTOCOL_T0;
    return SCARD_S_SUCCESS;
}

LONG SCardReconnect(SCARDHANDLE, DWORD, DWORD, DWORD, LPDWORD) {
    return SCARD_S_SUCCESS;
}

LONG SCardDisconnect(SCARDHANDLE, DWORD) {
    return SCARD_S_SUCCESS;
}

LONG SCardBeginTransaction(SCARDHANDLE) {
    return SCARD_S_SUCCESS;
}

LONG SCardEndTransaction(SCARDHANDLE, DWORD) {
    return SCARD_S_SUCCESS;
}

LONG SCardStatus(SCARDHANDLE, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD) {
    return SCARD_E_UNSUPPORTED_FEATURE;
}

LONG SCardGetStatusChange(SCARDCONTEXT, DWORD, SCARD_READERSTATE*, DWORD) {
    return SCARD_E_TIMEOUT;
}

LONG SCardControl(SCARDHANDLE, DWORD, LPCVOID, DWORD, LPVOID, DWORD, LPDWORD) {
    return SCARD_E_UNSUPPORTED_FEATURE;
}

LONG SCardTransmit(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE command, DWORD commandLength, SCARD_IO_REQUEST*,
                   LPBYTE answer, LPDWORD answerLength) {
    return transmit != nullptr ? transmit(command, commandLength, answer, answerLength) : SCARD_E_NO_SMARTCARD;
}

LONG SCardListReaders(SCARDCONTEXT, LPCSTR, LPSTR readers, LPDWORD length) {
    if (readers != nullptr && *length >= sizeof readerList)
        std::memcpy(readers, readerList, sizeof readerList);
    *length = sizeof readerList;
    return SCARD_S_SUCCESS;
}

LONG SCardGetAttrib(SCARDHANDLE, DWORD, LPBYTE, LPDWORD) {
    return SCARD_E_UNSUPPORTED_FEATURE;
}

LONG SCardCancel(SCARDCONTEXT) {
    return SCARD_S_SUCCESS;
}

} // extern "C"
