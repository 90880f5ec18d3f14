// The program's PC/SC binding on Windows (src/pcsc without Qt): it finds winscard.dll's entries
// under their Windows names, sends the DLL's own protocol headers, reads the reader's state through
// Windows' reader-state layout, and follows the card as on Linux.
#include "PCSCRaw.h"
#include "PCSCReader.h"
#include "ResultTexts.h"
#include "VirtualCardTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(BindingOnWindowsTest, LoadsWinscardUnderItsWindowsNames) {
    TPCSCRaw raw;
    ASSERT_TRUE(raw.Load()) << "the required entries (SCardConnectA, SCardListReadersA, SCardStatusA, ...)";
    ASSERT_TRUE(WinSCard().Complete());

    struct Case {
        DWORD protocol;
        const char* exported;
    };
    const Case cases[] = {
        {SCARD_PROTOCOL_T0, "g_rgSCardT0Pci"},
        {SCARD_PROTOCOL_T1, "g_rgSCardT1Pci"},
        {SCARD_PROTOCOL_RAW, "g_rgSCardRawPci"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<const void*>(raw.ProtocolPci(c.protocol)),
                  reinterpret_cast<void*>(GetProcAddress(WinSCard().Module, c.exported)))
            << c.exported;
    EXPECT_EQ(raw.ProtocolPci(SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1), nullptr);

    SCARDCONTEXT context = 0;
    ASSERT_EQ(raw.SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context), SCARD_S_SUCCESS);
    DWORD length = 0;
    ASSERT_EQ(raw.SCardListReaders(context, nullptr, nullptr, &length), SCARD_S_SUCCESS);
    std::vector<char> buffer(length);
    ASSERT_EQ(raw.SCardListReaders(context, nullptr, buffer.data(), &length), SCARD_S_SUCCESS);
    std::vector<std::string> names;
    EXPECT_TRUE(MultiStringToList(buffer.data(), length, &names));
    EXPECT_EQ(names, std::vector<std::string>{VirtualReader});
    EXPECT_EQ(raw.SCardReleaseContext(context), SCARD_S_SUCCESS);

    EXPECT_TRUE(raw.Unload());
}

// Windows' service reports system error codes of its own; their texts come from the system.
TEST(BindingOnWindowsTest, SystemErrorTextsAreWindowsOwn) {
    for (const std::uint32_t code : {ERROR_INVALID_HANDLE_CODE, ERROR_BROKEN_PIPE_CODE}) {
        const std::string text = ErrorText(code);
        EXPECT_NE(text, "Unknown.") << code;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code << ": " << text;
        EXPECT_EQ(text.back(), '.') << code << ": " << text;
    }
    // A number Windows has no message for.
    EXPECT_EQ(SystemErrorText(0x3FFFFFF0u), "Unknown.");
}

// Polls as the program's monitor does, until the reader reaches `wanted` or time runs out.
bool PollUntil(TPCSCReader& reader, TReaderState wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        reader.UpdateState();
        if (reader.State == wanted)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
}

TEST_F(VirtualCardTest, BindingReaderFollowsTheCard) {
    TPCSCRaw raw;
    ASSERT_TRUE(raw.Load());
    TPCSCReader reader(VirtualReader, raw);
    int changes = 0;
    reader.OnStateChange = [&](TPCSCReader&) { ++changes; };

    reader.UpdateState();
    EXPECT_EQ(reader.State, TReaderState::rsNoCard);
    reader.ReadInfo();
    EXPECT_EQ(reader.FriendlyName, VirtualReader);
    EXPECT_EQ(reader.VendorName, "VELUNAR test service");
    EXPECT_FALSE(reader.Connected()) << "ReadInfo lets its direct connection go";

    StartCard("thai-t0");
    ASSERT_TRUE(PollUntil(reader, TReaderState::rsAvailable)) << ReaderStateText(reader.State);
    EXPECT_EQ(reader.ATR, ThaiT0Atr);

    ASSERT_EQ(reader.Connect(SCARD_SHARE_SHARED), SCARD_S_SUCCESS);
    EXPECT_EQ(reader.Protocol, TCardProtocol::cpT0);
    std::vector<std::uint8_t> response;
    std::uint16_t statusWord = 0;
    ASSERT_EQ(reader.Transmit({0x00, 0xA4, 0x04, 0x00, 0x08, 0xA0, 0x00, 0x00, 0x00, 0x54, 0x48, 0x00, 0x01}, response,
                              statusWord),
              SCARD_S_SUCCESS);
    EXPECT_EQ(statusWord, 0x610A);
    EXPECT_TRUE(response.empty());
    ASSERT_EQ(reader.Transmit({0x00, 0xC0, 0x00, 0x00, 0x0A}, response, statusWord), SCARD_S_SUCCESS);
    EXPECT_EQ(statusWord, 0x9000);
    EXPECT_EQ(Hex(response), "6F088406A00000005448");

    // Our own connection shows as a shared card; the ATR seen before stays.
    reader.UpdateState();
    EXPECT_EQ(reader.State, TReaderState::rsShared);
    EXPECT_EQ(reader.ATR, ThaiT0Atr);

    Remove();
    EXPECT_EQ(reader.Transmit({0x80, 0xB0, 0x00, 0x04, 0x02, 0x00, 0x0D}, response, statusWord), SCARD_W_REMOVED_CARD);
    ASSERT_TRUE(PollUntil(reader, TReaderState::rsNoCard));
    EXPECT_FALSE(reader.Connected()) << "the card's connection ends with the card";
    EXPECT_TRUE(reader.ATR.empty());
    EXPECT_EQ(changes, 3) << "no card, card, no card";
}

} // namespace
