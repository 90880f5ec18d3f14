#include "PCSCReader.h"

#include <algorithm>
#include <cstring>

const char* ReaderStateText(TReaderState state) {
    switch (state) {
    case TReaderState::rsUnknown:
        return "unknown";
    case TReaderState::rsExclusive:
        return "Exclusive";
    case TReaderState::rsShared:
        return "Shared";
    case TReaderState::rsAvailable:
        return "Available";
    case TReaderState::rsBadCard:
        return "Bad Card";
    case TReaderState::rsNoCard:
        return "No Card";
    }
    return "unknown";
}

TPCSCReader::TPCSCReader(std::string name, const TPCSCRaw& raw) : Raw(raw), Name(std::move(name)), FriendlyName(Name) {
    EstablishContext();
}

TPCSCReader::~TPCSCReader() {
    if (Context != 0)
        Raw.SCardReleaseContext(Context);
}

void TPCSCReader::EstablishContext() {
    Context = 0;
    SCARDCONTEXT context = 0;
    if (Raw.SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) == SCARD_S_SUCCESS ||
        Raw.SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) == SCARD_S_SUCCESS)
        Context = context;
}

// The service restarted (or stopped): the context and any card handle died with it.
// Start again from "unknown" so that the next good poll reports the card afresh.
void TPCSCReader::RecoverFromServiceLoss() {
    if (Context != 0)
        Raw.SCardReleaseContext(Context);
    EstablishContext();
    CardHandle = NO_CARD_HANDLE;
    Protocol = TCardProtocol::cpNone;
    State = TReaderState::rsUnknown;
    ATR.clear();
}

LONG TPCSCReader::Connect(DWORD shareMode) {
    if (CardHandle != NO_CARD_HANDLE)
        return SCARD_S_SUCCESS;
    const DWORD preferred = shareMode == SCARD_SHARE_DIRECT ? 0 : (SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1);
    SCARDHANDLE handle = NO_CARD_HANDLE;
    DWORD active = 0;
    const LONG rc = Raw.SCardConnect(Context, Name.c_str(), shareMode, preferred, &handle, &active);
    if (rc != SCARD_S_SUCCESS) {
        CardHandle = NO_CARD_HANDLE;
        return rc;
    }
    CardHandle = handle;
    if (active == SCARD_PROTOCOL_T0)
        Protocol = TCardProtocol::cpT0;
    else if (active == SCARD_PROTOCOL_T1)
        Protocol = TCardProtocol::cpT1;
    else if (active == SCARD_PROTOCOL_RAW || shareMode == SCARD_SHARE_DIRECT)
        Protocol = TCardProtocol::cpRaw;
    else
        Protocol = TCardProtocol::cpNone;
    return SCARD_S_SUCCESS;
}

LONG TPCSCReader::Disconnect(DWORD disposition) {
    if (CardHandle == NO_CARD_HANDLE)
        return SCARD_S_SUCCESS;
    const LONG rc = Raw.SCardDisconnect(CardHandle, disposition);
    Protocol = TCardProtocol::cpNone;
    CardHandle = NO_CARD_HANDLE;
    return rc;
}

LONG TPCSCReader::BeginTransaction() {
    if (CardHandle == NO_CARD_HANDLE)
        return SCARD_E_INVALID_HANDLE;
    return Raw.SCardBeginTransaction(CardHandle);
}

LONG TPCSCReader::EndTransaction(DWORD disposition) {
    if (CardHandle == NO_CARD_HANDLE)
        return SCARD_E_INVALID_HANDLE;
    return Raw.SCardEndTransaction(CardHandle, disposition);
}

LONG TPCSCReader::Transmit(const std::vector<std::uint8_t>& command, std::vector<std::uint8_t>& response,
                           std::uint16_t& statusWord) {
    statusWord = 0;
    response.assign(66000, 0);
    DWORD received = static_cast<DWORD>(response.size());

    const SCARD_IO_REQUEST* pci = nullptr;
    if (Protocol == TCardProtocol::cpT0)
        pci = Raw.ProtocolPci(SCARD_PROTOCOL_T0);
    else if (Protocol == TCardProtocol::cpT1)
        pci = Raw.ProtocolPci(SCARD_PROTOCOL_T1);
    if (pci == nullptr) {
        response.clear();
        return SCARD_E_INVALID_PARAMETER;
    }

    LONG rc = Raw.SCardTransmit(CardHandle, pci, command.data(), static_cast<DWORD>(command.size()), nullptr,
                                response.data(), &received);
    // pcsc-lite reports a card pulled out mid-exchange as success with no bytes (Windows as
    // SCARD_W_REMOVED_CARD).
    if (rc == SCARD_S_SUCCESS && received < 2)
        rc = SCARD_W_REMOVED_CARD;
    if (rc != SCARD_S_SUCCESS) {
        response.clear();
        return rc;
    }
    received = std::min<DWORD>(received, static_cast<DWORD>(response.size()));
    statusWord = static_cast<std::uint16_t>((response[received - 2] << 8) | response[received - 1]);
    response.resize(received - 2);
    return SCARD_S_SUCCESS;
}

LONG TPCSCReader::Control(std::uint32_t function, const void* inBuffer, DWORD inLength, void* outBuffer,
                          DWORD& outLength) {
    // Each platform's header numbers control codes by its own service's rule: pcsc-lite's
    // 0x42000000 + function, Windows' device-type form (SCardCtlCode).
    const DWORD code = SCARD_CTL_CODE(function);
    return Raw.SCardControl(CardHandle, code, inBuffer, inLength, outBuffer, outLength, &outLength);
}

