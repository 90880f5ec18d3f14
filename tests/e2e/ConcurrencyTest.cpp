// What happens at once, in the real window on the private smart-card stack: another counter's lock on
// the shared log while cards are read, the refusal box open while a card goes into the other reader,
// a card pulled out during the waits, and velunar-read reading the same card as the window.
#include <MainWindowFixture.h>

#include <LinkClient.h>
#include <LockHolder.h>
#include <TestFiles.h>

#include <CardImage.h>
#include <CardJson.h>
#include <CardRead.h>
#include <DemoRecord.h>
#include <VirtualCard.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <fstream>

namespace {

constexpr std::uint16_t Port = 47211; // each test has its own network namespace
const QString Reader1 = QStringLiteral("Virtual PCD 00 01");
const QString Site = QStringLiteral("http://counter.example");

CardPerson Person(const char* first12) {
    CardPerson person = DemoPerson();
    person.cid = std::string(first12) + CidCheckDigit(first12);
    return person;
}

QByteArray PhotoArea() {
    std::vector<std::uint8_t> area = DemoPhotoJpeg();
    area.resize(CardMap::PhotoLength, 0);
    return QByteArray(reinterpret_cast<const char*>(area.data()), static_cast<qsizetype>(area.size()));
}

class ConcurrencyTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(data.isValid());
        pcscd.Start();
    }

    // Automatic mode, photograph and log on, the given waits, the link on for Site.
    void WriteSettings(int readDelay, int photoDelay) {
        std::ofstream(SettingsFile(), std::ios::binary)
            << "[MAIN]\r\nAUTORUN=1\r\nAUTOSAVE=1\r\nPICTURE=1\r\n[CONFIG]\r\nREADDELAY=" << readDelay
            << "\r\nPHOTODELAY=" << photoDelay << "\r\nPATH=" << data.path().toStdString()
            << "\r\n[API]\r\nENABLED=1\r\nALLOW=" << Site.toStdString() << "\r\n";
    }

    void CountReads() {
        QObject::connect(form->Session.get(), &ReadSession::readEnded,
                         [this](const ReadDescription& read, ReadState state) {
                             if (state == ReadState::Done)
                                 done.push_back(read.Reader);
                         });
    }

    QMessageBox* OpenBox() const { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }
    QString LogFile() const { return data.path() + QStringLiteral("/VELUNAR/Data.txt"); }

    QTemporaryDir data;
    PcscdProcess pcscd;
    std::vector<std::string> done;
};

} // namespace

// Another program holds the shared log's lock for 2 s while two cards are read with no waits: both reads
// run to their end in the meantime, no box opens, and both lines arrive once the lock is let go.
TEST_F(ConcurrencyTest, ALockHeldOnTheLogByAnotherProgramHoldsUpNoRead) {
    WriteSettings(0, 0);
    ASSERT_TRUE(QDir().mkpath(data.path() + QStringLiteral("/VELUNAR")));
    const std::string log = LogFile().toStdString();
    TimedLockHolder holder(log, std::chrono::seconds(2));
    ASSERT_TRUE(holder.Holding());

    OpenWindow();
    CountReads();
    const CardPerson first = Person("310010012345"), second = Person("310010054321");
    VirtualCard card0(CardKind::ThaiT0, BuildCardImage(first), VpcdFirstPort);
    VirtualCard card1(CardKind::ThaiT0, BuildCardImage(second), VpcdFirstPort + 1);
    ASSERT_TRUE(card0.Insert());
    ASSERT_TRUE(card1.Insert());
    ASSERT_TRUE(WaitUntil([&] { return done.size() == 2; }, 10s)) << Log().join('\n').toStdString();
    EXPECT_TRUE(holder.StillHolding()) << "both cards were read while the lock was held";
    EXPECT_EQ(OpenBox(), nullptr);

    ASSERT_TRUE(WaitUntil(
        [&] {
            const QByteArray text = ReadBytes(LogFile());
            return text.contains(QByteArray::fromStdString(first.cid)) &&
                   text.contains(QByteArray::fromStdString(second.cid));
        },
        6s))
        << Log().join('\n').toStdString();
    holder.Wait();
    const QList<QByteArray> lines = ReadBytes(LogFile()).split('\n');
    ASSERT_EQ(lines.size(), 3) << "one line per read, nothing else";
    const std::string firstRead = done[0] == Reader0.toStdString() ? first.cid : second.cid;
    EXPECT_TRUE(lines[0].contains(QByteArray::fromStdString(firstRead))) << "in the order read";
    EXPECT_TRUE(Log().filter(QStringLiteral("Cannot lock")).isEmpty()) << Log().join('\n').toStdString();
}

