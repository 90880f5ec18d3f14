// Step 3's photo read against a card image served through SendApduFn, the T=0 way (61xx and
// GET RESPONSE) and with the data at once, and against cards that fail at each chunk in turn.
#include "PhotoReader.h"

#include <CardImage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The T=0 styles differ in the GET RESPONSE they answer: P2 00, or P2 01 on the older generation.
enum class Style { WaitingBytes, OlderWaitingBytes, DirectData };

// How an exchange goes wrong at the chosen one.
enum class Fault {
    TransmitFails, // the exchange itself fails
    NoData,        // succeeds with nothing: what a card pulled out mid-exchange gives
    ShortData,     // a chunk one byte short
};

const char* FaultName(Fault fault) {
    switch (fault) {
    case Fault::TransmitFails:
        return "transmit fails";
    case Fault::NoData:
        return "no data";
    case Fault::ShortData:
        return "a byte short";
    }
    return "?";
}

std::string SpacedHex(const std::uint8_t* bytes, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", static_cast<unsigned>(bytes[i]));
        text += pair;
    }
    return text;
}

std::vector<std::uint8_t> CommandBytes(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Answers READ BINARY ("80 B0 P1 P2 02 00 len") and GET RESPONSE from a card image, the way the
// window's SendAPDU reports answers: data as spaced hex, "XX" for 61XX, "" for any other status.
class FakePhotoCard {
public:
    FakePhotoCard(std::vector<std::uint8_t> image, Style style) : m_image(std::move(image)), m_style(style) {}

    SendApduFn Send() {
        return [this](std::string& response, const std::string& command) { return Exchange(response, command); };
    }

    void FailAt(std::size_t exchange, Fault fault) {
        m_failAt = static_cast<int>(exchange);
        m_fault = fault;
    }

    std::vector<std::string> sent;

private:
    bool Exchange(std::string& response, const std::string& command) {
        const bool failing = static_cast<int>(sent.size()) == m_failAt;
        sent.push_back(command);
        if (failing && m_fault == Fault::TransmitFails)
            return false;
        response = Answer(CommandBytes(command), failing && m_fault == Fault::ShortData);
        if (failing && m_fault == Fault::NoData)
            response.clear();
        return true;
    }

    std::string Answer(const std::vector<std::uint8_t>& apdu, bool shortData) {
        if (apdu.size() == 7 && apdu[0] == 0x80 && apdu[1] == 0xB0 && apdu[4] == 0x02 && apdu[5] == 0x00) {
            const std::size_t offset = apdu[2] * 256u + apdu[3];
            std::size_t length = apdu[6];
            if (offset + length > m_image.size())
                return "";
            if (shortData)
                --length;
            if (m_style == Style::DirectData)
                return SpacedHex(m_image.data() + offset, length);
            m_pendingOffset = offset;
            m_pendingLength = length;
            char sw2[3];
            std::snprintf(sw2, sizeof sw2, "%02X", static_cast<unsigned>(length));
            return sw2;
        }
        const std::uint8_t p2 = m_style == Style::OlderWaitingBytes ? 0x01 : 0x00;
        if (apdu.size() == 5 && apdu[0] == 0x00 && apdu[1] == 0xC0 && apdu[2] == 0x00 && apdu[3] == p2 &&
            m_pendingLength != 0) {
            const std::size_t length = std::min<std::size_t>(apdu[4], m_pendingLength);
            m_pendingLength = 0;
            return SpacedHex(m_image.data() + m_pendingOffset, shortData ? length - 1 : length);
        }
        m_pendingLength = 0;
        return "";
    }

    std::vector<std::uint8_t> m_image;
    Style m_style;
    int m_failAt = -1;
    Fault m_fault = Fault::TransmitFails;
    std::size_t m_pendingOffset = 0;
    std::size_t m_pendingLength = 0;
};

std::vector<std::uint8_t> PhotoArea(const std::vector<std::uint8_t>& image) {
    const auto begin = image.begin() + static_cast<std::ptrdiff_t>(CardMap::PhotoOffset);
    return {begin, begin + static_cast<std::ptrdiff_t>(CardMap::PhotoLength)};
}

// A photo that fills the whole area with bytes that differ from chunk to chunk, so that a chunk
// out of place or repeated shows (the demo portrait leaves the last chunks all padding).
CardPerson FullAreaPerson() {
    CardPerson person = DemoPerson();
    person.photo.resize(CardMap::PhotoLength);
    for (std::size_t i = 0; i < person.photo.size(); ++i)
        person.photo[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return person;
}

// The prefix the window would choose from such a card's ATR.
std::string_view PrefixFor(Style style) {
    return style == Style::OlderWaitingBytes ? "00C00001" : "00C00000";
}

std::vector<std::string> ExpectedCommands(Style style) {
    std::vector<std::string> commands;
    for (std::size_t chunk = 0; chunk < PhotoChunkCount; ++chunk) {
        commands.push_back(PhotoChunkCommand(chunk));
        if (style != Style::DirectData)
            commands.push_back(std::string(PrefixFor(style)) + (chunk + 1 < PhotoChunkCount ? "FA" : "76"));
    }
    return commands;
}

const char* StyleName(Style style) {
    switch (style) {
    case Style::WaitingBytes:
        return "T0GetResponse";
    case Style::OlderWaitingBytes:
        return "OlderT0GetResponseP2_01";
    case Style::DirectData:
        return "DirectData";
    }
    return "?";
}

void PrintTo(Style style, std::ostream* os) {
    *os << StyleName(style);
}

class PhotoReadStyle : public testing::TestWithParam<Style> {};

TEST(PhotoChunkCommand, ChunksCoverTheAreaIn250ByteSteps) {
    EXPECT_EQ(PhotoChunkCommand(0), "80B0017B0200FA");
    EXPECT_EQ(PhotoChunkCommand(1), "80B002750200FA");
    EXPECT_EQ(PhotoChunkCommand(19), "80B014090200FA");
    EXPECT_EQ(PhotoChunkCommand(20), "80B01503020076");
}

TEST_P(PhotoReadStyle, ReadsTheWholePhotoAreaInOrder) {
    for (const CardPerson& person : {DemoPerson(), FullAreaPerson()}) {
        SCOPED_TRACE(person.photo.size() == CardMap::PhotoLength ? "full-area photo" : "demo portrait");
        const std::vector<std::uint8_t> image = BuildCardImage(person);
        FakePhotoCard card(image, GetParam());
        std::vector<int> positions;
        std::vector<std::size_t> sentBefore;
        std::vector<std::uint8_t> photo;
        const PhotoReadResult read = ReadCardPhoto(
            card.Send(), photo,
            [&](int position) {
                positions.push_back(position);
                sentBefore.push_back(card.sent.size());
            },
            PrefixFor(GetParam()));
        ASSERT_TRUE(read.Ok()) << read.Error;
        EXPECT_EQ(read.Error, "");
        // The file holds the whole area: the JPEG and the card's zero padding after its end.
        EXPECT_EQ(photo, PhotoArea(image));
        ASSERT_EQ(photo.size(), PhotoAreaLength);
        EXPECT_TRUE(std::equal(person.photo.begin(), person.photo.end(), photo.begin()));
        EXPECT_EQ(card.sent, ExpectedCommands(GetParam()));
        // One call per chunk, numbered 1..21, each before its chunk goes out.
        const std::size_t perChunk = GetParam() == Style::DirectData ? 1 : 2;
        ASSERT_EQ(positions.size(), PhotoChunkCount);
        for (std::size_t i = 0; i < positions.size(); ++i) {
            EXPECT_EQ(positions[i], static_cast<int>(i + 1));
            EXPECT_EQ(sentBefore[i], i * perChunk);
        }
    }
}

TEST_P(PhotoReadStyle, AFaultAtAnyExchangeStopsAtOnceAndGivesNoPhoto) {
    const std::vector<std::uint8_t> image = BuildCardImage(FullAreaPerson());
    const std::size_t perChunk = GetParam() == Style::DirectData ? 1 : 2;
    const std::size_t exchanges = PhotoChunkCount * perChunk;
    for (Fault fault : {Fault::TransmitFails, Fault::NoData, Fault::ShortData}) {
        for (std::size_t failAt = 0; failAt < exchanges; ++failAt) {
            SCOPED_TRACE(std::string(FaultName(fault)) + " at exchange " + std::to_string(failAt));
            FakePhotoCard card(image, GetParam());
            card.FailAt(failAt, fault);
            const std::vector<std::uint8_t> previous = {0xFF, 0xD8, 0x01};
            std::vector<std::uint8_t> photo = previous;
            int calls = 0;
            const PhotoReadResult read = ReadCardPhoto(
                card.Send(), photo, [&](int) { ++calls; }, PrefixFor(GetParam()));
            EXPECT_FALSE(read.Ok());
            EXPECT_EQ(photo, previous);
            const std::size_t chunk = failAt / perChunk;
            // Which part failed, and how, in one line.
            const std::string part = "part " + std::to_string(chunk + 1) + " of 21";
            const std::size_t length = chunk + 1 < PhotoChunkCount ? 250 : 118;
            if (fault == Fault::TransmitFails) {
                EXPECT_EQ(read.Status, PhotoReadStatus::ExchangeFailed);
                EXPECT_EQ(read.Error, "Read picture failed: no answer to " + part);
            } else {
                EXPECT_EQ(read.Status, PhotoReadStatus::ShortChunk);
                EXPECT_EQ(read.Error, "Read picture failed: " + part + " came back with " +
                                          std::to_string(fault == Fault::NoData ? 0 : length - 1) + " of " +
                                          std::to_string(length) + " bytes");
            }
            // A 61xx that promises a byte too few is only found out by the GET RESPONSE after it.
            const bool seenOneLater = GetParam() != Style::DirectData && failAt % 2 == 0 && fault == Fault::ShortData;
            EXPECT_EQ(card.sent.size(), failAt + (seenOneLater ? 2 : 1));
            EXPECT_EQ(calls, static_cast<int>(chunk + 1));
        }
    }
}

// With the other generation's GET RESPONSE the first chunk comes back empty: no photo, nothing more sent.
TEST(PhotoRead, EachGenerationNeedsItsOwnGetResponse) {
    const std::vector<std::uint8_t> image = BuildCardImage(DemoPerson());
    for (Style style : {Style::OlderWaitingBytes, Style::WaitingBytes}) {
        SCOPED_TRACE(StyleName(style));
        FakePhotoCard card(image, style);
        const std::string_view wrong =
            PrefixFor(style == Style::WaitingBytes ? Style::OlderWaitingBytes : Style::WaitingBytes);
        std::vector<std::uint8_t> photo;
        EXPECT_FALSE(ReadCardPhoto(card.Send(), photo, {}, wrong).Ok());
        EXPECT_TRUE(photo.empty());
        EXPECT_EQ(card.sent, (std::vector<std::string>{PhotoChunkCommand(0), std::string(wrong) + "FA"}));
    }
}

INSTANTIATE_TEST_SUITE_P(CardStyles, PhotoReadStyle,
                         testing::Values(Style::WaitingBytes, Style::OlderWaitingBytes, Style::DirectData),
                         [](const testing::TestParamInfo<Style>& param) {
                             return std::string(StyleName(param.param));
                         });

// What the photo area holds when it is not a picture, and pictures with the card's padding after them.
TEST(PhotoPictureProblem, TellsAPictureFromAnAreaThatHoldsNone) {
    const std::vector<std::uint8_t>& jpeg = DemoPhotoJpeg();
    std::vector<std::uint8_t> padded = jpeg;
    padded.resize(PhotoAreaLength, 0);
    std::vector<std::uint8_t> garbage(PhotoAreaLength);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    // The demo JPEG's segments up to its first one, then a start of scan with no frame header before it.
    std::vector<std::uint8_t> noFrame = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x02};
    noFrame.resize(PhotoAreaLength, 0);
    std::vector<std::uint8_t> startOnly = {0xFF, 0xD8, 0xFF};
    startOnly.resize(PhotoAreaLength, 0);
    std::vector<std::uint8_t> longSegment = {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xF0};
    longSegment.resize(PhotoAreaLength, 0x11);
    std::vector<std::uint8_t> endsAtOnce = {0xFF, 0xD8, 0xFF, 0xD9};
    endsAtOnce.resize(PhotoAreaLength, 0);
    const std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + 40); // inside the header segments

    const std::string damaged = "Read picture failed: the card's picture is damaged (";
    const struct {
        const char* name;
        std::vector<std::uint8_t> area;
        std::string problem;
    } cases[] = {
        {"the demo portrait and padding", padded, ""},
        {"the portrait alone", jpeg, ""},
        {"a second read's portrait with bytes after its end",
         [&] {
             std::vector<std::uint8_t> v = jpeg;
             v.insert(v.end(), {'v', '2'});
             v.resize(PhotoAreaLength, 0);
             return v;
         }(),
         ""},
        {"all zero bytes", std::vector<std::uint8_t>(PhotoAreaLength, 0),
         "Read picture failed: the card's photo area is empty"},
        {"nothing at all", {}, "Read picture failed: the card's photo area is empty"},
        {"garbage", garbage,
         "Read picture failed: the card's photo area holds no JPEG picture (it starts " +
             [&] {
                 char text[16];
                 std::snprintf(text, sizeof text, "%02X %02X %02X %02X", garbage[0], garbage[1], garbage[2],
                               garbage[3]);
                 return std::string(text);
             }() +
             ")"},
        {"all 0xFF", std::vector<std::uint8_t>(PhotoAreaLength, 0xFF),
         "Read picture failed: the card's photo area holds no JPEG picture (it starts FF FF FF FF)"},
        {"a start and zeros", startOnly, damaged + "a misplaced marker at byte 3)"},
        {"image data without a frame", noFrame, damaged + "image data without a frame header)"},
        {"a segment past the end", longSegment, damaged + "a segment at byte 2 runs past the photo area)"},
        {"an end before the image data", endsAtOnce, damaged + "it ends before its image data)"},
        {"cut in its header", cut, damaged + "a segment at byte 20 runs past the photo area)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhotoPictureProblem(c.area), c.problem) << c.name;
}

} // namespace
