#include "PCSCRaw.h"

#include "PCSCLibrary.h"

#include <array>
#include <cstddef>
#include <utility>

namespace {

// Rows of the entry table, in lookup order.
enum Row : std::size_t {
    RowBeginTransaction,
    RowCancel,
    RowConnect,
    RowControl,
    RowDisconnect,
    RowEndTransaction,
    RowEstablishContext,
    RowFreeMemory,
    RowGetAttrib,
    RowGetProviderId,
    RowGetStatusChange,
    RowListReaders,
    RowListCards,
    RowListInterfaces,
    RowListReaderGroups,
    RowLocateCards,
    RowReconnect,
    RowReleaseContext,
    RowTransmit,
    RowSetAttrib,
    RowStatus,
    RowCount
};

// `text` marks the functions that Windows exports in an 8-bit and a wide form: the 8-bit one
// carries PCSCAnsiSuffix there, while pcsc-lite has it under the plain name.
struct EntryName {
    const char* name;
    bool required;
    bool text;
};

constexpr std::array<EntryName, RowCount> EntryNames{{
    {"SCardBeginTransaction", false, false},
    {"SCardCancel", false, false},
    {"SCardConnect", true, true},
    {"SCardControl", true, false},
    {"SCardDisconnect", true, false},
    {"SCardEndTransaction", false, false},
    {"SCardEstablishContext", true, false},
    {"SCardFreeMemory", false, false},
    {"SCardGetAttrib", true, false},
    {"SCardGetProviderId", false, true},
    {"SCardGetStatusChange", false, true},
    {"SCardListReaders", true, true},
    {"SCardListCards", false, true},
    {"SCardListInterfaces", false, true},
    {"SCardListReaderGroups", false, true},
    {"SCardLocateCards", false, true},
    {"SCardReconnect", true, false},
    {"SCardReleaseContext", true, false},
    {"SCardTransmit", true, false},
    {"SCardSetAttrib", false, false},
    {"SCardStatus", true, true},
}};

std::string ExportedName(const EntryName& entry) {
    std::string name = entry.name;
    if (entry.text)
        name += PCSCAnsiSuffix;
    return name;
}

// The protocol headers the program sends where the library exports none of its own.
const SCARD_IO_REQUEST OwnT0Pci{SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST OwnT1Pci{SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST OwnRawPci{SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};

const LONG Unsupported = static_cast<LONG>(SCARD_E_UNSUPPORTED_FEATURE_CODE);

template <typename Function> Function As(void* entry) {
    return reinterpret_cast<Function>(entry);
}

} // namespace

// Every row found, plus typed pointers for the rows that are offered as calls. The
// types come from the platform's own declarations, so a signature cannot drift.
struct TPCSCRaw::Entries {
    std::array<void*, RowCount> Found{};
    const SCARD_IO_REQUEST* T0Pci = &OwnT0Pci;
    const SCARD_IO_REQUEST* T1Pci = &OwnT1Pci;
    const SCARD_IO_REQUEST* RawPci = &OwnRawPci;
    decltype(&::SCardBeginTransaction) BeginTransaction = nullptr;
    decltype(&::SCardEndTransaction) EndTransaction = nullptr;
    decltype(&::SCardCancel) Cancel = nullptr;
    TSCardConnectFn Connect = nullptr;
    decltype(&::SCardControl) Control = nullptr;
    decltype(&::SCardDisconnect) Disconnect = nullptr;
    decltype(&::SCardEstablishContext) EstablishContext = nullptr;
    decltype(&::SCardGetAttrib) GetAttrib = nullptr;
    TSCardGetStatusChangeFn GetStatusChange = nullptr;
    TSCardListReadersFn ListReaders = nullptr;
    decltype(&::SCardReleaseContext) ReleaseContext = nullptr;
    decltype(&::SCardTransmit) Transmit = nullptr;
};

TPCSCRaw::TPCSCRaw(std::string libraryName)
    : m_libraryName(std::move(libraryName)), m_entries(std::make_unique<Entries>()) {}

TPCSCRaw::~TPCSCRaw() {
    Unload();
}

bool TPCSCRaw::Load() {
    // A second Load would otherwise open the library again and lose the first handle.
    if (m_loaded)
        return true;

    void* module = PCSCLibrary::Open(m_libraryName);
    if (module == nullptr)
        return false;

    Entries entries;
    bool complete = true;
    for (std::size_t row = 0; row < RowCount; ++row) {
        entries.Found[row] = PCSCLibrary::Find(module, ExportedName(EntryNames[row]).c_str());
        if (entries.Found[row] == nullptr && EntryNames[row].required)
            complete = false;
    }
    if (!complete) {
        PCSCLibrary::Close(module);
        return false;
    }

    if constexpr (PCSCExportsPci) {
        const auto pci = [module](const char* name, const SCARD_IO_REQUEST* own) {
            const void* found = PCSCLibrary::Find(module, name);
            return found != nullptr ? static_cast<const SCARD_IO_REQUEST*>(found) : own;
        };
        entries.T0Pci = pci("g_rgSCardT0Pci", &OwnT0Pci);
        entries.T1Pci = pci("g_rgSCardT1Pci", &OwnT1Pci);
        entries.RawPci = pci("g_rgSCardRawPci", &OwnRawPci);
    }

    entries.BeginTransaction = As<decltype(entries.BeginTransaction)>(entries.Found[RowBeginTransaction]);
    entries.EndTransaction = As<decltype(entries.EndTransaction)>(entries.Found[RowEndTransaction]);
    entries.Cancel = As<decltype(entries.Cancel)>(entries.Found[RowCancel]);
    entries.Connect = As<decltype(entries.Connect)>(entries.Found[RowConnect]);
    entries.Control = As<decltype(entries.Control)>(entries.Found[RowControl]);
    entries.Disconnect = As<decltype(entries.Disconnect)>(entries.Found[RowDisconnect]);
    entries.EstablishContext = As<decltype(entries.EstablishContext)>(entries.Found[RowEstablishContext]);
    entries.GetAttrib = As<decltype(entries.GetAttrib)>(entries.Found[RowGetAttrib]);
    entries.GetStatusChange = As<decltype(entries.GetStatusChange)>(entries.Found[RowGetStatusChange]);
    entries.ListReaders = As<decltype(entries.ListReaders)>(entries.Found[RowListReaders]);
    entries.ReleaseContext = As<decltype(entries.ReleaseContext)>(entries.Found[RowReleaseContext]);
    entries.Transmit = As<decltype(entries.Transmit)>(entries.Found[RowTransmit]);

    *m_entries = entries;
    m_module = module;
    m_loaded = true;
    return true;
}

bool TPCSCRaw::Unload() {
    if (!m_loaded)
        return false;
    m_loaded = false;
    // The pointers would dangle once the library is gone.
    *m_entries = Entries{};
    PCSCLibrary::Close(m_module);
    m_module = nullptr;
    return true;
}

LONG TPCSCRaw::SCardBeginTransaction(SCARDHANDLE card) const {
    if (!m_loaded || m_entries->BeginTransaction == nullptr)
        return Unsupported;
    return m_entries->BeginTransaction(card);
}

LONG TPCSCRaw::SCardEndTransaction(SCARDHANDLE card, DWORD disposition) const {
    if (!m_loaded || m_entries->EndTransaction == nullptr)
        return Unsupported;
    return m_entries->EndTransaction(card, disposition);
}

LONG TPCSCRaw::SCardCancel(SCARDCONTEXT context) const {
    if (!m_loaded || m_entries->Cancel == nullptr)
        return Unsupported;
    return m_entries->Cancel(context);
}

LONG TPCSCRaw::SCardConnect(SCARDCONTEXT context, const char* reader, DWORD shareMode, DWORD preferredProtocols,
                            SCARDHANDLE* card, DWORD* activeProtocol) const {
    if (!m_loaded || m_entries->Connect == nullptr)
        return Unsupported;
    return m_entries->Connect(context, reader, shareMode, preferredProtocols, card, activeProtocol);
}

LONG TPCSCRaw::SCardControl(SCARDHANDLE card, DWORD controlCode, const void* inBuffer, DWORD inLength, void* outBuffer,
                            DWORD outBufferSize, DWORD* bytesReturned) const {
    if (!m_loaded || m_entries->Control == nullptr)
        return Unsupported;
    return m_entries->Control(card, controlCode, inBuffer, inLength, outBuffer, outBufferSize, bytesReturned);
}

LONG TPCSCRaw::SCardDisconnect(SCARDHANDLE card, DWORD disposition) const {
    if (!m_loaded || m_entries->Disconnect == nullptr)
        return Unsupported;
    return m_entries->Disconnect(card, disposition);
}

LONG TPCSCRaw::SCardEstablishContext(DWORD scope, const void* reserved1, const void* reserved2,
                                     SCARDCONTEXT* context) const {
    if (!m_loaded || m_entries->EstablishContext == nullptr)
        return Unsupported;
    return m_entries->EstablishContext(scope, reserved1, reserved2, context);
}

LONG TPCSCRaw::SCardGetAttrib(SCARDHANDLE card, DWORD attribute, BYTE* buffer, DWORD* length) const {
    if (!m_loaded || m_entries->GetAttrib == nullptr)
        return Unsupported;
    return m_entries->GetAttrib(card, attribute, buffer, length);
}

LONG TPCSCRaw::SCardGetStatusChange(SCARDCONTEXT context, DWORD timeout, TSCardReaderState* states, DWORD count) const {
    if (!m_loaded || m_entries->GetStatusChange == nullptr)
        return Unsupported;
    return m_entries->GetStatusChange(context, timeout, states, count);
}

LONG TPCSCRaw::SCardListReaders(SCARDCONTEXT context, const char* groups, char* readers, DWORD* length) const {
    if (!m_loaded || m_entries->ListReaders == nullptr)
        return Unsupported;
    return m_entries->ListReaders(context, groups, readers, length);
}

LONG TPCSCRaw::SCardReleaseContext(SCARDCONTEXT context) const {
    if (!m_loaded || m_entries->ReleaseContext == nullptr)
        return Unsupported;
    return m_entries->ReleaseContext(context);
}

LONG TPCSCRaw::SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci, const BYTE* sendBuffer,
                             DWORD sendLength, SCARD_IO_REQUEST* recvPci, BYTE* recvBuffer, DWORD* recvLength) const {
    if (!m_loaded || m_entries->Transmit == nullptr)
        return Unsupported;
    return m_entries->Transmit(card, sendPci, sendBuffer, sendLength, recvPci, recvBuffer, recvLength);
}

const SCARD_IO_REQUEST* TPCSCRaw::ProtocolPci(DWORD protocol) const {
    switch (protocol) {
    case SCARD_PROTOCOL_T0:
        return m_entries->T0Pci;
    case SCARD_PROTOCOL_T1:
        return m_entries->T1Pci;
    case SCARD_PROTOCOL_RAW:
        return m_entries->RawPci;
    default:
        return nullptr;
    }
}

std::uint32_t CtlCode(std::uint32_t deviceType, std::uint32_t function, std::uint32_t method, std::uint32_t access) {
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

std::uint32_t SCardCtlCode(std::uint32_t function) {
    constexpr std::uint32_t smartCardDeviceType = 49;
    return CtlCode(smartCardDeviceType, function, 0, 0);
}

bool MultiStringToList(const char* buffer, std::size_t length, std::vector<std::string>* list) {
    if (list == nullptr)
        return false;
    list->clear();
    if (buffer == nullptr || length == 0)
        return true;
    if (length == 1)
        return buffer[0] == '\0';
    if (buffer[length - 1] != '\0' || buffer[length - 2] != '\0')
        return false;

    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
        if (buffer[i] != '\0') {
            name += buffer[i];
        } else if (!name.empty()) {
            list->push_back(name);
            name.clear();
        }
    }
    return true;
}

bool IsServiceLost(LONG code) {
    const auto c = static_cast<std::uint32_t>(code);
    return c == static_cast<std::uint32_t>(SCARD_E_INVALID_HANDLE) ||
           c == static_cast<std::uint32_t>(SCARD_E_NO_SERVICE) ||
           c == static_cast<std::uint32_t>(SCARD_E_SERVICE_STOPPED) || c == ERROR_INVALID_HANDLE_CODE ||
           c == ERROR_BROKEN_PIPE_CODE;
}