// The refusal box of a payment card stays open while a Thai card goes into the other reader: that card is
// read, shown and handed to the link all the same, and the box is still there for the clerk.
TEST_F(ConcurrencyTest, ACardIsReadWhileTheRefusalBoxIsOpen) {
    WriteSettings(0, 0);
    OpenWindow();
    LinkClient page(Site);
    ASSERT_TRUE(page.OpenAndWait(Port));
    ASSERT_TRUE(page.WaitForType(QStringLiteral("hello")));

    VirtualCard visa(CardKind::Visa, {}, VpcdFirstPort);
    ASSERT_TRUE(visa.Insert());
    ASSERT_TRUE(WaitUntil([&] { return OpenBox() != nullptr; })) << Log().join('\n').toStdString();
    QMessageBox* box = OpenBox();
    EXPECT_EQ(box->text(), QStringLiteral("ขออภัย ตรวจพบบัตร VISA Card ไม่ใช่บัตรประชาชน"));

    const CardPerson person = DemoPerson();
    VirtualCard thai(CardKind::ThaiT0, BuildCardImage(person), VpcdFirstPort + 1);
    ASSERT_TRUE(thai.Insert());
    ASSERT_TRUE(WaitUntil([&] { return page.Count(QStringLiteral("photo")) == 1; }, 8s))
        << Log().join('\n').toStdString();
    EXPECT_EQ(page.First(QStringLiteral("card")).value(QStringLiteral("reader")).toString(), Reader1);
    EXPECT_EQ(form->CardData().CID, person.cid);
    EXPECT_FALSE(Find<QLabel>("photoView")->pixmap().isNull());
    EXPECT_EQ(OpenBox(), box) << "the box waits for the clerk";
    box->buttons().first()->click();
    RunFor(200ms);
    EXPECT_EQ(OpenBox(), nullptr) << "one box for one refusal";
}

// A card pulled out while the read waits: the read is cancelled. Nothing is logged as a failure, no box
// opens, no photograph is kept, and the link hears nothing after the card's removal.
TEST_F(ConcurrencyTest, ACardPulledOutDuringTheWaitsLeavesNoErrorBehind) {
    WriteSettings(700, 700);
    OpenWindow();
    LinkClient page(Site);
    ASSERT_TRUE(page.OpenAndWait(Port));
    struct Case {
        const char* wait;
        ReadState state;
        bool dataShown;
    };
    for (const Case& c : {Case{"before the data", ReadState::Waiting, false},
                          Case{"before the photograph", ReadState::WaitingForPhoto, true}}) {
        SCOPED_TRACE(c.wait);
        Find<QPlainTextEdit>("logView")->clear();
        page.messages.clear();
        const CardPerson person = Person(c.dataShown ? "310010099991" : "310010099982");
        VirtualCard card(CardKind::ThaiT0, BuildCardImage(person));
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitUntil([&] { return form->Session->CurrentState() == c.state && form->ReadInProgress(); }, 8s));
        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card"), 8s));
        RunFor(std::chrono::milliseconds(CardRead::RemovalCheckMs + 300));
        const QStringList log = Log();
        for (const QString& line : log)
            EXPECT_FALSE(line.contains(QStringLiteral("failed"), Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_EQ(OpenBox(), nullptr);
        EXPECT_EQ(form->CardData().CID == person.cid, c.dataShown);
        EXPECT_TRUE(Find<QLabel>("photoView")->pixmap().isNull());
        EXPECT_TRUE(form->PhotoPath().empty());
        ASSERT_FALSE(page.Types().empty());
        EXPECT_EQ(page.Types().back(), QStringLiteral("card-removed"));
        EXPECT_EQ(page.Count(QStringLiteral("error")), 0);
    }
}

// velunar-read and the window read one card at the same moment, several times: each command of one
// could come between a command of the other and its GET RESPONSE, were the steps not transactions.
TEST_F(ConcurrencyTest, VelunarReadAndTheWindowReadOneCardAtOnce) {
    WriteSettings(0, 0);
    OpenWindow();
    CountReads();
    const CardPerson person = DemoPerson();
    const QDate today = QDate::currentDate();
    QJsonObject expected = CardJson(ExpectedDemoRecord(), CalendarDate{today.year(), today.month(), today.day()});
    expected.insert(QStringLiteral("photo"), QString::fromLatin1(PhotoArea().toBase64()));
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        done.clear();
        QProcess command;
        command.start(QStringLiteral(VELUNAR_READ_PATH),
                      {QStringLiteral("--wait"), QStringLiteral("10"), QStringLiteral("--photo")});
        ASSERT_TRUE(command.waitForStarted());
        RunFor(300ms); // both wait for the card
        VirtualCard card(CardKind::ThaiT0, BuildCardImage(person));
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitUntil([&] { return command.state() == QProcess::NotRunning && done.size() == 1; }, 15s))
            << Log().join('\n').toStdString();
        EXPECT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(command.readAllStandardOutput()).object(), expected);
        EXPECT_EQ(form->CardData().CID, person.cid);
        EXPECT_EQ(form->CardData().ThaiFullName, ExpectedDemoRecord().ThaiFullName);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(form->PhotoJpeg().data()),
                             static_cast<qsizetype>(form->PhotoJpeg().size())),
                  PhotoArea());
        EXPECT_EQ(Log().filter(QStringLiteral("failed")).size(), 0) << Log().join('\n').toStdString();
        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card"), 8s));
    }
}
