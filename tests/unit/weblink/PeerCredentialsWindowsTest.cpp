#include <PeerCredentials.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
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

// The system's answers on real loopback connections: a client in this process, and under wine a client
// that is a Linux process. What wine 8 shows differs from Windows, and the expectations say where.

namespace {

// A socket closed on every path out.
class Socket {
public:
    explicit Socket(SOCKET socket = INVALID_SOCKET) : m_socket(socket) {}
    ~Socket() { Reset(); }
    Socket(Socket&& other) noexcept : m_socket(std::exchange(other.m_socket, INVALID_SOCKET)) {}
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            Reset();
            m_socket = std::exchange(other.m_socket, INVALID_SOCKET);
        }
        return *this;
    }
    SOCKET Get() const { return m_socket; }
    bool Valid() const { return m_socket != INVALID_SOCKET; }
    void Reset() {
        if (m_socket != INVALID_SOCKET)
            ::closesocket(m_socket);
        m_socket = INVALID_SOCKET;
    }

private:
    SOCKET m_socket;
};

class PeerCredentialsWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WSADATA data;
        ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    static void TearDownTestSuite() { ::WSACleanup(); }
};

// Wine's version ("8.0"), or nothing on Windows.
std::optional<std::string> WineVersion() {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr)
        return std::nullopt;
    using VersionFunction = const char* (*)();
    const auto version =
        reinterpret_cast<VersionFunction>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "wine_get_version")));
    if (version == nullptr)
        return std::nullopt;
    return std::string(version());
}

bool UnderWine8() {
    const std::optional<std::string> version = WineVersion();
    return version && version->rfind("8.", 0) == 0;
}

// Why a test of wine's answers cannot run here: they were measured with wine 8, and another version of wine
// may answer otherwise. Nothing on Windows and under wine 8.
std::optional<std::string> UnmeasuredWine() {
    const std::optional<std::string> version = WineVersion();
    if (!version || UnderWine8())
        return std::nullopt;
    return "wine " + *version + " is not the version measured (8)";
}

struct Link {
    Socket listener;
    int family = AF_INET;
    std::uint16_t port = 0;
};

sockaddr_storage LoopbackAddress(int family, std::uint16_t port, int& size) {
    sockaddr_storage address{};
    if (family == AF_INET) {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        in4->sin_port = htons(port);
        size = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        in6->sin6_port = htons(port);
        size = sizeof(sockaddr_in6);
    }
    return address;
}

Link Listen(int family) {
    Link link;
    link.family = family;
    link.listener = Socket(::socket(family, SOCK_STREAM, IPPROTO_TCP));
    int size = 0;
    sockaddr_storage address = LoopbackAddress(family, 0, size);
    if (::bind(link.listener.Get(), reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        ::listen(link.listener.Get(), 4) != 0 ||
        ::getsockname(link.listener.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        link.listener.Reset();
        return link;
    }
    link.port = ntohs(family == AF_INET ? reinterpret_cast<const sockaddr_in*>(&address)->sin_port
                                        : reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return link;
}

Socket Connect(const Link& link) {
    int size = 0;
    const sockaddr_storage address = LoopbackAddress(link.family, link.port, size);
    Socket client(::socket(link.family, SOCK_STREAM, IPPROTO_TCP));
    if (client.Valid() && ::connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), size) != 0)
        client.Reset();
    return client;
}

// The next connection; a minute's bound only keeps a client that never comes from hanging the run.
Socket Accept(const Link& link) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(link.listener.Get(), &ready);
    timeval bound{60, 0};
    if (::select(0, &ready, nullptr, nullptr, &bound) != 1)
        return Socket();
    return Socket(::accept(link.listener.Get(), nullptr, nullptr));
}

// Both ends of an accepted connection as the link names them.
LinkEndpoints EndpointsOf(const Socket& accepted) {
    sockaddr_storage local{};
    sockaddr_storage peer{};
    int localSize = sizeof(local);
    int peerSize = sizeof(peer);
    ::getsockname(accepted.Get(), reinterpret_cast<sockaddr*>(&local), &localSize);
    ::getpeername(accepted.Get(), reinterpret_cast<sockaddr*>(&peer), &peerSize);
    LinkEndpoints endpoints;
    endpoints.ipv6 = local.ss_family == AF_INET6;
    const auto fill = [&](const sockaddr_storage& from, std::array<std::uint8_t, 16>& address, std::uint16_t& port) {
        if (endpoints.ipv6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&from);
            std::memcpy(address.data(), &in6->sin6_addr, 16);
            port = ntohs(in6->sin6_port);
        } else {
            const auto* in4 = reinterpret_cast<const sockaddr_in*>(&from);
            std::memcpy(address.data(), &in4->sin_addr, 4);
            port = ntohs(in4->sin_port);
        }
    };
    fill(local, endpoints.localAddress, endpoints.localPort);
    fill(peer, endpoints.peerAddress, endpoints.peerPort);
    return endpoints;
}

