// The one owner of what follows a clerk's read: the data log's line and the photograph written for each
// of the clerk's reads, nothing for a page's read, the fill asked for once the read has given what it will
// give, and nothing of a card whose data cannot be shown. The window and the headless agent both write
// through it, so the line here is the line either writes.
#include <EventLoopWait.h>
#include <SampleRecord.h>

#include <CardOutputs.h>
#include <DataFolder.h>
#include <LogLine.h>
#include <SettingsFile.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

const std::vector<std::uint8_t> Jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0xFF, 0xD9};

std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ReadDescription Read(int id, ReadPurpose purpose) {
    ReadDescription read;
    read.Id = id;
    read.Reader = "Reader A";
    read.Purpose = purpose;
    read.CardType = 0;
    return read;
}

// What the outputs handed to a front end.
struct Told {
    int shown = 0, photos = 0, cleared = 0;
    std::vector<std::string> dataFailures, writeFailures, photoFailures;
    std::vector<FillRequest> fills;

    void Attach(CardOutputs& outputs) {
        QObject::connect(&outputs, &CardOutputs::cleared, [this] { ++cleared; });
        QObject::connect(&outputs, &CardOutputs::cardShown, [this](const CardOutput&) { ++shown; });
        QObject::connect(&outputs, &CardOutputs::photoShown, [this](const CardOutput&) { ++photos; });
        QObject::connect(&outputs, &CardOutputs::dataFailed,
                         [this](const std::string& message) { dataFailures.push_back(message); });
        QObject::connect(&outputs, &CardOutputs::writeFailed,
                         [this](const std::string& message, bool) { writeFailures.push_back(message); });
        QObject::connect(&outputs, &CardOutputs::photoFailed, [this](const std::string& message, bool error) {
            photoFailures.push_back((error ? "box: " : "log: ") + message);
        });
        QObject::connect(&outputs, &CardOutputs::fillRequested,
                         [this](const FillRequest& fill) { fills.push_back(fill); });
    }
};

class CardOutputsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.isValid());
        OutputSettings s;
        s.Options.DateStyle = 2;
        s.Options.CIDStyle = 2;
        s.Options.SexForm = 1;
        s.Options.DataPath = data.path().toStdString();
        s.AutoSave = true;
        s.CustomText = {"c1", "ค่า 2", "", "x;y"};
        s.TemplateText = "CID;[TAB];TFULL;[ENTER]";
        settings = s;
        outputs.Clock = [] { return ClockReading{CalendarDate{2024, 3, 5}, 9, 5}; };
        outputs.SetSettings(settings);
        told.Attach(outputs);
    }

    // One read as the session tells it.
    void Deliver(const ReadDescription& read, const ThaiNationalID& record, bool photo) {
        outputs.CardIdentified(read);
        ReadDescription withData = read;
        withData.DataRead = true;
        outputs.DataRead(withData, record);
        if (photo)
            outputs.PhotoRead(withData, Jpeg);
    }
    bool Written() {
        return WaitUntil([&] { return outputs.Idle(); }, 5s);
    }
    std::filesystem::path Folder() const { return std::filesystem::path(data.path().toStdString()) / "VELUNAR"; }
    std::string LogText() const { return FileText(Folder() / "Data.txt"); }
    bool PhotoSaved() const { return std::filesystem::exists(Folder() / (SampleRecord().CID + ".jpg")); }

    QTemporaryDir data;
    OutputSettings settings;
    CardOutputs outputs;
    Told told;
};

// The line both front ends write for the sample card on 5 March 2024 at 09:05: the read's date and time,
// the ages worked out for that day (years.months), the custom fields, and the photograph's column only with the
// photograph.
std::string ExpectedLine(const std::string& dataPath, bool photo) {
    std::string line = "5/03/2567,09:05,\"1-1017-00203-45-1\",นาย,สมมติ,กลาง ทดลอง,Mr.,Sommot,Klang Thodlong,"
                       "20/05/2530,M,พุทธ,30.8 ปี,36.10 ปี,99/9,หมู่ที่ 5,ตรอกวัด,ซอยสอง,ถนนสายหนึ่ง,ตำบลบางรัก,"
                       "อำเภอเมืองนนทบุรี,จังหวัดนนทบุรี,16/01/2561,19/05/2570,\"1234-56-78901234\","
                       "อำเภอเมืองนนทบุรี/นนทบุรี,\"1234-02-12345678\",c1,ค่า 2,,x;y";
    if (photo)
        line += "," + dataPath + "/VELUNAR/1101700203451.jpg";
    return line;
}

