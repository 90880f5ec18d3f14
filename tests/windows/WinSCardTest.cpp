// The test winscard.dll (tests/windows/winscard) against what the program relies on in Windows' own
// service: names, types and codes, the reader's states and their waits, and the card behind it, which
// is the Linux tests' virtual card.
#include "CardImage.h"
#include "VirtualCardTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr DWORD AnyProtocol = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
// The reader list and SCardStatus's names: the name, its NUL and the list's closing NUL.
const std::string ReaderList("Virtual PCD 00 00\0\0", 19);

const Bytes SelectThaiId = {0x00, 0xA4, 0x04, 0x00, 0x08, 0xA0, 0x00, 0x00, 0x00, 0x54, 0x48, 0x00, 0x01};
const Bytes ThaiFci = {0x6F, 0x08, 0x84, 0x06, 0xA0, 0x00, 0x00, 0x00, 0x54, 0x48};
// READ BINARY of the citizen number: offset 0x0004, 13 bytes.
const Bytes ReadCid = {0x80, 0xB0, 0x00, 0x04, 0x02, 0x00, 0x0D};

Bytes GetResponse(std::uint8_t p2, std::uint8_t length) {
    return {0x00, 0xC0, 0x00, p2, length};
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The citizen number as the virtual card stores it.
Bytes CardCid() {
    const Bytes image = BuildCardImage(DemoPerson());
    return Bytes(image.begin() + CardMap::CidOffset, image.begin() + CardMap::CidOffset + CardMap::CidLength);
}

DWORD HighWord(DWORD state) {
    return state >> 16;
}

// Runs `call` on a second thread, as the program's monitor does, and tells when it has returned.
class BackgroundCall {
public:
    explicit BackgroundCall(std::function<LONG()> call)
        : m_thread([this, call = std::move(call)] {
              m_result = call();
              m_done = true;
          }) {}
    ~BackgroundCall() { m_thread.join(); }
    BackgroundCall(const BackgroundCall&) = delete;
    BackgroundCall& operator=(const BackgroundCall&) = delete;

    bool Done() const { return m_done; }
    bool WaitDone(std::chrono::milliseconds timeout) const {
        const auto deadline = Clock::now() + timeout;
        while (!m_done && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return m_done;
    }
    LONG Result() const { return m_result; }

private:
    std::atomic<bool> m_done{false};
    std::atomic<LONG> m_result{0};
    std::thread m_thread;
};

TEST(WinSCardDllTest, IsTheOneBesideTheProgramUnderWindowsNames) {
    const WinSCardApi& api = WinSCard();
    ASSERT_NE(api.Module, nullptr) << "LoadLibrary(winscard.dll)";
    EXPECT_TRUE(api.Complete()) << "an entry is missing";

    wchar_t dll[MAX_PATH] = {};
    wchar_t exe[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(api.Module, dll, MAX_PATH), 0u);
    ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    std::wstring dllFolder(dll), exeFolder(exe);
    dllFolder.resize(dllFolder.rfind(L'\\'));
    exeFolder.resize(exeFolder.rfind(L'\\'));
    EXPECT_EQ(CompareStringOrdinal(dllFolder.c_str(), -1, exeFolder.c_str(), -1, TRUE), CSTR_EQUAL);
    // Wine names its own stub after the file it stands in for; its image says what it is.
    const char* image = reinterpret_cast<const char*>(api.Module);
    EXPECT_NE(std::string(image + 0x40, 16), "Wine builtin DLL")
        << "wine's stub, not ours: WINEDLLOVERRIDES=winscard=n";

    // Windows has only the 8-bit and wide forms of these.
    for (const char* name : {"SCardConnect", "SCardListReaders", "SCardStatus", "SCardGetStatusChange"})
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(api.Module, name)), nullptr) << name;

    struct PciCase {
        const char* name;
        const SCARD_IO_REQUEST* pci;
        DWORD protocol;
    };
    const PciCase pcis[] = {
        {"g_rgSCardT0Pci", api.T0Pci, SCARD_PROTOCOL_T0},
        {"g_rgSCardT1Pci", api.T1Pci, SCARD_PROTOCOL_T1},
        {"g_rgSCardRawPci", api.RawPci, 0x10000},
    };
    for (const PciCase& c : pcis) {
        ASSERT_NE(c.pci, nullptr) << c.name;
        EXPECT_EQ(c.pci->dwProtocol, c.protocol) << c.name;
        EXPECT_EQ(c.pci->cbPciLength, 8u) << c.name;
    }
}

