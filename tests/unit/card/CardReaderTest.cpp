#include "CardReader.h"
#include "CardCommands.h"
#include "CardError.h"
#include "CardFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string SpacedHex(const std::string& bytes) {
    std::string text;
    for (char byte : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(static_cast<unsigned char>(byte)));
        if (!text.empty())
            text += ' ';
        text += pair;
    }
    return text;
}

std::string HexPair(unsigned value) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", value & 0xFFu);
    return pair;
}

// A synthetic holder's card, laid out as the card map says.
std::string CardImage() {
    std::string image(0x1627, '\0');
    const auto put = [&image](std::size_t offset, const std::string& bytes) {
        image.replace(offset, bytes.size(), bytes);
    };
    put(0x0000, "0003");
    put(0x0004, "1234567890121");
    put(0x0011, Padded(Cp874("นาย#สมชาย##ใจดี"), 100));
    put(0x0075, Padded(Cp874("Mr.#Somchai##Jaidee"), 100));
    put(0x00D9, "25300116");
    put(0x00E1, "1");
    put(0x00E2, "12345678901234567890");
    put(0x00F6, Padded(Cp874("อำเภอเมือง/จังหวัดนนทบุรี"), 100));
    put(0x015A, "ZZZZZZZZZZZZZ");
    put(0x0167, "25610116");
    put(0x016F, "99999999");
    put(0x0177, "01");
    put(0x017B, "\xFF\xD8\xFF\xE0");
    put(0x1579, Padded(Cp874("99/1#หมู่ที่ 5###ถนนสุขุมวิท#ตำบลบางเมือง#อำเภอเมืองสมุทรปราการ#จังหวัดสมุทรปราการ"), 160));
    put(0x1619, "55010112345678");
    return image;
}

ThaiNationalID ExpectedRecord(const ThaiNationalID& before) {
    ThaiNationalID r = before; // the display-time fields are not the reader's
    r.Version = 3;
    r.CID = "1234567890121";
    r.ThaiFullName = "นาย สมชาย ใจดี";
    r.ThaiPrefix = "นาย";
    r.ThaiFirstName = "สมชาย";
    r.ThaiMiddleName = "";
    r.ThaiLastName = "ใจดี";
    r.EngFullName = "Mr. Somchai Jaidee";
    r.EngPrefix = "Mr.";
    r.EngFirstName = "Somchai";
    r.EngMiddleName = "";
    r.EngLastName = "Jaidee";
    r.BirthDate = "25300116";
    r.Sex = 1;
    r.CardNumber = "5501-01-12345678";
    r.FullAddress = "99/1 หมู่ที่ 5 ถนนสุขุมวิท ตำบลบางเมือง อำเภอเมืองสมุทรปราการ จังหวัดสมุทรปราการ";
    r.HouseNo = "99/1";
    r.Moo = "หมู่ที่ 5";
    r.Trok = "";
    r.Soi = "";
    r.Road = "ถนนสุขุมวิท";
    r.Tambon = "ตำบลบางเมือง";
    r.Amphoe = "อำเภอเมืองสมุทรปราการ";
    r.Province = "จังหวัดสมุทรปราการ";
    r.RequestNumber = "1234-5-678901234567890";
    r.IssuePlace = "อำเภอเมือง จังหวัดนนทบุรี";
    r.IssueDate = "25610116";
    r.ExpiryDate = "99999999";
    r.ReligionCode = "01";
    return r;
}

ThaiNationalID PreviousCard() {
    ThaiNationalID r;
    r.Version = 1;
    r.CID = "9876543210987";
    r.ThaiFullName = "นาง ทดสอบ เก่า";
    r.FullAddress = "เก่า";
    r.ExpiryDate = "25650101";
    r.AgeNow = "40.2";
    r.ReadDate = "25670229";
    r.Custom1 = "custom text";
    return r;
}

std::string Bytes(const std::string& hexCommand) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hexCommand.size(); i += 2)
        bytes += static_cast<char>(std::stoul(hexCommand.substr(i, 2), nullptr, 16));
    return bytes;
}

// Serves READ BINARY and GET RESPONSE from a card image, either the T=0 way (61xx, then
// the data on GET RESPONSE with P2 00, or with P2 01 for the older generation) or with the
// data at once. Can fail one chosen exchange.
class FakeCard {
public:
    enum class Kind { WaitingBytes, OlderWaitingBytes, DirectData };

    FakeCard(std::string image, Kind kind) : m_image(std::move(image)), m_kind(kind) {}

    bool Exchange(std::string& response, const std::string& command) {
        sent.push_back(command);
        if (static_cast<int>(sent.size()) - 1 == failAt)
            return false;
        response = Answer(Bytes(command));
        return true;
    }

