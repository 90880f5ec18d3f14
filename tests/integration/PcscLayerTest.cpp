// The PC/SC layer (binding, reader objects, monitor thread, event queue) against a
// private pcscd with the vpcd driver and our virtual card.
#include <EventLoopWait.h>

#include <CardImage.h>
#include <PcscdProcess.h>
#include <VirtualCard.h>

#include <HexText.h>
#include <PCSC.h>
#include <ReaderMonitor.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

const std::string Reader0 = "Virtual PCD 00 00";
const std::string Reader1 = "Virtual PCD 00 01";

struct Recorded {
    std::vector<std::string> lines;
    void Add(const std::string& line) { lines.push_back(line); }
    bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

class PcscLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Outside the private namespace the test fails rather than skips: a skip would count as passed.
        ASSERT_EQ(PcscdProcess::WhyNotPrivate(), "");
    }

    // A started manager whose events are recorded as text lines.
    std::unique_ptr<TPCSC> StartManager() {
        auto pcsc = std::make_unique<TPCSC>();
        pcsc->OnReaderFound = [this](TPCSC&, const std::string& n) { events.Add("found " + n); };
        pcsc->OnReaderRemoved = [this](TPCSC&, const std::string& n) { events.Add("removed " + n); };
        pcsc->OnCardInserted = [this](TPCSC&, const std::string& n, const std::vector<std::uint8_t>& atr) {
            events.Add("insert " + n + " " + BytesToHex(atr));
        };
        pcsc->OnCardRemoved = [this](TPCSC&, const std::string& n) { events.Add("remove " + n); };
        pcsc->OnCardError = [this](TPCSC&, const std::string& n) { events.Add("error " + n); };
        if (pcsc->Valid)
            pcsc->Start();
        return pcsc;
    }

    bool WaitFor(TPCSC& pcsc, const std::string& line, std::chrono::milliseconds timeout = 5s) {
        return WaitUntil([&] { return events.Has(line); }, timeout, [&] { pcsc.ProcessEvents(); });
    }

    Recorded events;
};

std::vector<std::uint8_t> Bytes(const std::string& hex) {
    return HexToBytes(hex);
}

// The driver polls for the card every 0.4 s: wait until the service itself reports it.
// Only while no manager runs: libpcsclite keeps one status buffer for all threads.
bool ServiceSeesCard(const std::string& reader, std::chrono::milliseconds timeout = 3s) {
    TPCSCRaw raw;
    SCARDCONTEXT context = 0;
    if (!raw.Load() || raw.SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    SCARD_READERSTATE state{};
    state.szReader = reader.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool present = false;
    while (!present && std::chrono::steady_clock::now() < deadline) {
        if (raw.SCardGetStatusChange(context, 100, &state, 1) == SCARD_S_SUCCESS)
            present = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
        state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    }
    raw.SCardReleaseContext(context);
    return present;
}

// Selects the ID application, as every read does after connecting.
void SelectIdApplication(TPCSCReader& reader) {
    std::vector<std::uint8_t> data;
    std::uint16_t sw = 0;
    ASSERT_EQ(reader.Transmit(Bytes("00A4040008A000000054480001"), data, sw), SCARD_S_SUCCESS);
    EXPECT_EQ(sw >> 8, 0x61);
}

} // namespace

TEST_F(PcscLayerTest, NoServiceLeavesManagerInvalid) {
    TPCSC pcsc;
    EXPECT_FALSE(pcsc.Valid);
    EXPECT_EQ(static_cast<std::uint32_t>(pcsc.EstablishContext()), 0x8010001Du);
}

TEST_F(PcscLayerTest, ReadersAndCardPresentAtStartAreReportedInOrder) {
    PcscdProcess pcscd;
    pcscd.Start();
    VirtualCard card(CardKind::ThaiT0, BuildCardImage(DemoPerson()));
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(ServiceSeesCard(Reader0));

    auto pcsc = StartManager();
    ASSERT_TRUE(pcsc->Valid);
    const std::string insert = "insert " + Reader0 + " " + BytesToHex(card.Atr());
    ASSERT_TRUE(WaitFor(*pcsc, insert)) << ::testing::PrintToString(events.lines);
    ASSERT_GE(events.lines.size(), 3u);
    EXPECT_EQ(events.lines[0], "found " + Reader0);
    EXPECT_EQ(events.lines[1], "found " + Reader1);
    EXPECT_EQ(events.lines[2], insert);
    EXPECT_EQ(pcsc->FindReader(Reader0)->State, TReaderState::rsAvailable);
    EXPECT_EQ(pcsc->FindReader(Reader1)->State, TReaderState::rsNoCard);
}