TEST(WinSCardDllTest, ListsTheVirtualReader) {
    const WinSCardApi& api = WinSCard();
    ASSERT_TRUE(api.Complete());
    SCARDCONTEXT context = 0;
    ASSERT_EQ(api.EstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context), SCARD_S_SUCCESS);

    struct Case {
        const char* name;
        SCARDCONTEXT context;
        bool buffer;
        DWORD length;
        LONG result;
    };
    const Case cases[] = {
        {"size query", context, false, 0, SCARD_S_SUCCESS},
        {"exact buffer", context, true, 19, SCARD_S_SUCCESS},
        {"roomy buffer", context, true, 64, SCARD_S_SUCCESS},
        {"one short", context, true, 18, SCARD_E_INSUFFICIENT_BUFFER},
        {"no context", 0, true, 64, SCARD_S_SUCCESS},
    };
    for (const Case& c : cases) {
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        DWORD length = c.length;
        EXPECT_EQ(api.ListReaders(c.context, nullptr, c.buffer ? buffer : nullptr, &length), c.result) << c.name;
        EXPECT_EQ(length, ReaderList.size()) << c.name;
        if (c.buffer && c.result == SCARD_S_SUCCESS) {
            EXPECT_EQ(std::string(buffer, length), ReaderList) << c.name;
        }
    }

    // The service's own memory, given back once.
    char* list = nullptr;
    DWORD length = SCARD_AUTOALLOCATE;
    ASSERT_EQ(api.ListReaders(context, nullptr, reinterpret_cast<LPSTR>(&list), &length), SCARD_S_SUCCESS);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::string(list, length), ReaderList);
    EXPECT_EQ(api.FreeMemory(context, list), SCARD_S_SUCCESS);
    EXPECT_EQ(api.FreeMemory(context, list), SCARD_E_INVALID_PARAMETER);

    EXPECT_EQ(api.ReleaseContext(context), SCARD_S_SUCCESS);
}

TEST(WinSCardDllTest, UnknownOrReleasedContextIsRefused) {
    const WinSCardApi& api = WinSCard();
    ASSERT_TRUE(api.Complete());
    SCARDCONTEXT released = 0;
    ASSERT_EQ(api.EstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &released), SCARD_S_SUCCESS);
    ASSERT_EQ(api.ReleaseContext(released), SCARD_S_SUCCESS);

    struct Call {
        const char* name;
        std::function<LONG(SCARDCONTEXT)> call;
    };
    const Call calls[] = {
        {"SCardListReadersA",
         [&](SCARDCONTEXT c) {
             DWORD length = 0;
             return api.ListReaders(c, nullptr, nullptr, &length);
         }},
        {"SCardGetStatusChangeA", [&](SCARDCONTEXT c) { return WatchReader(c, SCARD_STATE_UNAWARE, 0).Result; }},
        {"SCardConnectA",
         [&](SCARDCONTEXT c) {
             SCARDHANDLE card = 0;
             DWORD protocol = 0;
             return api.Connect(c, VirtualReader, SCARD_SHARE_SHARED, AnyProtocol, &card, &protocol);
         }},
        {"SCardCancel", [&](SCARDCONTEXT c) { return api.Cancel(c); }},
        {"SCardReleaseContext", [&](SCARDCONTEXT c) { return api.ReleaseContext(c); }},
    };
    for (const SCARDCONTEXT context : {released, SCARDCONTEXT{0x1234}})
        for (const Call& c : calls)
            EXPECT_EQ(c.call(context), SCARD_E_INVALID_HANDLE) << c.name << " with context " << context;

    SCARDCONTEXT context = 0;
    EXPECT_EQ(api.EstablishContext(7, nullptr, nullptr, &context), SCARD_E_INVALID_VALUE);
}