// A new log: the header, then the line.
std::string LogFile(const std::string& line) {
    return std::string(DataLogHeader) + "\r\n" + line + "\r\n";
}

} // namespace

TEST_F(CardOutputsTest, EachClerksReadIsLoggedSavedAndFilledOnceAndAPagesReadMakesNothing) {
    struct Case {
        const char* name;
        ReadPurpose purpose;
        bool photo;
    };
    const Case cases[] = {
        {"insertion with the photograph", ReadPurpose::Insertion, true},
        {"insertion without it", ReadPurpose::Insertion, false},
        {"the clerk's press", ReadPurpose::Button, true},
        {"a page's read", ReadPurpose::Link, true},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Folder());
        told = Told{};
        outputs.disconnect();
        told.Attach(outputs);
        settings.Options.ReadPhoto = c.photo;
        outputs.SetSettings(settings);
        outputs.SetFillActive(true);

        const ReadDescription read = Read(++id, c.purpose);
        outputs.CardIdentified(read);
        ReadDescription withData = read;
        withData.DataRead = true;
        outputs.DataRead(withData, SampleRecord());
        // With the photograph to come, nothing is typed before it.
        EXPECT_EQ(told.fills.size(), c.purpose != ReadPurpose::Link && !c.photo ? 1u : 0u);
        if (c.photo)
            outputs.PhotoRead(withData, Jpeg);
        ASSERT_TRUE(Written());

        if (c.purpose == ReadPurpose::Link) {
            EXPECT_FALSE(std::filesystem::exists(Folder() / "Data.txt"));
            EXPECT_FALSE(PhotoSaved());
            EXPECT_TRUE(told.fills.empty());
            EXPECT_EQ(told.shown + told.cleared, 0);
            continue;
        }
        EXPECT_EQ(LogText(), LogFile(ExpectedLine(data.path().toStdString(), c.photo)));
        EXPECT_EQ(PhotoSaved(), c.photo);
        ASSERT_EQ(told.fills.size(), 1u);
        EXPECT_EQ(told.fills[0].Record.CID, SampleRecord().CID);
        EXPECT_EQ(told.fills[0].Record.Custom2, "ค่า 2");
        EXPECT_EQ(told.fills[0].TemplateText, settings.TemplateText);
        EXPECT_EQ(told.fills[0].Photo, c.photo ? Jpeg : std::vector<std::uint8_t>{});
        EXPECT_EQ(outputs.Current().LogLine, ExpectedLine(data.path().toStdString(), c.photo));
        EXPECT_TRUE(told.writeFailures.empty());
    }
}

// A photograph that does not come after the data still leaves the line, and the form is still typed
// without it; only a photograph that came and is no picture opens a box.
TEST_F(CardOutputsTest, AReadWhosePhotographFailsIsStillLoggedAndTyped) {
    struct Case {
        const char* name;
        ReadFailure failure;
        bool decodes; // the photograph came, and the display can decode it
        std::string told;
    };
    const Case cases[] = {
        {"the card's answer was short", ReadFailure::Photo, true, "box: photo short"},
        {"the card stopped answering", ReadFailure::Exchange, true, "log: stopped"},
        {"a picture the display cannot decode", ReadFailure::Photo, false,
         "box: Read picture failed: the card's picture cannot be decoded"},
    };
    settings.Options.ReadPhoto = true;
    outputs.SetSettings(settings);
    outputs.SetFillActive(true);
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Folder());
        told.fills.clear();
        told.photoFailures.clear();
        outputs.PictureDecodes = [&c](const std::vector<std::uint8_t>&) { return c.decodes; };
        ReadDescription read = Read(++id, ReadPurpose::Insertion);
        outputs.CardIdentified(read);
        read.DataRead = true;
        outputs.DataRead(read, SampleRecord());
        if (!c.decodes)
            outputs.PhotoRead(read, Jpeg);
        else
            outputs.ReadFailed(read, c.failure, c.told.substr(5));
        ASSERT_TRUE(Written());
        EXPECT_EQ(told.photoFailures, std::vector<std::string>{c.told});
        EXPECT_EQ(LogText(), LogFile(ExpectedLine(data.path().toStdString(), true)));
        EXPECT_FALSE(PhotoSaved());
        ASSERT_EQ(told.fills.size(), 1u);
        EXPECT_TRUE(told.fills[0].Photo.empty());
        EXPECT_TRUE(outputs.Current().Photo.empty());
    }
}