// The client's row as the system's table has it, read here with winsock's own byte-order functions, to
// show why an answer is what it is.
struct SystemRow {
    bool listed = false;
    DWORD state = 0;
    DWORD pid = 0;
};

SystemRow ClientRowInSystemTable(const LinkEndpoints& connection) {
    const ULONG family = connection.ipv6 ? AF_INET6 : AF_INET;
    ULONG size = 0;
    ::GetExtendedTcpTable(nullptr, &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
    std::vector<unsigned char> buffer(size + 4096);
    size = static_cast<ULONG>(buffer.size());
    if (::GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0) != NO_ERROR)
        return {};
    const auto sameEnd = [](const void* tableAddress, DWORD tablePort, const std::array<std::uint8_t, 16>& address,
                            std::uint16_t port, std::size_t addressSize) {
        return std::memcmp(tableAddress, address.data(), addressSize) == 0 &&
               ntohs(static_cast<u_short>(tablePort)) == port;
    };
    if (!connection.ipv6) {
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& row = table->table[i];
            if (sameEnd(&row.dwLocalAddr, row.dwLocalPort, connection.peerAddress, connection.peerPort, 4) &&
                sameEnd(&row.dwRemoteAddr, row.dwRemotePort, connection.localAddress, connection.localPort, 4))
                return {true, row.dwState, row.dwOwningPid};
        }
    } else {
        const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
            if (sameEnd(row.ucLocalAddr, row.dwLocalPort, connection.peerAddress, connection.peerPort, 16) &&
                sameEnd(row.ucRemoteAddr, row.dwRemotePort, connection.localAddress, connection.localPort, 16))
                return {true, row.dwState, row.dwOwningPid};
        }
    }
    return {};
}

// Whether the tables name this process as the owner of a client socket of its own. Windows does. Wine 8
// looks for the socket among the descriptors its processes hold, and a process holds none after a connect
// (wine's server makes it): the client's end shows this process only after its first send. And wine 8
// reads the socket's inode from the wrong column of /proc/net/tcp6, so no IPv6 socket has an owner there.
bool OwnerOfOwnClientNamed(int family, bool clientHasSent) {
    if (!UnderWine8())
        return true;
    return family == AF_INET && clientHasSent;
}

bool Send(const Socket& socket, char sent) {
    return ::send(socket.Get(), &sent, 1, 0) == 1;
}

bool ReceiveByte(const Socket& socket, char& received) {
    return ::recv(socket.Get(), &received, 1, 0) == 1;
}

struct FamilyCase {
    const char* name;
    int family;
};

const FamilyCase Families[] = {{"127.0.0.1", AF_INET}, {"::1", AF_INET6}};

std::string SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text))
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), size, nullptr, nullptr);
    ::LocalFree(text);
    return converted;
}

} // namespace

TEST_F(PeerCredentialsWindowsTest, OwnAccountIsTheSidOfTheUserThisProgramRunsAs) {
    // The same user found another way: by name.
    wchar_t name[257];
    DWORD nameSize = 257;
    ASSERT_TRUE(::GetUserNameW(name, &nameSize));
    std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
    DWORD sidSize = static_cast<DWORD>(sid.size());
    wchar_t domain[256];
    DWORD domainSize = 256;
    SID_NAME_USE use;
    ASSERT_TRUE(::LookupAccountNameW(nullptr, name, sid.data(), &sidSize, domain, &domainSize, &use));
    const std::string own = OwnAccount();
    EXPECT_EQ(own.rfind("S-1-5-", 0), 0u) << own;
    EXPECT_EQ(own, SidText(sid.data()));
}

TEST_F(PeerCredentialsWindowsTest, AClientInThisProcessIsNamedAsThisAccount) {
    if (const std::optional<std::string> why = UnmeasuredWine())
        GTEST_SKIP() << *why;
    const std::string own = OwnAccount();
    ASSERT_FALSE(own.empty());
    for (const FamilyCase& c : Families) {
        SCOPED_TRACE(c.name);
        const Link link = Listen(c.family);
        ASSERT_TRUE(link.listener.Valid());
        const Socket client = Connect(link);
        ASSERT_TRUE(client.Valid());
        const Socket accepted = Accept(link);
        ASSERT_TRUE(accepted.Valid());
        const LinkEndpoints endpoints = EndpointsOf(accepted);
        EXPECT_EQ(endpoints.ipv6, c.family == AF_INET6);
        const SystemRow before = ClientRowInSystemTable(endpoints);
        EXPECT_TRUE(before.listed);
        EXPECT_EQ(PeerAccount(endpoints),
                  OwnerOfOwnClientNamed(c.family, false) ? std::optional<std::string>(own) : std::nullopt)
            << "before the client's first bytes; its row names pid " << before.pid;

        char received = 0;
        ASSERT_TRUE(Send(client, 'x'));
        ASSERT_TRUE(ReceiveByte(accepted, received));
        const SystemRow after = ClientRowInSystemTable(endpoints);
        EXPECT_TRUE(after.listed);
        EXPECT_EQ(after.state, static_cast<DWORD>(MIB_TCP_STATE_ESTAB));
        EXPECT_EQ(after.pid == ::GetCurrentProcessId(), OwnerOfOwnClientNamed(c.family, true))
            << "the row names pid " << after.pid;
        EXPECT_EQ(PeerAccount(endpoints),
                  OwnerOfOwnClientNamed(c.family, true) ? std::optional<std::string>(own) : std::nullopt)
            << "after the client's first bytes";
    }
}

