// The test stack itself against the real pcscd + vpcd: what the program will see from each virtual card.
// Runs inside pcsc-ns (velunar_add_pcsc_test), with a pcscd of its own.
#include "CardImage.h"
#include "PcscdProcess.h"
#include "VirtualCard.h"

#include <winscard.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* FirstReader = "Virtual PCD 00 00";
constexpr const char* SecondReader = "Virtual PCD 00 01";
constexpr auto StateTimeout = milliseconds(3000);

const char* const SelectThai = "00A4040008A000000054480001";
const char* const SelectVisa = "00A4040007A0000000031010";
const char* const SelectMaster = "00A4040007A0000000041010";

Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string ToHex(const Bytes& bytes) {
    std::string hex;
    char pair[3];
    for (auto b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        hex += pair;
    }
    return hex;
}

std::string Code(LONG rv) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(rv));
    return std::string(text) + " (" + pcsc_stringify_error(rv) + ")";
}

// READ BINARY in the ID application's form: 80 B0 offset, Lc 02, data 00 length.
std::string ReadBinary(std::size_t offset, std::size_t length) {
    char text[32];
    std::snprintf(text, sizeof text, "80B0%04zX0200%02zX", offset, length);
    return text;
}

// GET RESPONSE with P2 00, or with P2 01 as the older generation wants it.
std::string GetResponse(std::size_t length, int p2 = 0) {
    char text[16];
    std::snprintf(text, sizeof text, "00C000%02X%02zX", p2, length);
    return text;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct ReaderState {
    LONG rv = SCARD_S_SUCCESS;
    DWORD state = 0;
    Bytes atr;
};

// Polls the reader with SCardGetStatusChange until its state satisfies done, an error, or the timeout.
ReaderState WaitForState(SCARDCONTEXT context, const char* reader, const std::function<bool(DWORD)>& done,
                         milliseconds timeout = StateTimeout) {
    SCARD_READERSTATE rs{};
    rs.szReader = reader;
    rs.dwCurrentState = SCARD_STATE_UNAWARE;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::max<long>(0, std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count());
        const LONG rv = SCardGetStatusChange(context, static_cast<DWORD>(left), &rs, 1);
        if (rv == SCARD_S_SUCCESS) {
            if (done(rs.dwEventState)) {
                return {rv, rs.dwEventState, Bytes(rs.rgbAtr, rs.rgbAtr + rs.cbAtr)};
            }
            rs.dwCurrentState = rs.dwEventState & ~SCARD_STATE_CHANGED;
        } else if (rv != SCARD_E_TIMEOUT) {
            return {rv, rs.dwEventState, {}};
        }
        if (Clock::now() >= deadline) {
            return {SCARD_E_TIMEOUT, rs.dwEventState, {}};
        }
    }
}

bool IsPresent(DWORD state) {
    return (state & SCARD_STATE_PRESENT) != 0 && (state & SCARD_STATE_MUTE) == 0;
}
bool IsEmpty(DWORD state) {
    return (state & SCARD_STATE_EMPTY) != 0;
}
bool IsMute(DWORD state) {
    return (state & SCARD_STATE_PRESENT) != 0 && (state & SCARD_STATE_MUTE) != 0;
}

struct Exchange {
    LONG rv = SCARD_S_SUCCESS;
    Bytes response;
    std::string Sw() const { return response.size() >= 2 ? ToHex(Bytes(response.end() - 2, response.end())) : ""; }
    Bytes Data() const { return response.size() >= 2 ? Bytes(response.begin(), response.end() - 2) : Bytes{}; }
};

Exchange Transmit(SCARDHANDLE card, DWORD protocol, const std::string& commandHex) {
    const Bytes command = FromHex(commandHex);
    Exchange exchange;
    BYTE buffer[300];
    DWORD length = sizeof buffer;
    exchange.rv = SCardTransmit(card, protocol == SCARD_PROTOCOL_T1 ? SCARD_PCI_T1 : SCARD_PCI_T0, command.data(),
                                static_cast<DWORD>(command.size()), nullptr, buffer, &length);
    if (exchange.rv == SCARD_S_SUCCESS) {
        exchange.response.assign(buffer, buffer + length);
    }
    return exchange;
}

