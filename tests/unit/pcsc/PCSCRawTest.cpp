#include "FakePCSCLite.h"
#include "PCSCRaw.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <reader.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const LONG Unsupported = static_cast<LONG>(SCARD_E_UNSUPPORTED_FEATURE_CODE);

struct CallCase {
    const char* name;
    std::function<LONG(const TPCSCRaw&)> call;
    FakeEntry entry;
};

// Every call the binding offers, each with plausible arguments.
const std::vector<CallCase>& Calls() {
    static const std::vector<CallCase> calls = {
        {"SCardCancel", [](const TPCSCRaw& raw) { return raw.SCardCancel(FakeContext); }, FakeEntry::Cancel},
        {"SCardConnect",
         [](const TPCSCRaw& raw) {
             SCARDHANDLE card = NO_CARD_HANDLE;
             DWORD protocol = 0;
             return raw.SCardConnect(FakeContext, "Synthetic Reader 00", SCARD_SHARE_SHARED,
                                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
         },
         FakeEntry::Connect},
        {"SCardControl",
         [](const TPCSCRaw& raw) {
             BYTE out[16] = {};
             DWORD returned = 0;
             return raw.SCardControl(FakeCard, SCARD_CTL_CODE(3400), nullptr, 0, out, sizeof out, &returned);
         },
         FakeEntry::Control},
        {"SCardDisconnect", [](const TPCSCRaw& raw) { return raw.SCardDisconnect(FakeCard, SCARD_UNPOWER_CARD); },
         FakeEntry::Disconnect},
        {"SCardEstablishContext",
         [](const TPCSCRaw& raw) {
             SCARDCONTEXT context = 0;
             return raw.SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
         },
         FakeEntry::EstablishContext},
        {"SCardGetAttrib",
         [](const TPCSCRaw& raw) {
             BYTE buffer[64] = {};
             DWORD length = sizeof buffer;
             return raw.SCardGetAttrib(FakeCard, SCARD_ATTR_VENDOR_NAME, buffer, &length);
         },
         FakeEntry::GetAttrib},
        {"SCardGetStatusChange",
         [](const TPCSCRaw& raw) {
             SCARD_READERSTATE state{};
             state.szReader = "Synthetic Reader 00";
             state.dwCurrentState = SCARD_STATE_UNAWARE;
             return raw.SCardGetStatusChange(FakeContext, 1, &state, 1);
         },
         FakeEntry::GetStatusChange},
        {"SCardListReaders",
         [](const TPCSCRaw& raw) {
             DWORD length = 0;
             return raw.SCardListReaders(FakeContext, nullptr, nullptr, &length);
         },
         FakeEntry::ListReaders},
        {"SCardReleaseContext", [](const TPCSCRaw& raw) { return raw.SCardReleaseContext(FakeContext); },
         FakeEntry::ReleaseContext},
        {"SCardTransmit",
         [](const TPCSCRaw& raw) {
             const BYTE command[] = {0x00, 0xA4, 0x04, 0x00};
             BYTE response[258] = {};
             DWORD length = sizeof response;
             const SCARD_IO_REQUEST t1{SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
             return raw.SCardTransmit(FakeCard, &t1, command, sizeof command, nullptr, response, &length);
         },
         FakeEntry::Transmit},
    };
    return calls;
}

// True while the process still has the library mapped; RTLD_NOLOAD never maps it itself.
bool IsMapped(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

TEST(PCSCRawTest, CompleteLibraryRoutesEveryCallToItsOwnEntry) {
    TPCSCRaw raw(FAKE_PCSC_COMPLETE);
    ASSERT_TRUE(raw.Load());
    EXPECT_TRUE(raw.Loaded());
    for (const CallCase& c : Calls())
        EXPECT_EQ(c.call(raw), FakeCode(c.entry)) << c.name;
}

TEST(PCSCRawTest, ArgumentsAndResultsPassThrough) {
    TPCSCRaw raw(FAKE_PCSC_COMPLETE);
    ASSERT_TRUE(raw.Load());

    SCARDCONTEXT context = 0;
    raw.SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    EXPECT_EQ(context, FakeContext);

    // The usual two-step list: ask for the size, then fetch and split.
    DWORD length = 0;
    raw.SCardListReaders(context, nullptr, nullptr, &length);
    ASSERT_EQ(length, sizeof FakeReaderList);
    std::vector<char> buffer(length);
    raw.SCardListReaders(context, nullptr, buffer.data(), &length);
    std::vector<std::string> names;
    EXPECT_TRUE(MultiStringToList(buffer.data(), length, &names));
    EXPECT_EQ(names, (std::vector<std::string>{"Synthetic Reader 00", "Synthetic Reader 01"}));
}

TEST(PCSCRawTest, MissingRequiredEntryLeavesBindingUnloadedAndReleasesLibrary) {
    TPCSCRaw raw(FAKE_PCSC_NO_STATUS);
    EXPECT_FALSE(raw.Load());
    EXPECT_FALSE(raw.Loaded());
    EXPECT_FALSE(IsMapped(FAKE_PCSC_NO_STATUS));
    for (const CallCase& c : Calls())
        EXPECT_EQ(c.call(raw), Unsupported) << c.name;
    EXPECT_FALSE(raw.Unload());
}

TEST(PCSCRawTest, MissingStatusChangeStillLoadsButThatCallIsUnsupported) {
    TPCSCRaw raw(FAKE_PCSC_NO_GET_STATUS_CHANGE);
    ASSERT_TRUE(raw.Load());
    for (const CallCase& c : Calls()) {
        const LONG expected = c.entry == FakeEntry::GetStatusChange ? Unsupported : FakeCode(c.entry);
        EXPECT_EQ(c.call(raw), expected) << c.name;
    }
}

TEST(PCSCRawTest, AbsentLibraryAnswersUnsupportedEverywhere) {
    TPCSCRaw raw("/nonexistent/libpcsclite.so.1");
    EXPECT_FALSE(raw.Load());
    EXPECT_FALSE(raw.Loaded());
    for (const CallCase& c : Calls())
        EXPECT_EQ(c.call(raw), Unsupported) << c.name;
}

TEST(PCSCRawTest, CallsBeforeLoadAreUnsupported) {
    TPCSCRaw raw(FAKE_PCSC_COMPLETE);
    for (const CallCase& c : Calls())
        EXPECT_EQ(c.call(raw), Unsupported) << c.name;
}

TEST(PCSCRawTest, UnloadReleasesLibraryOnceAndCallsStopReachingIt) {
    TPCSCRaw raw(FAKE_PCSC_COMPLETE);
    EXPECT_FALSE(raw.Unload()) << "never loaded";

    ASSERT_TRUE(raw.Load());
    ASSERT_TRUE(raw.Load()) << "a second Load must not take a second reference";
    EXPECT_TRUE(IsMapped(FAKE_PCSC_COMPLETE));

    EXPECT_TRUE(raw.Unload());
    EXPECT_FALSE(raw.Loaded());
    EXPECT_FALSE(IsMapped(FAKE_PCSC_COMPLETE));
    for (const CallCase& c : Calls())
        EXPECT_EQ(c.call(raw), Unsupported) << c.name;
    EXPECT_FALSE(raw.Unload());
}

TEST(PCSCRawTest, DestructorReleasesLoadedLibrary) {
    {
        TPCSCRaw raw(FAKE_PCSC_COMPLETE);
        ASSERT_TRUE(raw.Load());
        ASSERT_TRUE(IsMapped(FAKE_PCSC_COMPLETE));
    }
    EXPECT_FALSE(IsMapped(FAKE_PCSC_COMPLETE));
}

// The real client library must offer every required name under its plain form.
TEST(PCSCRawTest, SystemPcscLiteLoadsByDefault) {
    TPCSCRaw raw;
    EXPECT_TRUE(raw.Load());
}

// pcsc-lite exports headers too, but the program sends its own, loaded or not; a protocol
// without one gets none.
TEST(PCSCRawTest, ProtocolPciIsTheProgramsOwnHeader) {
    TPCSCRaw raw;
    ASSERT_TRUE(raw.Load());
    void* library = dlopen("libpcsclite.so.1", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    struct Case {
        DWORD protocol;
        const char* exported;
    };
    const Case cases[] = {
        {SCARD_PROTOCOL_T0, "g_rgSCardT0Pci"},
        {SCARD_PROTOCOL_T1, "g_rgSCardT1Pci"},
        {SCARD_PROTOCOL_RAW, "g_rgSCardRawPci"},
    };
    for (const Case& c : cases) {
        const SCARD_IO_REQUEST* pci = raw.ProtocolPci(c.protocol);
        ASSERT_NE(pci, nullptr) << c.exported;
        EXPECT_EQ(pci->dwProtocol, c.protocol) << c.exported;
        EXPECT_EQ(pci->cbPciLength, sizeof(SCARD_IO_REQUEST)) << c.exported;
        EXPECT_NE(static_cast<const void*>(pci), dlsym(library, c.exported)) << c.exported;
    }
    EXPECT_EQ(raw.ProtocolPci(SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1), nullptr);
    dlclose(library);
}

TEST(PCSCRawTest, CtlCodeFollowsWindowsRule) {
    struct Case {
        std::uint32_t deviceType, function, method, access, expected;
    };
    const Case cases[] = {
        {49, 2049, 0, 0, 0x00312004},
        {0, 0, 0, 0, 0},
        {0, 0, 3, 0, 3},
        {0, 1, 0, 0, 0x4},
        {0, 0, 0, 3, 0xC000},
        {0x22, 0x800, 2, 1, 0x00226002},
        {49, 3400, 0, 0, 0x00313520},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CtlCode(c.deviceType, c.function, c.method, c.access), c.expected)
            << c.deviceType << "/" << c.function << "/" << c.method << "/" << c.access;

    EXPECT_EQ(SCardCtlCode(2049), 0x00312004u);
    EXPECT_EQ(SCardCtlCode(3400), 0x00313520u);
    EXPECT_EQ(SCardCtlCode(0), 0x00310000u);
}

TEST(PCSCRawTest, MultiStringToListTable) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        Names names;
    };
    const Case cases[] = {
        {"two names", std::string("A\0BC\0\0", 6), true, {"A", "BC"}},
        {"one name", std::string("Synthetic Reader 00\0\0", 21), true, {"Synthetic Reader 00"}},
        {"empty list", std::string("\0\0", 2), true, {}},
        {"single NUL", std::string("\0", 1), true, {}},
        {"single non-NUL", std::string("A", 1), false, {}},
        {"last byte not NUL", std::string("A\0B", 3), false, {}},
        {"only one final NUL", std::string("A\0BC\0", 5), false, {}},
        {"empty names skipped", std::string("\0A\0\0B\0\0", 7), true, {"A", "B"}},
        {"blanks kept", std::string(" A \0\0", 5), true, {" A "}},
    };
    for (const Case& c : cases) {
        Names names = {"stale"};
        EXPECT_EQ(MultiStringToList(c.bytes.data(), c.bytes.size(), &names), c.ok) << c.name;
        EXPECT_EQ(names, c.names) << c.name;
    }
}

TEST(PCSCRawTest, MultiStringToListWithoutBufferOrList) {
    std::vector<std::string> names = {"stale"};
    EXPECT_TRUE(MultiStringToList(nullptr, 10, &names));
    EXPECT_TRUE(names.empty());

    names = {"stale"};
    EXPECT_TRUE(MultiStringToList("A\0\0", 0, &names));
    EXPECT_TRUE(names.empty());

    EXPECT_FALSE(MultiStringToList("A\0\0", 3, nullptr));
}

} // namespace