TEST_F(PeerCredentialsWindowsTest, AConnectionThatHasEndedNamesNobody) {
    if (const std::optional<std::string> why = UnmeasuredWine())
        GTEST_SKIP() << *why;
    struct Ending {
        const char* name;
        // Ends the connection; the client's socket is then gone or waiting out its time.
        void (*end)(Socket& client, Socket& accepted);
    };
    const Ending endings[] = {
        {"closed in turn by both",
         [](Socket& client, Socket& accepted) {
             // Each side reads the other's end: the client's socket waits out its time once it has seen ours.
             char received;
             ASSERT_EQ(::shutdown(client.Get(), SD_SEND), 0);
             ASSERT_EQ(::recv(accepted.Get(), &received, 1, 0), 0);
             accepted.Reset();
             ASSERT_EQ(::recv(client.Get(), &received, 1, 0), 0);
             client.Reset();
         }},
        {"reset by the client",
         [](Socket& client, Socket&) {
             const linger abort{1, 0};
             ASSERT_EQ(::setsockopt(client.Get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                                    sizeof(abort)),
                       0);
             client.Reset();
         }},
    };
    for (const FamilyCase& c : Families) {
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(c.name) + ", " + ending.name);
            const Link link = Listen(c.family);
            ASSERT_TRUE(link.listener.Valid());
            Socket client = Connect(link);
            ASSERT_TRUE(client.Valid());
            Socket accepted = Accept(link);
            ASSERT_TRUE(accepted.Valid());
            char received = 0;
            ASSERT_TRUE(Send(client, 'x'));
            ASSERT_TRUE(ReceiveByte(accepted, received));
            const LinkEndpoints endpoints = EndpointsOf(accepted);
            ASSERT_EQ(PeerAccount(endpoints).has_value(), OwnerOfOwnClientNamed(c.family, true));
            ending.end(client, accepted);
            if (HasFatalFailure())
                return;
            EXPECT_EQ(PeerAccount(endpoints), std::nullopt);
        }
    }
}

// Under wine a client may be a Linux process, outside Windows' view: the connection is listed, but with no
// owner (pid 0), so nobody is named and the link refuses it.
TEST_F(PeerCredentialsWindowsTest, ALinuxClientUnderWineIsNamedByNobody) {
    if (!WineVersion())
        GTEST_SKIP() << "only under wine is a client a Linux process";
    if (const std::optional<std::string> why = UnmeasuredWine())
        GTEST_SKIP() << *why;
    for (const FamilyCase& c : Families) {
        SCOPED_TRACE(c.name);
        const Link link = Listen(c.family);
        ASSERT_TRUE(link.listener.Valid());
        // bash connects, says one byte, and waits for ours or for the end; wine starts a Linux program as it is.
        const std::string host = c.family == AF_INET ? "127.0.0.1" : "::1";
        std::wstring command = L"Z:\\bin\\bash -c \"exec 3<>/dev/tcp/" + std::wstring(host.begin(), host.end()) + L"/" +
                               std::to_wstring(link.port) + L" && printf x >&3 && read -r -n 1 _ <&3\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        ASSERT_TRUE(::CreateProcessW(L"Z:\\bin\\bash", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &started))
            << ::GetLastError();
        // Wine gives no handle that waits for a Linux program; it ends when our socket closes.
        if (started.hThread)
            ::CloseHandle(started.hThread);
        if (started.hProcess)
            ::CloseHandle(started.hProcess);

        const Socket accepted = Accept(link);
        ASSERT_TRUE(accepted.Valid()) << "bash did not connect";
        char received = 0;
        ASSERT_TRUE(ReceiveByte(accepted, received));
        EXPECT_EQ(received, 'x');
        const LinkEndpoints endpoints = EndpointsOf(accepted);
        const SystemRow row = ClientRowInSystemTable(endpoints);
        EXPECT_TRUE(row.listed);
        EXPECT_EQ(row.state, static_cast<DWORD>(MIB_TCP_STATE_ESTAB));
        EXPECT_EQ(row.pid, 0u);
        EXPECT_EQ(PeerAccount(endpoints), std::nullopt);
    }
}