std::vector<std::string> ListReaders(SCARDCONTEXT context, LONG* rv) {
    char buffer[1024];
    DWORD length = sizeof buffer;
    *rv = SCardListReaders(context, nullptr, buffer, &length);
    std::vector<std::string> readers;
    if (*rv == SCARD_S_SUCCESS) {
        for (const char* name = buffer; *name != '\0'; name += std::strlen(name) + 1) {
            readers.emplace_back(name);
        }
    }
    return readers;
}

class PcscStack : public ::testing::Test {
protected:
    void SetUp() override {
        m_pcscd.Start();
        const LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_context);
        ASSERT_EQ(rv, SCARD_S_SUCCESS) << Code(rv);
    }
    void TearDown() override {
        for (auto card : m_cards) {
            SCardDisconnect(card, SCARD_LEAVE_CARD);
        }
        SCardReleaseContext(m_context);
        if (HasFailure()) {
            std::printf("pcscd output:\n%s\n", m_pcscd.Log().c_str());
        }
    }

    // Puts the card in and waits until pcscd reports it present (or mute).
    ReaderState InsertAndWait(VirtualCard& card, const std::function<bool(DWORD)>& done = IsPresent) {
        EXPECT_TRUE(card.Insert()) << "vpcd did not take the card";
        return WaitForState(m_context, FirstReader, done);
    }

    // A shared connection to the card in the first reader; the handle is released at TearDown.
    SCARDHANDLE Connect(DWORD* protocol, LONG* rv = nullptr) {
        SCARDHANDLE card = 0;
        const LONG result = SCardConnect(m_context, FirstReader, SCARD_SHARE_SHARED,
                                         SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, protocol);
        if (rv != nullptr) {
            *rv = result;
        } else {
            EXPECT_EQ(result, SCARD_S_SUCCESS) << Code(result);
        }
        if (result == SCARD_S_SUCCESS) {
            m_cards.push_back(card);
        }
        return card;
    }

    PcscdProcess m_pcscd{PcscdProcess::Readers::Vpcd};
    SCARDCONTEXT m_context = 0;
    std::vector<SCARDHANDLE> m_cards;
    const Bytes m_image = BuildCardImage(DemoPerson());
};

// --- Insertion, removal, ATR and protocol for every kind that powers up ---

struct KindCase {
    CardKind kind;
    DWORD protocol;
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << CardKindName(c.kind);
}

class CardPresence : public PcscStack, public ::testing::WithParamInterface<KindCase> {};

