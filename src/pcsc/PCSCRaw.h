#pragma once

#include "PCSCPlatform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The result codes and constants come from the platform's headers (PCSCPlatform.h); these
// are the system codes that Windows' service reports after it went away.
constexpr std::uint32_t ERROR_INVALID_HANDLE_CODE = 6;
constexpr std::uint32_t ERROR_BROKEN_PIPE_CODE = 109;

// True for the codes with which pcsc-lite (and Windows' service) rejects a context or
// handle after the service went away; a new context is the only way back.
bool IsServiceLost(LONG code);

// What every call answers when the library or its entry is absent. pcsc-lite's own
// SCARD_E_UNSUPPORTED_FEATURE is 0x8010001F (shared with SCARD_E_UNEXPECTED), so the
// Windows value is spelled out here.
constexpr std::uint32_t SCARD_E_UNSUPPORTED_FEATURE_CODE = 0x80100022;

// SCARDHANDLE has no room for Windows' -1 convention on every platform; pcsc-lite
// hands out non-zero handles, so 0 marks a reader without a connection.
constexpr SCARDHANDLE NO_CARD_HANDLE = 0;

// The PC/SC library opened at run time: one table of typed entries, all required
// entries resolved or the library counts as absent. After Load the table is read
// only, so both threads call through it without a lock.
class TPCSCRaw {
public:
    // The default is the system's library (pcsc-lite's client, or winscard.dll); tests pass a fake one.
    explicit TPCSCRaw(std::string libraryName = DefaultPCSCLibrary);
    ~TPCSCRaw();
    TPCSCRaw(const TPCSCRaw&) = delete;
    TPCSCRaw& operator=(const TPCSCRaw&) = delete;

    bool Load();
    bool Unload();
    bool Loaded() const { return m_loaded; }

    LONG SCardBeginTransaction(SCARDHANDLE card) const;
    LONG SCardEndTransaction(SCARDHANDLE card, DWORD disposition) const;
    LONG SCardCancel(SCARDCONTEXT context) const;
    LONG SCardConnect(SCARDCONTEXT context, const char* reader, DWORD shareMode, DWORD preferredProtocols,
                      SCARDHANDLE* card, DWORD* activeProtocol) const;
    LONG SCardControl(SCARDHANDLE card, DWORD controlCode, const void* inBuffer, DWORD inLength, void* outBuffer,
                      DWORD outBufferSize, DWORD* bytesReturned) const;
    LONG SCardDisconnect(SCARDHANDLE card, DWORD disposition) const;
    LONG SCardEstablishContext(DWORD scope, const void* reserved1, const void* reserved2, SCARDCONTEXT* context) const;
    LONG SCardGetAttrib(SCARDHANDLE card, DWORD attribute, BYTE* buffer, DWORD* length) const;
    LONG SCardGetStatusChange(SCARDCONTEXT context, DWORD timeout, TSCardReaderState* states, DWORD count) const;
    LONG SCardListReaders(SCARDCONTEXT context, const char* groups, char* readers, DWORD* length) const;
    LONG SCardReleaseContext(SCARDCONTEXT context) const;
    LONG SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci, const BYTE* sendBuffer, DWORD sendLength,
                       SCARD_IO_REQUEST* recvPci, BYTE* recvBuffer, DWORD* recvLength) const;

    // The protocol header to send with SCardTransmit for SCARD_PROTOCOL_T0, _T1 or _RAW: the
    // library's own where it exports one (winscard.dll), else the program's. Null for any
    // other protocol.
    const SCARD_IO_REQUEST* ProtocolPci(DWORD protocol) const;

private:
    struct Entries;

    std::string m_libraryName;
    bool m_loaded = false;
    void* m_module = nullptr;
    std::unique_ptr<Entries> m_entries;
};

// Windows' control-code rule; pcsc-lite's own SCARD_CTL_CODE is what goes to SCardControl there.
std::uint32_t CtlCode(std::uint32_t deviceType, std::uint32_t function, std::uint32_t method, std::uint32_t access);
std::uint32_t SCardCtlCode(std::uint32_t function);

// Splits the NUL-separated, double-NUL-terminated reader list. Returns false, with the
// list left empty, for a buffer that is not properly terminated.
bool MultiStringToList(const char* buffer, std::size_t length, std::vector<std::string>* list);