    SendApduFn Send() {
        return [this](std::string& response, const std::string& command) { return Exchange(response, command); };
    }

    std::vector<std::string> sent;
    int failAt = -1;

private:
    std::string Answer(const std::string& apdu) {
        const auto byteAt = [&apdu](std::size_t i) { return static_cast<unsigned char>(apdu[i]); };
        if (apdu.size() == 7 && byteAt(0) == 0x80 && byteAt(1) == 0xB0 && byteAt(4) == 0x02 && byteAt(5) == 0x00) {
            const std::size_t offset = byteAt(2) * 256u + byteAt(3);
            const std::size_t length = byteAt(6);
            const std::string data = offset < m_image.size() ? m_image.substr(offset, length) : std::string();
            if (m_kind == Kind::DirectData)
                return SpacedHex(data);
            m_waiting = data;
            return HexPair(static_cast<unsigned>(data.size()));
        }
        // Each generation refuses the other's GET RESPONSE (6A86, incorrect P1 P2).
        const std::string getResponse =
            m_kind == Kind::OlderWaitingBytes ? std::string("\x00\xC0\x00\x01", 4) : std::string("\x00\xC0\x00\x00", 4);
        if (apdu.size() == 5 && apdu.substr(0, 4) == getResponse && !m_waiting.empty() &&
            byteAt(4) == m_waiting.size()) {
            const std::string data = m_waiting;
            m_waiting.clear();
            return SpacedHex(data);
        }
        m_waiting.clear();
        return ""; // an error status word without data
    }

    std::string m_image;
    Kind m_kind;
    std::string m_waiting;
};

const char* KindName(FakeCard::Kind kind) {
    switch (kind) {
    case FakeCard::Kind::WaitingBytes:
        return "T0GetResponse";
    case FakeCard::Kind::OlderWaitingBytes:
        return "OlderT0GetResponseP2_01";
    case FakeCard::Kind::DirectData:
        return "DirectData";
    }
    return "?";
}

void PrintTo(FakeCard::Kind kind, std::ostream* os) {
    *os << KindName(kind);
}

// The prefix the window would choose from such a card's ATR.
std::string_view PrefixFor(FakeCard::Kind kind) {
    return kind == FakeCard::Kind::OlderWaitingBytes ? "00C00001" : "00C00000";
}

std::vector<std::string> ExpectedCommands(FakeCard::Kind kind) {
    static const char* const lengths[] = {"04", "0D", "D1", "0E", "A0", "85", "12"};
    std::vector<std::string> commands;
    for (std::size_t i = 0; i < ReadCommands.size(); ++i) {
        commands.emplace_back(ReadCommands[i]);
        if (kind != FakeCard::Kind::DirectData)
            commands.push_back(std::string(PrefixFor(kind)) + lengths[i]);
    }
    return commands;
}

// ---- ReadCardFields ----------------------------------------------------------------------

class ReadCardFieldsKind : public testing::TestWithParam<FakeCard::Kind> {};

TEST_P(ReadCardFieldsKind, ReadsTheWholeRecordInOrder) {
    FakeCard card(CardImage(), GetParam());
    const ThaiNationalID before = PreviousCard();
    ThaiNationalID record = before;
    ASSERT_TRUE(ReadCardFields(card.Send(), record, PrefixFor(GetParam())));
    EXPECT_EQ(record, ExpectedRecord(before));
    EXPECT_EQ(card.sent, ExpectedCommands(GetParam()));
}