// A wait on a reader whose state does not change ends only by cancel or timeout; the cancel comes
// from another thread, as the program's own stop does.
TEST(WinSCardDllTest, CancelOrTimeoutEndsAWait) {
    const WinSCardApi& api = WinSCard();
    ASSERT_TRUE(api.Complete());
    struct Case {
        const char* name;
        DWORD timeout;
        bool cancel;
        LONG result;
    };
    // The cancelled wait has a timeout too, so that a cancel that does nothing fails instead of hanging.
    const Case cases[] = {
        {"cancelled", 20000, true, SCARD_E_CANCELLED},
        {"timed out", 300, false, SCARD_E_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCARDCONTEXT context = 0;
        ASSERT_EQ(api.EstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context), SCARD_S_SUCCESS);
        const ReaderSeen now = WatchReader(context, SCARD_STATE_UNAWARE, 0);
        ASSERT_EQ(now.Result, SCARD_S_SUCCESS) << c.name;
        const DWORD current = now.State & ~static_cast<DWORD>(SCARD_STATE_CHANGED);

        const auto start = Clock::now();
        {
            BackgroundCall wait([&] { return WatchReader(context, current, c.timeout).Result; });
            std::this_thread::sleep_for(300ms);
            if (c.cancel) {
                EXPECT_FALSE(wait.Done()) << c.name << ": the wait did not wait";
                EXPECT_EQ(api.Cancel(context), SCARD_S_SUCCESS) << c.name;
            }
            ASSERT_TRUE(wait.WaitDone(5s)) << c.name << ": the wait never ended";
            EXPECT_EQ(wait.Result(), c.result) << c.name;
        }
        EXPECT_GE(Clock::now() - start, 250ms) << c.name;
        EXPECT_EQ(api.ReleaseContext(context), SCARD_S_SUCCESS);
    }
}

TEST_F(VirtualCardTest, ArrivingCardEndsAWaitAndShowsItsAtr) {
    const WinSCardApi& api = WinSCard();
    const ReaderSeen empty = WatchReader(m_context, SCARD_STATE_UNAWARE, 0);
    ASSERT_EQ(empty.Result, SCARD_S_SUCCESS);
    EXPECT_EQ(empty.State & 0xFFFF, static_cast<DWORD>(SCARD_STATE_EMPTY | SCARD_STATE_CHANGED));
    EXPECT_TRUE(empty.Atr.empty());
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    EXPECT_EQ(Connect(SCARD_SHARE_SHARED, &card, &protocol), SCARD_W_REMOVED_CARD) << "Windows' answer for no card";

    // The plug-and-play entry carries the number of readers; told it, it stays quiet.
    SCARD_READERSTATEA states[2] = {};
    states[0].szReader = VirtualReader;
    states[0].dwCurrentState = empty.State & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
    states[1].szReader = PnPReader;
    ASSERT_EQ(api.GetStatusChange(m_context, 0, &states[1], 1), SCARD_S_SUCCESS);
    EXPECT_EQ(states[1].dwEventState, (DWORD{1} << 16) | SCARD_STATE_CHANGED);
    states[1].dwCurrentState = DWORD{1} << 16;

    StartCard("thai-t0", "--insert-after 0.5");
    const auto start = Clock::now();
    ASSERT_EQ(api.GetStatusChange(m_context, 10000, states, 2), SCARD_S_SUCCESS);
    EXPECT_GE(Clock::now() - start, 300ms) << "returned before the card went in";
    EXPECT_EQ(states[0].dwEventState & 0xFFFF, static_cast<DWORD>(SCARD_STATE_PRESENT | SCARD_STATE_CHANGED));
    EXPECT_EQ(HighWord(states[0].dwEventState), HighWord(empty.State) + 1) << "one insertion counted";
    EXPECT_EQ(Bytes(states[0].rgbAtr, states[0].rgbAtr + states[0].cbAtr), ThaiT0Atr);
    EXPECT_EQ(states[1].dwEventState, DWORD{1} << 16) << "the set of readers did not change";

    // Told the new state, the next wait has nothing to report.
    states[0].dwCurrentState = states[0].dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
    EXPECT_EQ(api.GetStatusChange(m_context, 100, states, 2), SCARD_E_TIMEOUT);
}