TEST_P(CardPresence, InsertedIsPresentWithItsAtrAndProtocolRemovedIsEmpty) {
    VirtualCard card(GetParam().kind, m_image);
    ReaderState before = WaitForState(m_context, FirstReader, IsEmpty);
    ASSERT_EQ(before.rv, SCARD_S_SUCCESS) << "reader not empty before insertion: " << Code(before.rv);

    std::vector<double> insertToPresent;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        const ReaderState present = InsertAndWait(card);
        insertToPresent.push_back(Ms(Clock::now() - start));
        ASSERT_EQ(present.rv, SCARD_S_SUCCESS) << "round " << round << ": " << Code(present.rv);
        EXPECT_EQ(ToHex(present.atr), ToHex(card.Atr()));

        DWORD protocol = 0;
        const SCARDHANDLE handle = Connect(&protocol);
        EXPECT_EQ(protocol, GetParam().protocol);
        EXPECT_EQ(SCardDisconnect(handle, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
        m_cards.clear();

        card.Remove();
        const ReaderState empty = WaitForState(m_context, FirstReader, IsEmpty);
        ASSERT_EQ(empty.rv, SCARD_S_SUCCESS) << "round " << round << ": " << Code(empty.rv);
    }
    const auto [lo, hi] = std::minmax_element(insertToPresent.begin(), insertToPresent.end());
    std::printf("[measure] %s: Insert() to PRESENT %.1f..%.1f ms over %zu rounds\n", CardKindName(GetParam().kind), *lo,
                *hi, insertToPresent.size());
    RecordProperty("insert_to_present_max_ms", static_cast<int>(*hi));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardPresence,
                         ::testing::Values(KindCase{CardKind::ThaiT0, SCARD_PROTOCOL_T0},
                                           KindCase{CardKind::ThaiOlder, SCARD_PROTOCOL_T0},
                                           KindCase{CardKind::ThaiDirect, SCARD_PROTOCOL_T1},
                                           KindCase{CardKind::Visa, SCARD_PROTOCOL_T0},
                                           KindCase{CardKind::SelectFails, SCARD_PROTOCOL_T0}),
                         [](const auto& testInfo) {
                             std::string name = CardKindName(testInfo.param.kind);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(PcscStack, MuteCardIsReportedMuteAndRefusesConnection) {
    VirtualCard card(CardKind::Mute, m_image);
    const ReaderState mute = InsertAndWait(card, IsMute);
    ASSERT_EQ(mute.rv, SCARD_S_SUCCESS) << Code(mute.rv) << ", last state " << mute.state;
    DWORD protocol = 0;
    LONG rv = 0;
    Connect(&protocol, &rv);
    EXPECT_EQ(rv, SCARD_W_UNPOWERED_CARD) << Code(rv);
    EXPECT_EQ(card.ApduCount(), 0);
}

// --- What each kind answers, command by command, on one connection ---

struct Step {
    std::string command;
    std::string expected; // whole response in hex: data then status word
};

struct AnswerCase {
    const char* name;
    CardKind kind;
    std::vector<Step> steps;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class CardAnswers : public PcscStack, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(CardAnswers, AnswerEachCommandAsARealCardWould) {
    VirtualCard card(GetParam().kind, m_image);
    ASSERT_EQ(InsertAndWait(card).rv, SCARD_S_SUCCESS);
    DWORD protocol = 0;
    const SCARDHANDLE handle = Connect(&protocol);
    std::vector<std::string> sent;
    for (const auto& step : GetParam().steps) {
        const Exchange exchange = Transmit(handle, protocol, step.command);
        ASSERT_EQ(exchange.rv, SCARD_S_SUCCESS) << step.command << ": " << Code(exchange.rv);
        EXPECT_EQ(ToHex(exchange.response), step.expected) << "command " << step.command;
        sent.push_back(step.command);
    }
    EXPECT_EQ(card.ApduLog(), sent);
}

// The ID card's first bytes: version "0003" and the start of the citizen number.
const std::string ImageStart = "30303033313130";

INSTANTIATE_TEST_SUITE_P(
    Table, CardAnswers,
    ::testing::Values(
        AnswerCase{"thai_t0_selects_only_its_application",
                   CardKind::ThaiT0,
                   {{SelectVisa, "6A82"}, {SelectMaster, "6A82"}, {SelectThai, "610A"}}},
        AnswerCase{"thai_t0_reads_through_get_response",
                   CardKind::ThaiT0,
                   {{SelectThai, "610A"},
                    {GetResponse(10), "6F088406A00000005448"
                                      "9000"},
                    {ReadBinary(0, 7), "6107"},
                    {GetResponse(7), ImageStart + "9000"},
                    // A shorter GET RESPONSE leaves the rest waiting; a longer one is told the right length.
                    {ReadBinary(0, 7), "6107"},
                    {GetResponse(4), "30303033"
                                     "6103"},
                    {GetResponse(9), "6C03"},
                    {GetResponse(3), "313130"
                                     "9000"},
                    {GetResponse(3), "6985"},
                    // Another command drops the waiting data.
                    {ReadBinary(0, 4), "6104"},
                    {SelectVisa, "6A82"},
                    {GetResponse(4), "6985"}}},
        AnswerCase{"thai_t0_refuses_the_older_get_response",
                   CardKind::ThaiT0,
                   {{SelectThai, "610A"},
                    {ReadBinary(0, 7), "6107"},
                    {GetResponse(7, 1), "6A86"},
                    // The refused GET RESPONSE leaves the data waiting.
                    {GetResponse(7), ImageStart + "9000"}}},
        AnswerCase{"thai_older_answers_only_the_get_response_with_p2_01",
                   CardKind::ThaiOlder,
                   {{SelectThai, "610A"},
                    {GetResponse(10), "6A86"},
                    {GetResponse(10, 1), "6F088406A00000005448"
                                         "9000"},
                    {ReadBinary(0, 7), "6107"},
                    {GetResponse(7), "6A86"},
                    {GetResponse(7, 1), ImageStart + "9000"},
                    {GetResponse(7, 1), "6985"},
                    {ReadBinary(0x1627, 1), "6B00"}}},
        AnswerCase{"thai_t0_needs_select_after_reset",
                   CardKind::ThaiT0,
                   {{ReadBinary(0, 4), "6986"}, {SelectThai, "610A"}, {ReadBinary(0, 4), "6104"}}},
        AnswerCase{"thai_t0_refuses_reads_outside_the_file",
                   CardKind::ThaiT0,
                   {{SelectThai, "610A"},
                    {ReadBinary(0x1626, 1), "6101"},
                    {GetResponse(1), "38"
                                     "9000"}, // the card number's last digit
                    {ReadBinary(0x1626, 2), "6B00"},
                    {ReadBinary(0x1627, 1), "6B00"},
                    {ReadBinary(0xFF00, 0xFF), "6B00"},
                    {"80B0000004", "6700"},
                    {"80CA000000", "6D00"},
                    {"00B0000004", "6700"}}},
        AnswerCase{"thai_direct_reads_at_once",
                   CardKind::ThaiDirect,
                   {{SelectThai, "610A"},
                    {ReadBinary(0, 7), ImageStart + "9000"},
                    {ReadBinary(0x1627, 1), "6B00"},
                    {GetResponse(4), "6985"},
                    {"80CA000000", "6D00"}}},
        AnswerCase{"visa_answers_only_its_select",
                   CardKind::Visa,
                   {{SelectThai, "6A82"},
                    {SelectVisa, "612B"},
                    {SelectMaster, "6A82"},
                    {ReadBinary(0, 4), "6A82"},
                    {GetResponse(0x2B), "6A82"}}},
        AnswerCase{"master_answers_only_its_select",
                   CardKind::Master,
                   {{SelectThai, "6A82"}, {SelectVisa, "6A82"}, {SelectMaster, "612B"}, {ReadBinary(0, 4), "6A82"}}},
        AnswerCase{"select_fails_everywhere",
                   CardKind::SelectFails,
                   {{SelectThai, "6A82"}, {SelectVisa, "6A82"}, {SelectMaster, "6A82"}, {ReadBinary(0, 4), "6D00"}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// --- The whole file, as the program reads it ---

class ThaiCardImage : public PcscStack, public ::testing::WithParamInterface<CardKind> {};

TEST_P(ThaiCardImage, ReadsBackExactlyTheImageBytes) {
    const CardKind kind = GetParam();
    VirtualCard card(kind, m_image);
    ASSERT_EQ(InsertAndWait(card).rv, SCARD_S_SUCCESS);
    DWORD protocol = 0;
    const SCARDHANDLE handle = Connect(&protocol);
    ASSERT_EQ(Transmit(handle, protocol, SelectThai).Sw(), "610A");
    card.ClearApduLog();

    Bytes read;
    int exchanges = 0;
    const auto start = Clock::now();
    for (std::size_t offset = 0; offset < m_image.size(); offset += 255) {
        const std::size_t length = std::min<std::size_t>(255, m_image.size() - offset);
        Exchange exchange = Transmit(handle, protocol, ReadBinary(offset, length));
        ++exchanges;
        ASSERT_EQ(exchange.rv, SCARD_S_SUCCESS) << Code(exchange.rv);
        if (kind != CardKind::ThaiDirect) {
            char waiting[8];
            std::snprintf(waiting, sizeof waiting, "61%02zX", length);
            ASSERT_EQ(ToHex(exchange.response), waiting) << "at offset " << offset;
            exchange = Transmit(handle, protocol, GetResponse(length, kind == CardKind::ThaiOlder ? 1 : 0));
            ++exchanges;
            ASSERT_EQ(exchange.rv, SCARD_S_SUCCESS) << Code(exchange.rv);
        }
        ASSERT_EQ(exchange.Sw(), "9000") << "at offset " << offset;
        const Bytes data = exchange.Data();
        ASSERT_EQ(data.size(), length) << "at offset " << offset;
        read.insert(read.end(), data.begin(), data.end());
    }
    const double elapsed = Ms(Clock::now() - start);
    EXPECT_EQ(read, m_image);
    EXPECT_EQ(card.ApduCount(), exchanges);
    std::printf("[measure] %s: whole file, %d exchanges in %.1f ms (%.3f ms each)\n", CardKindName(kind), exchanges,
                elapsed, elapsed / exchanges);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ThaiCardImage,
                         ::testing::Values(CardKind::ThaiT0, CardKind::ThaiOlder, CardKind::ThaiDirect),
                         [](const auto& testInfo) {
                             std::string name = CardKindName(testInfo.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(PcscStack, ApduRoundTripIsFarBelowTheDelayedAckTimer) {
    VirtualCard card(CardKind::ThaiDirect, m_image);
    ASSERT_EQ(InsertAndWait(card).rv, SCARD_S_SUCCESS);
    DWORD protocol = 0;
    const SCARDHANDLE handle = Connect(&protocol);
    ASSERT_EQ(Transmit(handle, protocol, SelectThai).Sw(), "610A");
    constexpr int Rounds = 200;
    const auto start = Clock::now();
    for (int i = 0; i < Rounds; ++i) {
        ASSERT_EQ(Transmit(handle, protocol, ReadBinary(0x017B, 0xFA)).Sw(), "9000");
    }
    const double each = Ms(Clock::now() - start) / Rounds;
    std::printf("[measure] %.3f ms per APDU (250 data bytes) over %d exchanges\n", each, Rounds);
    RecordProperty("apdu_us", static_cast<int>(each * 1000));
    // Without TCP_QUICKACK every exchange waits ~40 ms for vpcd's delayed ACK.
    EXPECT_LT(each, 5.0);
}

// --- The card pulled out during a read ---

class CardPulled : public PcscStack, public ::testing::WithParamInterface<int> {};

TEST_P(CardPulled, AtTheNthApduThatTransmitFailsAndTheReaderEmpties) {
    const int n = GetParam();
    const std::vector<std::string> read = {SelectThai, ReadBinary(0x0004, 13), GetResponse(13), ReadBinary(0, 4)};
    VirtualCard card(CardKind::ThaiT0, m_image);
    ASSERT_EQ(InsertAndWait(card).rv, SCARD_S_SUCCESS);
    DWORD protocol = 0;
    const SCARDHANDLE handle = Connect(&protocol);
    card.PullAtApdu(n);

    for (int i = 0; i < n - 1; ++i) {
        ASSERT_EQ(Transmit(handle, protocol, read[static_cast<std::size_t>(i)]).rv, SCARD_S_SUCCESS);
    }
    const Exchange pulled = Transmit(handle, protocol, read[static_cast<std::size_t>(n - 1)]);
    const Exchange after = Transmit(handle, protocol, read[0]);
    std::printf("[observed] pulled at APDU %d: that transmit %s with %zu bytes; the next %s\n", n,
                Code(pulled.rv).c_str(), pulled.response.size(), Code(after.rv).c_str());
    // Either no response at all or a failure: never a status word.
    EXPECT_TRUE(pulled.rv != SCARD_S_SUCCESS || pulled.response.empty()) << ToHex(pulled.response);
    EXPECT_NE(after.rv, SCARD_S_SUCCESS);
    EXPECT_EQ(card.ApduCount(), n);
    // The card's own thread marks itself out just after closing the connection.
    for (int i = 0; i < 100 && card.Inserted(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(card.Inserted());

    const ReaderState empty = WaitForState(m_context, FirstReader, IsEmpty);
    EXPECT_EQ(empty.rv, SCARD_S_SUCCESS) << Code(empty.rv);

    // Put back: the old handle is dead, a new connection reads again.
    ASSERT_EQ(InsertAndWait(card).rv, SCARD_S_SUCCESS);
    const Exchange stale = Transmit(handle, protocol, SelectThai);
    EXPECT_NE(stale.rv, SCARD_S_SUCCESS);
    std::printf("[observed] old handle after re-insertion: %s\n", Code(stale.rv).c_str());
    DWORD newProtocol = 0;
    const SCARDHANDLE fresh = Connect(&newProtocol);
    EXPECT_EQ(Transmit(fresh, newProtocol, SelectThai).Sw(), "610A");
}

INSTANTIATE_TEST_SUITE_P(Apdu, CardPulled, ::testing::Values(1, 2, 3));

// A held answer: the command is in, its transmit waits until the answer is released; taken out meanwhile,
// the card leaves at once and the transmit fails instead of answering.
TEST_F(PcscStack, AHeldAnswerComesOnlyWhenReleasedAndRemovalEndsTheWait) {
    for (const bool release : {true, false}) {
        SCOPED_TRACE(release ? "released" : "removed");
        VirtualCard card(CardKind::ThaiT0, m_image);
        ASSERT_EQ(InsertAndWait(card).rv, SCARD_S_SUCCESS);
        DWORD protocol = 0;
        const SCARDHANDLE handle = Connect(&protocol);
        card.SetAnswerDelay(milliseconds(5));
        card.HoldAnswerAtApdu(2);
        ASSERT_EQ(Transmit(handle, protocol, SelectThai).Sw(), "610A") << "the first command is only delayed";
        std::atomic<bool> answered{false};
        Exchange held;
        std::thread sender([&] {
            held = Transmit(handle, protocol, GetResponse(10));
            answered = true;
        });
        for (int i = 0; i < 300 && card.ApduCount() < 2; ++i) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        ASSERT_EQ(card.ApduCount(), 2);
        std::this_thread::sleep_for(milliseconds(100));
        EXPECT_FALSE(answered.load()) << "the held command was answered";
        if (release) {
            card.ReleaseAnswer();
        } else {
            card.Remove();
        }
        sender.join();
        if (release) {
            EXPECT_EQ(held.Sw(), "9000");
            EXPECT_EQ(ToHex(held.Data()), "6F088406A00000005448");
            card.Remove();
        } else {
            EXPECT_TRUE(held.rv != SCARD_S_SUCCESS || held.response.empty()) << ToHex(held.response);
            EXPECT_FALSE(card.Inserted());
        }
        // The service has seen it go before the next card comes.
        EXPECT_EQ(WaitForState(m_context, FirstReader, IsEmpty).rv, SCARD_S_SUCCESS);
    }
}

TEST_F(PcscStack, RemoveAndInsertWhileApdusAreInFlightNeverHang) {
    VirtualCard card(CardKind::ThaiT0, m_image);
    ASSERT_EQ(InsertAndWait(card).rv, SCARD_S_SUCCESS);
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    // A reader thread with its own context, as the program's would have.
    std::thread reader([&] {
        SCARDCONTEXT context = 0;
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
            return;
        }
        while (!stop) {
            SCARDHANDLE handle = 0;
            DWORD protocol = 0;
            if (SCardConnect(context, FirstReader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, &handle, &protocol) !=
                SCARD_S_SUCCESS) {
                std::this_thread::sleep_for(milliseconds(5));
                continue;
            }
            while (!stop && Transmit(handle, protocol, SelectThai).Sw() == "610A") {
                ++answered;
            }
            SCardDisconnect(handle, SCARD_LEAVE_CARD);
        }
        SCardReleaseContext(context);
    });
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(milliseconds(150 + 40 * i));
        card.Remove();
        EXPECT_FALSE(card.Inserted());
        std::this_thread::sleep_for(milliseconds(30));
        EXPECT_TRUE(card.Insert());
    }
    std::this_thread::sleep_for(milliseconds(500));
    stop = true;
    reader.join();
    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ(WaitForState(m_context, FirstReader, IsPresent).rv, SCARD_S_SUCCESS);
    DWORD protocol = 0;
    const SCARDHANDLE handle = Connect(&protocol);
    EXPECT_EQ(Transmit(handle, protocol, SelectThai).Sw(), "610A");
}

// --- pcscd going away and coming back ---

TEST_F(PcscStack, RestartWithTheCardInsertedIsSeenAgainWithNewContexts) {
    VirtualCard card(CardKind::ThaiT0, m_image);
    ASSERT_EQ(InsertAndWait(card).rv, SCARD_S_SUCCESS);
    DWORD protocol = 0;
    Connect(&protocol);
    m_cards.clear(); // the handle dies with pcscd

    const auto start = Clock::now();
    m_pcscd.Restart();
    SCARD_READERSTATE rs{};
    rs.szReader = FirstReader;
    rs.dwCurrentState = SCARD_STATE_UNAWARE;
    const LONG old = SCardGetStatusChange(m_context, 0, &rs, 1);
    EXPECT_NE(old, SCARD_S_SUCCESS);
    std::printf("[observed] old context after the restart: %s\n", Code(old).c_str());
    SCardReleaseContext(m_context);
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_context), SCARD_S_SUCCESS);

    const ReaderState present = WaitForState(m_context, FirstReader, IsPresent);
    ASSERT_EQ(present.rv, SCARD_S_SUCCESS) << Code(present.rv);
    std::printf("[measure] pcscd restart to card PRESENT again: %.1f ms\n", Ms(Clock::now() - start));
    EXPECT_EQ(ToHex(present.atr), ToHex(card.Atr()));
    const SCARDHANDLE handle = Connect(&protocol);
    EXPECT_EQ(Transmit(handle, protocol, SelectThai).Sw(), "610A");
}

TEST_F(PcscStack, ReadersVanishAndReturnAcrossRestarts) {
    VirtualCard card(CardKind::ThaiDirect, m_image);
    ASSERT_EQ(InsertAndWait(card).rv, SCARD_S_SUCCESS);
    LONG rv = 0;
    EXPECT_EQ(ListReaders(m_context, &rv), (std::vector<std::string>{FirstReader, SecondReader})) << Code(rv);

    SCardReleaseContext(m_context);
    m_pcscd.Restart(PcscdProcess::Readers::None);
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_context), SCARD_S_SUCCESS);
    EXPECT_TRUE(ListReaders(m_context, &rv).empty());
    EXPECT_EQ(rv, SCARD_E_NO_READERS_AVAILABLE) << Code(rv);

    SCardReleaseContext(m_context);
    m_pcscd.Restart(PcscdProcess::Readers::Vpcd);
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_context), SCARD_S_SUCCESS);
    EXPECT_EQ(ListReaders(m_context, &rv), (std::vector<std::string>{FirstReader, SecondReader})) << Code(rv);
    // The card stayed in the reader all along and comes back with it.
    EXPECT_EQ(WaitForState(m_context, FirstReader, IsPresent).rv, SCARD_S_SUCCESS);
}

TEST_F(PcscStack, CardWaitsForVpcdWhilePcscdIsDown) {
    m_pcscd.Stop();
    VirtualCard card(CardKind::ThaiT0, m_image);
    EXPECT_FALSE(card.Insert(milliseconds(100)));
    m_pcscd.Start();
    SCardReleaseContext(m_context);
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_context), SCARD_S_SUCCESS);
    EXPECT_EQ(WaitForState(m_context, FirstReader, IsPresent).rv, SCARD_S_SUCCESS);
    EXPECT_TRUE(card.Inserted());
}

TEST_F(PcscStack, SecondPcscdInTheSameNamespaceIsRefusedAndTheFirstKeepsRunning) {
    PcscdProcess second;
    EXPECT_THROW(second.Start(), std::runtime_error);
    EXPECT_FALSE(second.Running());
    LONG rv = 0;
    EXPECT_EQ(ListReaders(m_context, &rv), (std::vector<std::string>{FirstReader, SecondReader})) << Code(rv);
}

TEST(PcscdProcessGuard, RefusesToStartOutsideThePrivateNamespace) {
    const char* saved = std::getenv(PcscdProcess::PrivateEnvironmentVariable);
    const std::string previous = saved != nullptr ? saved : "";
    unsetenv(PcscdProcess::PrivateEnvironmentVariable);
    PcscdProcess pcscd;
    try {
        pcscd.Start();
        ADD_FAILURE() << "Start() went ahead without pcsc-ns";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("pcsc-ns"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(pcscd.Running());
    if (saved != nullptr) {
        setenv(PcscdProcess::PrivateEnvironmentVariable, previous.c_str(), 1);
    }
}

} // namespace
