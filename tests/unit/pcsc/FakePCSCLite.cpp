// A stand-in for libpcsclite: every entry answers with its own code (FakeCode in
// FakePCSCLite.h), so a test sees which entry a call went through. Built in variants
// that leave out one entry each.
#include "FakePCSCLite.h"

#include <cstring>

extern "C" {

LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
    *context = FakeContext;
    return FakeCode(FakeEntry::EstablishContext);
}

LONG SCardReleaseContext(SCARDCONTEXT) {
    return FakeCode(FakeEntry::ReleaseContext);
}

LONG SCardConnect(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE card, LPDWORD activeProtocol) {
    *card = FakeCard;
    *activeProtocol = SCARD_PROTOCOL_T1;
    return FakeCode(FakeEntry::Connect);
}

LONG SCardReconnect(SCARDHANDLE, DWORD, DWORD, DWORD, LPDWORD) {
    return FakeCode(FakeEntry::Reconnect);
}

LONG SCardDisconnect(SCARDHANDLE, DWORD) {
    return FakeCode(FakeEntry::Disconnect);
}

LONG SCardBeginTransaction(SCARDHANDLE) {
    return FakeCode(FakeEntry::Other);
}

LONG SCardEndTransaction(SCARDHANDLE, DWORD) {
    return FakeCode(FakeEntry::Other);
}

#ifndef FAKE_WITHOUT_STATUS
LONG SCardStatus(SCARDHANDLE, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD) {
    return FakeCode(FakeEntry::Other);
}
#endif

#ifndef FAKE_WITHOUT_GET_STATUS_CHANGE
LONG SCardGetStatusChange(SCARDCONTEXT, DWORD, SCARD_READERSTATE*, DWORD) {
    return FakeCode(FakeEntry::GetStatusChange);
}
#endif

LONG SCardControl(SCARDHANDLE, DWORD, LPCVOID, DWORD, LPVOID, DWORD, LPDWORD) {
    return FakeCode(FakeEntry::Control);
}

LONG SCardTransmit(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE, DWORD, SCARD_IO_REQUEST*, LPBYTE, LPDWORD) {
    return FakeCode(FakeEntry::Transmit);
}

LONG SCardListReaders(SCARDCONTEXT, LPCSTR, LPSTR readers, LPDWORD length) {
    if (readers != nullptr && *length >= sizeof FakeReaderList)
        std::memcpy(readers, FakeReaderList, sizeof FakeReaderList);
    *length = sizeof FakeReaderList;
    return FakeCode(FakeEntry::ListReaders);
}

LONG SCardGetAttrib(SCARDHANDLE, DWORD, LPBYTE, LPDWORD) {
    return FakeCode(FakeEntry::GetAttrib);
}

LONG SCardCancel(SCARDCONTEXT) {
    return FakeCode(FakeEntry::Cancel);
}

} // extern "C"