bool TPCSCReader::GetAttribInt(DWORD attribute, std::uint32_t& value) {
    value = 0;
    if (!Connected())
        return false;
    BYTE buffer[4] = {};
    DWORD length = sizeof buffer;
    if (Raw.SCardGetAttrib(CardHandle, attribute, buffer, &length) != SCARD_S_SUCCESS)
        return false;
    std::memcpy(&value, buffer, sizeof value);
    return true;
}

bool TPCSCReader::GetAttribStr(DWORD attribute, std::string& value) {
    value.clear();
    if (!Connected())
        return false;
    BYTE buffer[256] = {};
    DWORD length = sizeof buffer;
    if (Raw.SCardGetAttrib(CardHandle, attribute, buffer, &length) != SCARD_S_SUCCESS)
        return false;
    const auto* begin = reinterpret_cast<const char*>(buffer);
    value.assign(begin, strnlen(begin, sizeof buffer));
    return true;
}

// How a status report maps onto the reader's state:
//   UNAVAILABLE                  -> keep the current state
//   PRESENT + EXCLUSIVE          -> rsExclusive
//   PRESENT + INUSE              -> rsShared (our own connection included)
//   PRESENT + MUTE               -> rsBadCard
//   PRESENT                      -> rsAvailable, with the ATR
//   EMPTY                        -> rsNoCard
//   neither, ATR length 0        -> rsBadCard
//   neither, some ATR            -> rsUnknown
void TPCSCReader::UpdateState() {
    TSCardReaderState query{};
    query.szReader = Name.c_str();
    query.dwCurrentState = SCARD_STATE_UNAWARE;
    const LONG rc = Raw.SCardGetStatusChange(Context, 1, &query, 1);
    if (rc != SCARD_S_SUCCESS) {
        if (IsServiceLost(rc)) {
            const bool changed = State != TReaderState::rsUnknown;
            RecoverFromServiceLoss();
            if (changed && OnStateChange)
                OnStateChange(*this);
        }
        return;
    }

    const DWORD ev = query.dwEventState;
    TReaderState next = State;
    std::vector<std::uint8_t> atr;
    if (ev & SCARD_STATE_UNAVAILABLE) {
        next = State;
    } else if (ev & SCARD_STATE_PRESENT) {
        if (ev & SCARD_STATE_EXCLUSIVE)
            next = TReaderState::rsExclusive;
        else if (ev & SCARD_STATE_INUSE)
            next = TReaderState::rsShared;
        else if (ev & SCARD_STATE_MUTE)
            next = TReaderState::rsBadCard;
        else {
            next = TReaderState::rsAvailable;
            const std::size_t n = std::min<std::size_t>(query.cbAtr, sizeof query.rgbAtr);
            atr.assign(query.rgbAtr, query.rgbAtr + n);
        }
    } else if (ev & SCARD_STATE_EMPTY) {
        next = TReaderState::rsNoCard;
    } else if (query.cbAtr == 0) {
        next = TReaderState::rsBadCard;
    } else {
        next = TReaderState::rsUnknown;
    }

    if (next == State)
        return;
    const bool hadCard =
        State == TReaderState::rsAvailable || State == TReaderState::rsExclusive || State == TReaderState::rsShared;
    State = next;
    if (State == TReaderState::rsExclusive || State == TReaderState::rsShared) {
        // A card already connected by another program when first seen is still a new card:
        // keep its ATR and report it. Our own connection keeps what was seen before.
        if (hadCard)
            return;
        const std::size_t n = std::min<std::size_t>(query.cbAtr, sizeof query.rgbAtr);
        ATR.assign(query.rgbAtr, query.rgbAtr + n);
        if (OnStateChange)
            OnStateChange(*this);
        return;
    }
    ATR.clear();
    if (State == TReaderState::rsNoCard || State == TReaderState::rsBadCard)
        Disconnect(SCARD_UNPOWER_CARD);
    else if (State == TReaderState::rsAvailable)
        ATR = std::move(atr);
    if (OnStateChange)
        OnStateChange(*this);
}

void TPCSCReader::ReadInfo() {
    if (Connect(SCARD_SHARE_DIRECT) != SCARD_S_SUCCESS)
        return;
    GetAttribStr(SCARD_ATTR_VENDOR_NAME, VendorName);
    GetAttribStr(SCARD_ATTR_DEVICE_FRIENDLY_NAME_A, FriendlyName);
    if (FriendlyName.empty())
        FriendlyName = Name;

    std::uint8_t vendor[12] = {};
    DWORD vendorLength = sizeof vendor;
    if (Control(2049, nullptr, 0, vendor, vendorLength) == SCARD_S_SUCCESS) {
        VendorByte4 = vendor[4];
        VendorByte5 = vendor[5];
        VersionMajor = vendor[6];
        VersionMinor = vendor[7];
    }

    if (GetAttribInt(SCARD_ATTR_VENDOR_IFD_VERSION, IfdVersion)) {
        const auto bcd = [](std::uint32_t b) { return static_cast<std::int32_t>((b >> 4) * 10 + (b & 0x0F)); };
        VersionMajor = bcd((IfdVersion >> 24) & 0xFF);
        VersionMinor = bcd((IfdVersion >> 16) & 0xFF);
    }
    GetAttribStr(SCARD_ATTR_VENDOR_IFD_SERIAL_NO, SerialNumber);
    Disconnect(SCARD_LEAVE_CARD);
}
