// The card library's read sequence (identification, the seven reads, the photograph) over the real
// pcscd and vpcd, with the GET RESPONSE chosen from the ATR that the insertion event carried, as the
// window does.
#include <EventLoopWait.h>

#include <CardImage.h>
#include <PcscdProcess.h>
#include <VirtualCard.h>

#include <CardCommands.h>
#include <CardError.h>
#include <CardReader.h>
#include <HexText.h>
#include <PCSC.h>
#include <PhotoReader.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

const std::string Reader0 = "Virtual PCD 00 00";

// One exchange reported the way the read sequence expects it: the data as spaced hex, the two
// digits of SW2 for a 61xx answer without data, "" for any other status.
SendApduFn SendThrough(TPCSCReader& reader) {
    return [&reader](std::string& response, const std::string& command) {
        std::vector<std::uint8_t> data;
        std::uint16_t sw = 0;
        if (reader.Transmit(HexToBytes(command), data, sw) != SCARD_S_SUCCESS)
            return false;
        if (!data.empty()) {
            response = BytesToHex(data);
        } else if ((sw >> 8) == 0x61) {
            char sw2[3];
            std::snprintf(sw2, sizeof sw2, "%02X", sw & 0xFF);
            response = sw2;
        } else {
            response.clear();
        }
        return true;
    };
}

class CardSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PcscdProcess::WhyNotPrivate().empty())
            GTEST_SKIP() << PcscdProcess::WhyNotPrivate();
        pcscd.Start();
    }

    // Starts the manager, inserts the card and returns the reader, connected, once the card's insertion
    // was reported; `atr` is the ATR that the event carried.
    TPCSCReader* InsertAndConnect(VirtualCard& card, std::vector<std::uint8_t>& atr) {
        pcsc = std::make_unique<TPCSC>();
        pcsc->OnCardInserted = [&atr](TPCSC&, const std::string& name, const std::vector<std::uint8_t>& bytes) {
            if (name == Reader0)
                atr = bytes;
        };
        if (!pcsc->Valid)
            return nullptr;
        pcsc->Start();
        // The service may still report the card taken out just before; wait for this one.
        if (!card.Insert() || !WaitUntil([&] { return atr == card.Atr(); }, 5s, [&] { pcsc->ProcessEvents(); }))
            return nullptr;
        TPCSCReader* reader = pcsc->FindReader(Reader0);
        if (reader == nullptr || reader->Connect(SCARD_SHARE_SHARED) != SCARD_S_SUCCESS)
            return nullptr;
        return reader;
    }

    void TearDown() override { pcsc.reset(); }

    PcscdProcess pcscd;
    std::unique_ptr<TPCSC> pcsc;
};

std::vector<std::string> GetResponsesSent(const VirtualCard& card) {
    std::vector<std::string> sent;
    for (const std::string& apdu : card.ApduLog())
        if (apdu.rfind("00C0", 0) == 0)
            sent.push_back(apdu.substr(0, 8));
    return sent;
}

} // namespace

TEST_F(CardSequenceTest, EveryThaiKindIsReadWholeWithTheGetResponseItsAtrCallsFor) {
    struct Case {
        CardKind kind;
        std::string_view prefix;
        std::size_t getResponses; // seven reads and 21 photo chunks, when the card answers 61xx
    };
    const CardPerson person = DemoPerson();
    const auto image = BuildCardImage(person);
    const std::vector<std::uint8_t> photoArea(image.begin() + CardMap::PhotoOffset,
                                              image.begin() + CardMap::PhotoOffset + CardMap::PhotoLength);
    for (const Case& c : {Case{CardKind::ThaiT0, "00C00000", 28}, Case{CardKind::ThaiOlder, "00C00001", 28},
                          Case{CardKind::ThaiDirect, "00C00000", 0}}) {
        SCOPED_TRACE(CardKindName(c.kind));
        VirtualCard card(c.kind, image);
        std::vector<std::uint8_t> atr;
        TPCSCReader* reader = InsertAndConnect(card, atr);
        ASSERT_NE(reader, nullptr);
        const std::string_view prefix = GetResponsePrefixForAtr(atr);
        EXPECT_EQ(prefix, c.prefix);

        const SendApduFn send = SendThrough(*reader);
        ASSERT_EQ(IdentifyCard(send), ThaiIDCardType);
        ThaiNationalID record;
        ASSERT_TRUE(ReadCardFields(send, record, prefix));
        EXPECT_EQ(record.CID, person.cid);
        EXPECT_EQ(record.ThaiFullName, "นางสาว ทดสอบ ตัวอย่าง");
        EXPECT_EQ(record.FullAddress, "123/45 ถนนสุขุมวิท แขวงคลองเตยเหนือ เขตวัฒนา กรุงเทพมหานคร");
        EXPECT_EQ(record.ExpiryDate, person.expiryDate);
        std::vector<std::uint8_t> photo;
        ASSERT_TRUE(ReadCardPhoto(send, photo, {}, prefix).Ok());
        EXPECT_EQ(photo, photoArea);

        const std::vector<std::string> getResponses = GetResponsesSent(card);
        EXPECT_EQ(getResponses.size(), c.getResponses);
        EXPECT_TRUE(std::all_of(getResponses.begin(), getResponses.end(),
                                [&](const std::string& sent) { return sent == c.prefix; }));
        reader->Disconnect(SCARD_UNPOWER_CARD);
        pcsc.reset();
        card.Remove();
    }
}

// Without the choice the older card cannot be read: the usual GET RESPONSE is refused with an error
// status, the first field comes back empty and the read stops there.
TEST_F(CardSequenceTest, OlderCardRefusesTheUsualGetResponse) {
    VirtualCard card(CardKind::ThaiOlder, BuildCardImage(DemoPerson()));
    std::vector<std::uint8_t> atr;
    TPCSCReader* reader = InsertAndConnect(card, atr);
    ASSERT_NE(reader, nullptr);
    const SendApduFn send = SendThrough(*reader);
    ASSERT_EQ(IdentifyCard(send), ThaiIDCardType) << "identification sends no GET RESPONSE";
    card.ClearApduLog();
    ThaiNationalID record;
    EXPECT_THROW(ReadCardFields(send, record), CardError);
    EXPECT_EQ(card.ApduLog(), (std::vector<std::string>{"80B00000020004", "00C0000004"}));
    std::vector<std::uint8_t> photo;
    EXPECT_FALSE(ReadCardPhoto(send, photo).Ok());
    EXPECT_TRUE(photo.empty());
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