// Each kind of Thai ID card the virtual card plays, read as the program reads it.
TEST_F(VirtualCardTest, EachCardAnswersAsTheVirtualCardDoes) {
    const WinSCardApi& api = WinSCard();
    const Bytes cid = CardCid();
    const Bytes ok = {0x90, 0x00};
    struct Step {
        Bytes command;
        Bytes answer;
    };
    struct Case {
        const char* kind;
        Bytes atr;
        DWORD protocol;
        std::vector<Step> exchanges;
    };
    const Case cases[] = {
        {"thai-t0",
         ThaiT0Atr,
         SCARD_PROTOCOL_T0,
         {{SelectThaiId, {0x61, 0x0A}},
          {GetResponse(0x00, 0x0A), Concat(ThaiFci, ok)},
          {ReadCid, {0x61, 0x0D}},
          {GetResponse(0x00, 0x0D), Concat(cid, ok)}}},
        {"thai-older",
         ThaiOlderAtr,
         SCARD_PROTOCOL_T0,
         {{SelectThaiId, {0x61, 0x0A}},
          {GetResponse(0x00, 0x0A), {0x6A, 0x86}},
          {GetResponse(0x01, 0x0A), Concat(ThaiFci, ok)},
          {ReadCid, {0x61, 0x0D}},
          {GetResponse(0x01, 0x0D), Concat(cid, ok)}}},
        {"thai-direct",
         ThaiDirectAtr,
         SCARD_PROTOCOL_T1,
         {{SelectThaiId, {0x61, 0x0A}}, {GetResponse(0x00, 0x0A), Concat(ThaiFci, ok)}, {ReadCid, Concat(cid, ok)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const ReaderSeen seen = Insert(c.kind);
        ASSERT_EQ(seen.State & SCARD_STATE_PRESENT, static_cast<DWORD>(SCARD_STATE_PRESENT));
        EXPECT_EQ(seen.Atr, c.atr);

        SCARDHANDLE card = 0;
        DWORD protocol = 0;
        ASSERT_EQ(Connect(SCARD_SHARE_SHARED, &card, &protocol), SCARD_S_SUCCESS);
        EXPECT_EQ(protocol, c.protocol);

        char names[64] = {};
        DWORD namesLength = sizeof names;
        DWORD state = 0;
        DWORD statusProtocol = 0;
        BYTE atr[36] = {};
        DWORD atrLength = sizeof atr;
        ASSERT_EQ(api.Status(card, names, &namesLength, &state, &statusProtocol, atr, &atrLength), SCARD_S_SUCCESS);
        EXPECT_EQ(std::string(names, namesLength), ReaderList);
        EXPECT_EQ(state, static_cast<DWORD>(SCARD_SPECIFIC));
        EXPECT_EQ(statusProtocol, c.protocol);
        EXPECT_EQ(Bytes(atr, atr + atrLength), c.atr);

        for (const Step& e : c.exchanges) {
            Bytes answer;
            EXPECT_EQ(::Exchange(card, c.protocol, e.command, &answer), SCARD_S_SUCCESS) << Hex(e.command);
            EXPECT_EQ(Hex(answer), Hex(e.answer)) << Hex(e.command);
        }

        // The other protocol's header is refused; so is a buffer too small for the answer.
        const SCARD_IO_REQUEST* other = c.protocol == SCARD_PROTOCOL_T0 ? api.T1Pci : api.T0Pci;
        BYTE small[1];
        DWORD smallLength = sizeof small;
        EXPECT_EQ(api.Transmit(card, other, SelectThaiId.data(), static_cast<DWORD>(SelectThaiId.size()), nullptr,
                               small, &smallLength),
                  SCARD_E_PROTO_MISMATCH);
        const SCARD_IO_REQUEST* own = c.protocol == SCARD_PROTOCOL_T0 ? api.T0Pci : api.T1Pci;
        EXPECT_EQ(api.Transmit(card, own, SelectThaiId.data(), static_cast<DWORD>(SelectThaiId.size()), nullptr, small,
                               &smallLength),
                  SCARD_E_INSUFFICIENT_BUFFER);
        EXPECT_EQ(smallLength, 2u);

        EXPECT_EQ(api.Disconnect(card, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
        EXPECT_EQ(Remove().State & SCARD_STATE_EMPTY, static_cast<DWORD>(SCARD_STATE_EMPTY));
    }
}

TEST_F(VirtualCardTest, SecondConnectionFollowsTheSharingRules) {
    const WinSCardApi& api = WinSCard();
    ASSERT_EQ(Insert("thai-t0").State & SCARD_STATE_PRESENT, static_cast<DWORD>(SCARD_STATE_PRESENT));
    struct Case {
        DWORD first;
        DWORD firstShows; // in the reader's state
        DWORD second;
        LONG result;
    };
    const Case cases[] = {
        {SCARD_SHARE_SHARED, SCARD_STATE_INUSE, SCARD_SHARE_SHARED, SCARD_S_SUCCESS},
        {SCARD_SHARE_SHARED, SCARD_STATE_INUSE, SCARD_SHARE_EXCLUSIVE, SCARD_E_SHARING_VIOLATION},
        {SCARD_SHARE_EXCLUSIVE, SCARD_STATE_EXCLUSIVE, SCARD_SHARE_SHARED, SCARD_E_SHARING_VIOLATION},
        {SCARD_SHARE_EXCLUSIVE, SCARD_STATE_EXCLUSIVE, SCARD_SHARE_EXCLUSIVE, SCARD_E_SHARING_VIOLATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "share " << c.first << " then " << c.second);
        SCARDHANDLE first = 0, second = 0;
        DWORD protocol = 0;
        ASSERT_EQ(Connect(c.first, &first, &protocol), SCARD_S_SUCCESS);
        const DWORD state = WatchReader(m_context, SCARD_STATE_UNAWARE, 0).State;
        EXPECT_EQ(state & (SCARD_STATE_INUSE | SCARD_STATE_EXCLUSIVE), c.firstShows);
        EXPECT_EQ(Connect(c.second, &second, &protocol), c.result);
        if (c.result == SCARD_S_SUCCESS) {
            EXPECT_EQ(api.Disconnect(second, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
        }
        EXPECT_EQ(api.Disconnect(first, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
    }
    // With every connection gone, the card is nobody's.
    EXPECT_EQ(WatchReader(m_context, SCARD_STATE_UNAWARE, 0).State & 0xFFFF,
              static_cast<DWORD>(SCARD_STATE_PRESENT | SCARD_STATE_CHANGED));
}

// A connection that leaves resets or unpowers the card as it says: the virtual card forgets the
// selected application at a reset or power-up, and the other connection is told once.
TEST_F(VirtualCardTest, DispositionReachesTheCard) {
    const WinSCardApi& api = WinSCard();
    ASSERT_EQ(Insert("thai-t0").State & SCARD_STATE_PRESENT, static_cast<DWORD>(SCARD_STATE_PRESENT));
    struct Case {
        const char* name;
        DWORD disposition;
        LONG otherSees;
        Bytes readAnswer;
    };
    const Case cases[] = {
        {"leave", SCARD_LEAVE_CARD, SCARD_S_SUCCESS, {0x61, 0x0D}},
        {"reset", SCARD_RESET_CARD, SCARD_W_RESET_CARD, {0x69, 0x86}},
        {"unpower", SCARD_UNPOWER_CARD, SCARD_W_RESET_CARD, {0x69, 0x86}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCARDHANDLE leaving = 0, staying = 0;
        DWORD protocol = 0;
        ASSERT_EQ(Connect(SCARD_SHARE_SHARED, &leaving, &protocol), SCARD_S_SUCCESS);
        ASSERT_EQ(Connect(SCARD_SHARE_SHARED, &staying, &protocol), SCARD_S_SUCCESS);
        Bytes answer;
        ASSERT_EQ(::Exchange(leaving, protocol, SelectThaiId, &answer), SCARD_S_SUCCESS);
        ASSERT_EQ(Hex(answer), "610A");
        EXPECT_EQ(api.Disconnect(leaving, c.disposition), SCARD_S_SUCCESS);

        const LONG rc = ::Exchange(staying, protocol, ReadCid, &answer);
        EXPECT_EQ(rc, c.otherSees);
        if (rc == SCARD_W_RESET_CARD) {
            DWORD again = 0;
            ASSERT_EQ(api.Reconnect(staying, SCARD_SHARE_SHARED, AnyProtocol, SCARD_LEAVE_CARD, &again),
                      SCARD_S_SUCCESS);
            EXPECT_EQ(again, protocol);
            EXPECT_EQ(::Exchange(staying, protocol, ReadCid, &answer), SCARD_S_SUCCESS);
        }
        EXPECT_EQ(Hex(answer), Hex(c.readAnswer));
        EXPECT_EQ(api.Disconnect(staying, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
    }
}

TEST_F(VirtualCardTest, TransactionHoldsOffAnotherConnection) {
    const WinSCardApi& api = WinSCard();
    ASSERT_EQ(Insert("thai-t0").State & SCARD_STATE_PRESENT, static_cast<DWORD>(SCARD_STATE_PRESENT));
    SCARDHANDLE holder = 0, waiter = 0;
    DWORD protocol = 0;
    ASSERT_EQ(Connect(SCARD_SHARE_SHARED, &holder, &protocol), SCARD_S_SUCCESS);
    ASSERT_EQ(Connect(SCARD_SHARE_SHARED, &waiter, &protocol), SCARD_S_SUCCESS);
    EXPECT_EQ(api.EndTransaction(holder, SCARD_LEAVE_CARD), SCARD_E_NOT_TRANSACTED);

    ASSERT_EQ(api.BeginTransaction(holder), SCARD_S_SUCCESS);
    {
        BackgroundCall second([&] { return api.BeginTransaction(waiter); });
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(second.Done()) << "the second transaction did not wait for the first";
        Bytes answer;
        EXPECT_EQ(::Exchange(holder, protocol, SelectThaiId, &answer), SCARD_S_SUCCESS);
        EXPECT_EQ(api.EndTransaction(holder, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
        if (!second.WaitDone(5s))
            api.Disconnect(waiter, SCARD_LEAVE_CARD); // lets the thread end
        ASSERT_TRUE(second.Done()) << "the end of the first transaction did not let the second begin";
        EXPECT_EQ(second.Result(), SCARD_S_SUCCESS);
    }
    EXPECT_EQ(api.EndTransaction(waiter, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
    EXPECT_EQ(api.Disconnect(waiter, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
    EXPECT_EQ(api.Disconnect(holder, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
}

TEST_F(VirtualCardTest, CardTakenOutEndsTheConnection) {
    const WinSCardApi& api = WinSCard();
    struct Case {
        const char* name;
        const char* options;
        bool duringExchange;
    };
    const Case cases[] = {
        {"the card's process ends", "", false},
        // The card closes its connection instead of answering its second command.
        {"the card leaves during an exchange", "--pull-at-apdu 2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Insert("thai-t0", c.options).State & SCARD_STATE_PRESENT, static_cast<DWORD>(SCARD_STATE_PRESENT));
        SCARDHANDLE card = 0;
        DWORD protocol = 0;
        ASSERT_EQ(Connect(SCARD_SHARE_SHARED, &card, &protocol), SCARD_S_SUCCESS);
        const ReaderSeen before = WatchReader(m_context, SCARD_STATE_UNAWARE, 0);
        EXPECT_EQ(before.State & 0xFFFF,
                  static_cast<DWORD>(SCARD_STATE_PRESENT | SCARD_STATE_INUSE | SCARD_STATE_CHANGED));
        Bytes answer;
        ASSERT_EQ(::Exchange(card, protocol, SelectThaiId, &answer), SCARD_S_SUCCESS);

        if (c.duringExchange)
            EXPECT_EQ(::Exchange(card, protocol, GetResponse(0x00, 0x0A), &answer), SCARD_W_REMOVED_CARD);
        else
            VcardRemove();
        const ReaderSeen after = WatchReader(m_context, before.State & ~static_cast<DWORD>(SCARD_STATE_CHANGED), 10000);
        ASSERT_EQ(after.Result, SCARD_S_SUCCESS);
        EXPECT_EQ(after.State & 0xFFFF, static_cast<DWORD>(SCARD_STATE_EMPTY | SCARD_STATE_CHANGED));
        EXPECT_EQ(HighWord(after.State), HighWord(before.State) + 1) << "one removal counted";
        EXPECT_TRUE(after.Atr.empty());

        EXPECT_EQ(::Exchange(card, protocol, ReadCid, &answer), SCARD_W_REMOVED_CARD);
        DWORD state = 0;
        EXPECT_EQ(api.Status(card, nullptr, nullptr, &state, nullptr, nullptr, nullptr), SCARD_W_REMOVED_CARD);
        EXPECT_EQ(api.Disconnect(card, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
        EXPECT_EQ(Connect(SCARD_SHARE_SHARED, &card, &protocol), SCARD_W_REMOVED_CARD);
        Remove();
    }
}

TEST_F(VirtualCardTest, MuteCardIsSeenButCannotBeConnected) {
    const ReaderSeen seen = Insert("mute");
    EXPECT_EQ(seen.State & 0xFFFF, static_cast<DWORD>(SCARD_STATE_PRESENT | SCARD_STATE_MUTE | SCARD_STATE_CHANGED));
    EXPECT_TRUE(seen.Atr.empty());
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    EXPECT_EQ(Connect(SCARD_SHARE_SHARED, &card, &protocol), SCARD_W_UNRESPONSIVE_CARD);
}

} // namespace
