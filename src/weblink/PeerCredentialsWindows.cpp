#include "PeerCredentials.h"
#include "TcpOwnerTable.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <sddl.h>

namespace {

// A kernel handle closed on every path out.
struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

struct LocalFreer {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

// One of the system's TCP tables with the owner of each row, copied into our own rows. The table can grow
// between asking for its size and reading it: then it is asked again. Nothing when it cannot be read.
template <typename Table, typename Row, typename Copy>
std::optional<std::vector<Row>> ReadTable(ULONG family, Copy copy) {
    std::vector<unsigned char> buffer;
    ULONG size = 0;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        buffer.resize(size);
        result = ::GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family,
                                       TCP_TABLE_OWNER_PID_ALL, 0);
    }
    if (result != NO_ERROR || buffer.size() < offsetof(Table, table))
        return std::nullopt;
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    if (table->dwNumEntries > (buffer.size() - offsetof(Table, table)) / sizeof(table->table[0]))
        return std::nullopt;
    std::vector<Row> copied;
    copied.reserve(table->dwNumEntries);
    for (DWORD i = 0; i < table->dwNumEntries; ++i)
        copied.push_back(copy(table->table[i]));
    return copied;
}

TcpOwnerRow4 Copy4(const MIB_TCPROW_OWNER_PID& row) {
    return {row.dwState, row.dwLocalAddr, row.dwLocalPort, row.dwRemoteAddr, row.dwRemotePort, row.dwOwningPid};
}

TcpOwnerRow6 Copy6(const MIB_TCP6ROW_OWNER_PID& row) {
    TcpOwnerRow6 copied;
    std::memcpy(copied.localAddr.data(), row.ucLocalAddr, copied.localAddr.size());
    copied.localScopeId = row.dwLocalScopeId;
    copied.localPort = row.dwLocalPort;
    std::memcpy(copied.remoteAddr.data(), row.ucRemoteAddr, copied.remoteAddr.size());
    copied.remoteScopeId = row.dwRemoteScopeId;
    copied.remotePort = row.dwRemotePort;
    copied.state = row.dwState;
    copied.owningPid = row.dwOwningPid;
    return copied;
}

// The process that holds the client's end, as the two tables say now.
std::optional<DWORD> ClientProcessId(const LinkEndpoints& connection) {
    const auto ipv4 = ReadTable<MIB_TCPTABLE_OWNER_PID, TcpOwnerRow4>(AF_INET, Copy4);
    const auto ipv6 = ReadTable<MIB_TCP6TABLE_OWNER_PID, TcpOwnerRow6>(AF_INET6, Copy6);
    if (!ipv4 && !ipv6)
        return std::nullopt;
    return ClientOwnerPid(connection, ipv4 ? *ipv4 : std::vector<TcpOwnerRow4>{},
                          ipv6 ? *ipv6 : std::vector<TcpOwnerRow6>{});
}

std::optional<std::string> Utf8(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::nullopt;
    std::string converted(static_cast<std::size_t>(size), '\0');
    if (::WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), size, nullptr, nullptr) != size)
        return std::nullopt;
    converted.resize(static_cast<std::size_t>(size) - 1);
    return converted;
}

// The user SID of a process's token, as text (S-1-5-21-…).
std::optional<std::string> TokenUserSid(HANDLE process) {
    HANDLE rawToken = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &rawToken))
        return std::nullopt;
    const Handle token(rawToken);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size < sizeof(TOKEN_USER))
        return std::nullopt;
    // TOKEN_USER holds a pointer: the buffer must be aligned for it.
    std::vector<std::uint64_t> buffer((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return std::nullopt;
    wchar_t* rawText = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &rawText))
        return std::nullopt;
    const std::unique_ptr<wchar_t, LocalFreer> text(rawText);
    return Utf8(text.get());
}

} // namespace

std::string OwnAccount() {
    // The pseudo handle of this process needs no closing. Should the token not say, the empty text is an
    // account no client's equals (PeerAccount never gives it).
    return TokenUserSid(::GetCurrentProcess()).value_or(std::string());
}

std::optional<std::string> PeerAccount(const LinkEndpoints& connection) {
    const std::optional<DWORD> pid = ClientProcessId(connection);
    if (!pid)
        return std::nullopt;
    const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *pid));
    if (!process)
        return std::nullopt;
    // The open handle keeps the id from going to a new process; the tables, read again, say whether the
    // process that has it is still the client's.
    if (ClientProcessId(connection) != pid)
        return std::nullopt;
    return TokenUserSid(process.get());
}