// A date that is not a date cannot be shown: nothing is logged, saved or typed for that card, and the card
// shown before stays.
TEST_F(CardOutputsTest, DataThatCannotBeShownMakesNothing) {
    outputs.SetFillActive(true);
    Deliver(Read(1, ReadPurpose::Insertion), SampleRecord(), false);
    ASSERT_TRUE(Written());
    const std::string firstLog = LogText();
    told.fills.clear();

    ThaiNationalID broken = SampleRecord();
    broken.CID = "3100600000000";
    broken.ExpiryDate = "2570XX19";
    ReadDescription read = Read(2, ReadPurpose::Insertion);
    read.DataRead = true;
    outputs.DataRead(read, broken);
    outputs.PhotoRead(read, Jpeg);
    ASSERT_TRUE(Written());
    ASSERT_EQ(told.dataFailures.size(), 1u);
    EXPECT_EQ(LogText(), firstLog);
    EXPECT_TRUE(told.fills.empty());
    EXPECT_FALSE(std::filesystem::exists(Folder() / "3100600000000.jpg"));
    EXPECT_EQ(outputs.Current().Record.CID, SampleRecord().CID);
}

// Rounding the ages up after a read shows the card's ages anew; the line written stays as it was.
TEST_F(CardOutputsTest, RoundingTheAgesUpChangesTheCardShownNotTheLineWritten) {
    Deliver(Read(1, ReadPurpose::Insertion), SampleRecord(), false);
    ASSERT_TRUE(Written());
    const std::string line = LogText();
    std::string agesTold;
    QObject::connect(&outputs, &CardOutputs::agesChanged,
                     [&](const CardOutput& card) { agesTold = card.Display.ageAtIssue + " " + card.Display.ageNow; });
    settings.RoundAgesUp = true;
    outputs.SetSettings(settings);
    EXPECT_EQ(agesTold, "31 37");
    EXPECT_EQ(outputs.Current().Record.AgeNow, "37");
    ASSERT_TRUE(Written());
    EXPECT_EQ(LogText(), line);
}

// The window and the agent take the same settings from the same file.
TEST_F(CardOutputsTest, SettingsComeFromTheSettingsFile) {
    const std::filesystem::path file = std::filesystem::path(data.path().toStdString()) / "velunar.INI";
    std::ofstream(file) << "[MAIN]\r\nAUTOSAVE=1\r\nPICTURE=1\r\n[CONFIG]\r\nYEARSOLD=1\r\nCUST2TXT=ห้อง 2\r\nPATH="
                        << data.path().toStdString()
                        << "\r\nLOGSTYLE=1\r\nSPLITTER=1\r\nTEMPLATE=2\r\n"
                           "[TEMPLATE]\r\nTEMPLATE2=CID;[TAB];TFULL\r\n";
    const OutputSettings s = LoadOutputSettings(file, std::filesystem::path(data.path().toStdString()) / "Documents");
    EXPECT_TRUE(s.AutoSave);
    EXPECT_TRUE(s.Options.ReadPhoto);
    EXPECT_TRUE(s.RoundAgesUp);
    EXPECT_EQ(s.CustomText[1], "ห้อง 2");
    EXPECT_EQ(s.Options.DataPath, data.path().toStdString());
    EXPECT_EQ(s.Options.LogStyle, 1);
    EXPECT_EQ(s.Options.Splitter, ";");
    EXPECT_EQ(s.TemplateText, "CID;[TAB];TFULL");
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