TEST_P(ReadCardFieldsKind, FailedExchangeStopsAtOnceAndKeepsTheRecord) {
    const std::size_t exchanges = ExpectedCommands(GetParam()).size();
    for (std::size_t failAt = 0; failAt < exchanges; ++failAt) {
        SCOPED_TRACE("failing exchange " + std::to_string(failAt));
        FakeCard card(CardImage(), GetParam());
        card.failAt = static_cast<int>(failAt);
        const ThaiNationalID before = PreviousCard();
        ThaiNationalID record = before;
        EXPECT_FALSE(ReadCardFields(card.Send(), record, PrefixFor(GetParam())));
        EXPECT_EQ(record, before);
        EXPECT_EQ(card.sent.size(), failAt + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(CardKinds, ReadCardFieldsKind,
                         testing::Values(FakeCard::Kind::WaitingBytes, FakeCard::Kind::OlderWaitingBytes,
                                         FakeCard::Kind::DirectData),
                         [](const testing::TestParamInfo<FakeCard::Kind>& param) {
                             return std::string(KindName(param.param));
                         });

// A GET RESPONSE of the other generation is refused with an error status and no data: the read
// stops at the first field with nothing decoded, and the record keeps the previous card.
TEST(ReadCardFields, EachGenerationNeedsItsOwnGetResponse) {
    struct Mismatch {
        FakeCard::Kind card;
        std::string_view prefix;
    };
    for (const Mismatch& m : {Mismatch{FakeCard::Kind::OlderWaitingBytes, "00C00000"},
                              Mismatch{FakeCard::Kind::WaitingBytes, "00C00001"}}) {
        SCOPED_TRACE(KindName(m.card));
        FakeCard card(CardImage(), m.card);
        const ThaiNationalID before = PreviousCard();
        ThaiNationalID record = before;
        EXPECT_THROW(ReadCardFields(card.Send(), record, m.prefix), CardError);
        EXPECT_EQ(record, before);
        EXPECT_EQ(card.sent, (std::vector<std::string>{std::string(ReadCommands[0]), std::string(m.prefix) + "04"}));
    }
}

TEST(ReadCardFields, BadDataThrowsAndKeepsTheRecord) {
    struct Damage {
        std::size_t offset;
        std::string bytes;
    };
    // Sex not a digit; English name one part short; version not a number.
    for (const Damage& damage :
         {Damage{0x00E1, "X"}, Damage{0x0075, Padded("Mr.#Somchai#Jaidee", 100)}, Damage{0x0000, "0O03"}}) {
        SCOPED_TRACE("damage at " + std::to_string(damage.offset));
        std::string image = CardImage();
        image.replace(damage.offset, damage.bytes.size(), damage.bytes);
        FakeCard card(image, FakeCard::Kind::WaitingBytes);
        const ThaiNationalID before = PreviousCard();
        ThaiNationalID record = before;
        EXPECT_THROW(ReadCardFields(card.Send(), record), CardError);
        EXPECT_EQ(record, before);
    }
}

TEST(ReadCardFields, ErrorStatusWithoutDataIsNotDecodedAsAField) {
    // A card that answers the address read with an error status gives an empty response.
    FakeCard card(CardImage().substr(0, 0x1579), FakeCard::Kind::DirectData);
    const ThaiNationalID before = PreviousCard();
    ThaiNationalID record = before;
    EXPECT_THROW(ReadCardFields(card.Send(), record), CardError);
    EXPECT_EQ(record, before);
}

// ---- IdentifyCard -------------------------------------------------------------------------

struct IdentifyCase {
    const char* label;
    std::map<std::string, std::string> answers; // SELECT command -> response; others get ""
    std::set<std::string> failing;              // SELECT commands whose exchange fails
    int type;
    std::size_t selectsSent;
};

void PrintTo(const IdentifyCase& c, std::ostream* os) {
    *os << c.label;
}

class IdentifyCardCase : public testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyCardCase, FirstSelectAnsweredWith61xxWins) {
    const IdentifyCase& c = GetParam();
    std::vector<std::string> sent;
    const SendApduFn send = [&](std::string& response, const std::string& command) {
        sent.push_back(command);
        if (c.failing.count(command))
            return false;
        const auto answer = c.answers.find(command);
        response = answer == c.answers.end() ? "" : answer->second;
        return true;
    };
    EXPECT_EQ(IdentifyCard(send), c.type);
    ASSERT_EQ(sent.size(), c.selectsSent);
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], SelectCommands[i]);
}

const std::string ThaiSelect(SelectCommands[0]);
const std::string VisaSelect(SelectCommands[1]);
const std::string MasterSelect(SelectCommands[2]);

INSTANTIATE_TEST_SUITE_P(
    Cards, IdentifyCardCase,
    testing::Values(IdentifyCase{"ThaiID", {{ThaiSelect, "0A"}}, {}, 0, 1},
                    IdentifyCase{"Visa", {{VisaSelect, "1C"}}, {}, 1, 2},
                    IdentifyCase{"Master", {{MasterSelect, "1C"}}, {}, 2, 3},
                    IdentifyCase{"ThaiIDWithPayment", {{ThaiSelect, "0A"}, {VisaSelect, "1C"}}, {}, 0, 1},
                    IdentifyCase{"Unknown", {}, {}, -1, 3}, IdentifyCase{"OneDataByte", {{ThaiSelect, "6F"}}, {}, 0, 1},
                    IdentifyCase{"SelectionDataAtOnce", {{ThaiSelect, "6F 08 84 06"}}, {}, -1, 3},
                    IdentifyCase{"FailedExchangeThenVisa", {{VisaSelect, "1C"}}, {ThaiSelect}, 1, 2},
                    IdentifyCase{"EveryExchangeFails", {}, {ThaiSelect, VisaSelect, MasterSelect}, -1, 3}),
    [](const testing::TestParamInfo<IdentifyCase>& param) { return std::string(param.param.label); });

} // namespace