TEST_F(PcscLayerTest, ConnectTransmitDisconnectOnBothCardKinds) {
    PcscdProcess pcscd;
    pcscd.Start();
    const auto image = BuildCardImage(DemoPerson());
    for (CardKind kind : {CardKind::ThaiT0, CardKind::ThaiDirect}) {
        SCOPED_TRACE(CardKindName(kind));
        events.lines.clear();
        VirtualCard card(kind, image);
        auto pcsc = StartManager();
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitFor(*pcsc, "insert " + Reader0 + " " + BytesToHex(card.Atr())));
        TPCSCReader& reader = *pcsc->FindReader(Reader0);

        ASSERT_EQ(reader.Connect(SCARD_SHARE_SHARED), SCARD_S_SUCCESS);
        EXPECT_EQ(reader.Protocol, kind == CardKind::ThaiT0 ? TCardProtocol::cpT0 : TCardProtocol::cpT1);
        const SCARDHANDLE handle = reader.CardHandle;
        EXPECT_EQ(reader.Connect(SCARD_SHARE_SHARED), SCARD_S_SUCCESS) << "a second connect keeps the first";
        EXPECT_EQ(reader.CardHandle, handle);
        SelectIdApplication(reader);

        std::vector<std::uint8_t> data;
        std::uint16_t sw = 0;
        ASSERT_EQ(reader.Transmit(Bytes("80B0000402000D"), data, sw), SCARD_S_SUCCESS);
        if (kind == CardKind::ThaiT0) {
            EXPECT_TRUE(data.empty());
            EXPECT_EQ(sw, 0x610D);
            ASSERT_EQ(reader.Transmit(Bytes("00C000000D"), data, sw), SCARD_S_SUCCESS);
        }
        EXPECT_EQ(sw, 0x9000);
        EXPECT_EQ(data, std::vector<std::uint8_t>(image.begin() + 4, image.begin() + 17));

        // Our own shared connection shows as "in use": no event, state Shared.
        ASSERT_TRUE(
            WaitUntil([&] { return reader.State == TReaderState::rsShared; }, 2s, [&] { pcsc->ProcessEvents(); }));
        EXPECT_EQ(reader.Disconnect(SCARD_UNPOWER_CARD), SCARD_S_SUCCESS);
        EXPECT_FALSE(reader.Connected());
        EXPECT_EQ(reader.Disconnect(SCARD_UNPOWER_CARD), SCARD_S_SUCCESS) << "disconnecting twice is harmless";
        EXPECT_EQ(static_cast<std::uint32_t>(reader.Transmit(Bytes("80B0000402000D"), data, sw)), 0x80100004u);
        EXPECT_TRUE(data.empty());
        EXPECT_EQ(sw, 0);
    }
}

TEST_F(PcscLayerTest, CardPulledMidTransmitIsAFailureAndRemovalFollows) {
    PcscdProcess pcscd;
    pcscd.Start();
    VirtualCard card(CardKind::ThaiT0, BuildCardImage(DemoPerson()));
    auto pcsc = StartManager();
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitFor(*pcsc, "insert " + Reader0 + " " + BytesToHex(card.Atr())));
    TPCSCReader& reader = *pcsc->FindReader(Reader0);
    ASSERT_EQ(reader.Connect(SCARD_SHARE_SHARED), SCARD_S_SUCCESS);
    SelectIdApplication(reader);
    events.lines.clear();

    card.PullAtApdu(1);
    std::vector<std::uint8_t> data{1, 2, 3};
    std::uint16_t sw = 0x1234;
    const LONG rc = reader.Transmit(Bytes("80B0000402000D"), data, sw);
    EXPECT_NE(rc, SCARD_S_SUCCESS);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(sw, 0);

    ASSERT_TRUE(WaitFor(*pcsc, "remove " + Reader0));
    EXPECT_EQ(reader.State, TReaderState::rsNoCard);
    EXPECT_FALSE(reader.Connected()) << "the stale connection is closed on removal";
}

