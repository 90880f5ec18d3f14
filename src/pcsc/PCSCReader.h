#pragma once

#include "PCSCRaw.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class TReaderState { rsUnknown = 0, rsExclusive, rsShared, rsAvailable, rsBadCard, rsNoCard };
enum class TCardProtocol { cpNone = 0, cpT0, cpT1, cpRaw };

const char* ReaderStateText(TReaderState state);

// One attached reader: its own context, its state, and the connection to its card.
class TPCSCReader {
public:
    TPCSCReader(std::string name, const TPCSCRaw& raw);
    ~TPCSCReader();
    TPCSCReader(const TPCSCReader&) = delete;
    TPCSCReader& operator=(const TPCSCReader&) = delete;

    LONG Connect(DWORD shareMode);
    LONG Disconnect(DWORD disposition);
    // Keeps other programs' commands off the card until EndTransaction; a service without
    // transactions answers SCARD_E_UNSUPPORTED_FEATURE_CODE.
    LONG BeginTransaction();
    LONG EndTransaction(DWORD disposition);
    LONG Transmit(const std::vector<std::uint8_t>& command, std::vector<std::uint8_t>& response,
                  std::uint16_t& statusWord);
    LONG Control(std::uint32_t function, const void* inBuffer, DWORD inLength, void* outBuffer, DWORD& outLength);
    bool GetAttribInt(DWORD attribute, std::uint32_t& value);
    bool GetAttribStr(DWORD attribute, std::string& value);
    void UpdateState();
    void ReadInfo();

    bool Connected() const { return CardHandle != NO_CARD_HANDLE; }

    std::function<void(TPCSCReader&)> OnStateChange;

    const TPCSCRaw& Raw;
    const std::string Name;
    TReaderState State = TReaderState::rsUnknown;
    SCARDHANDLE CardHandle = NO_CARD_HANDLE;
    TCardProtocol Protocol = TCardProtocol::cpNone;
    SCARDCONTEXT Context = 0;

    std::string VendorName;
    std::string FriendlyName;
    std::uint32_t IfdVersion = 0;
    std::int32_t VersionMajor = 0;
    std::int32_t VersionMinor = 0;
    std::int32_t VendorByte4 = 0;
    std::int32_t VendorByte5 = 0;
    std::string SerialNumber;
    std::vector<std::uint8_t> ATR;

private:
    void EstablishContext();
    void RecoverFromServiceLoss();
};