TEST_F(PcscLayerTest, MuteCardIsABadCard) {
    PcscdProcess pcscd;
    pcscd.Start();
    VirtualCard card(CardKind::Mute, {});
    auto pcsc = StartManager();
    ASSERT_TRUE(WaitFor(*pcsc, "found " + Reader0));
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitFor(*pcsc, "error " + Reader0));
    TPCSCReader& reader = *pcsc->FindReader(Reader0);
    EXPECT_EQ(reader.State, TReaderState::rsBadCard);
    EXPECT_EQ(static_cast<std::uint32_t>(reader.Connect(SCARD_SHARE_SHARED)), 0x80100067u);
    EXPECT_FALSE(reader.Connected());
}

TEST_F(PcscLayerTest, ReinsertedCardIsReportedAgainWithTheSameAtr) {
    PcscdProcess pcscd;
    pcscd.Start();
    VirtualCard card(CardKind::ThaiDirect, BuildCardImage(DemoPerson()));
    auto pcsc = StartManager();
    ASSERT_TRUE(WaitFor(*pcsc, "remove " + Reader0)) << "an empty reader is reported as such first";
    const std::string insert = "insert " + Reader0 + " " + BytesToHex(card.Atr());
    for (int round = 0; round < 2; ++round) {
        events.lines.clear();
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitFor(*pcsc, insert)) << "round " << round << ::testing::PrintToString(events.lines);
        card.Remove();
        // The driver looks for the card every 0.4 s: wait until the removal is seen, or a
        // quick reinsertion would never have been out as far as the service knows.
        ASSERT_TRUE(WaitFor(*pcsc, "remove " + Reader0)) << "round " << round;
    }
}

// The service going away and coming back must not leave the program deaf: the monitor
// and the readers take new contexts, readers reappear and the next card reads.
TEST_F(PcscLayerTest, ServiceRestartBringsReadersBack) {
    PcscdProcess pcscd(PcscdProcess::Readers::None);
    pcscd.Start();
    auto pcsc = StartManager();
    ASSERT_TRUE(pcsc->Valid);
    RunFor(300ms, [&] { pcsc->ProcessEvents(); });
    EXPECT_TRUE(pcsc->Readers.empty());

    // Readers from the service's own list only change across a restart.
    pcscd.Restart(PcscdProcess::Readers::Vpcd);
    ASSERT_TRUE(WaitFor(*pcsc, "found " + Reader0, 8s)) << ::testing::PrintToString(events.lines);

    VirtualCard card(CardKind::ThaiT0, BuildCardImage(DemoPerson()));
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitFor(*pcsc, "insert " + Reader0 + " " + BytesToHex(card.Atr())));

    // With the card in, the service goes away: the readers go with it...
    events.lines.clear();
    pcscd.Stop();
    ASSERT_TRUE(WaitFor(*pcsc, "removed " + Reader0, 5s)) << ::testing::PrintToString(events.lines);
    EXPECT_TRUE(pcsc->Readers.empty());
    // ...and come back with it, card included, without a new manager.
    pcscd.Start();
    ASSERT_TRUE(WaitFor(*pcsc, "found " + Reader0, 8s)) << ::testing::PrintToString(events.lines);
    ASSERT_TRUE(WaitFor(*pcsc, "insert " + Reader0 + " " + BytesToHex(card.Atr()), 8s))
        << ::testing::PrintToString(events.lines);

    // A restart quicker than one monitor pass may keep the reader objects: their dead
    // contexts are replaced and the card is reported afresh.
    events.lines.clear();
    pcscd.Restart();
    ASSERT_TRUE(WaitFor(*pcsc, "insert " + Reader0 + " " + BytesToHex(card.Atr()), 8s))
        << ::testing::PrintToString(events.lines);
    TPCSCReader& reader = *pcsc->FindReader(Reader0);
    ASSERT_EQ(reader.Connect(SCARD_SHARE_SHARED), SCARD_S_SUCCESS);
    std::vector<std::uint8_t> data;
    std::uint16_t sw = 0;
    ASSERT_EQ(reader.Transmit(Bytes("00A4040008A000000054480001"), data, sw), SCARD_S_SUCCESS);
    EXPECT_EQ(sw >> 8, 0x61);
}

TEST_F(PcscLayerTest, StoppingTheManagerWhileTheMonitorRuns) {
    PcscdProcess pcscd;
    pcscd.Start();
    for (int i = 0; i < 5; ++i) {
        auto pcsc = StartManager();
        RunFor(std::chrono::milliseconds(30 * i), [&] { pcsc->ProcessEvents(); });
        const auto begin = std::chrono::steady_clock::now();
        pcsc.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s) << "destruction must not hang";
    }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
