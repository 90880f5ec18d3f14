// Several readers under the real window and the private pcscd with both vpcd readers: a card in
// any reader is read from that reader, one read at a time, and a pinned reader is the only one read.
#include <MainWindowFixture.h>
#include <TestFiles.h>

#include <CardImage.h>
#include <VirtualCard.h>

#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>

namespace {

const QString Reader1 = QStringLiteral("Virtual PCD 00 01");

CardPerson SecondPerson() {
    CardPerson person = DemoPerson();
    const std::string first12 = "310990012345";
    person.cid = first12 + CidCheckDigit(first12);
    person.thaiName = {"นาย", "สมมุติ", "", "ใจดี"};
    person.engName = {"Mr.", "Sommut", "", "Jaidee"};
    return person;
}

class ReadersTest : public MainWindowTest {
protected:
    // Automatic mode with auto-save into a folder of the test's own; the waits are short but keep
    // their order (a read still spans several passes of the event loop).
    void OpenReading(const std::string& extraConfig = {}, int readDelay = 300) {
        ASSERT_TRUE(data.isValid());
        QFile settings(QString::fromStdString(SettingsFile().string()));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[MAIN]\r\nAUTORUN=1\r\nAUTOSAVE=1\r\nPICTURE=0\r\n[CONFIG]\r\nPATH=" + data.path().toUtf8() +
                       "\r\nREADDELAY=" + QByteArray::number(readDelay) + "\r\nPHOTODELAY=0\r\n" +
                       QByteArray::fromStdString(extraConfig));
        settings.close();
        OpenWindow();
        ASSERT_EQ(form->Session->ReadDelay(), readDelay) << "the wait comes from the settings file";
        ASSERT_TRUE(WaitUntil([&] { return form->ReaderNames().size() == 2; }));
    }

    // The citizen numbers in the data log, in the order they were written.
    QStringList LoggedCids() const {
        QStringList cids;
        const QList<QByteArray> lines = ReadBytes(DataLogPath(data.path())).split('\n');
        static const QRegularExpression quotedCid(QStringLiteral("\"([0-9]{13})\""));
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (const auto match = quotedCid.match(QString::fromUtf8(lines[i])); match.hasMatch())
                cids << match.captured(1);
        return cids;
    }

    bool CardSeen(const QString& reader, bool present) {
        return WaitUntil([&] { return form->Session->CardPresent(reader.toStdString()) == present; });
    }

    QTemporaryDir data;
};

} // namespace

TEST_F(ReadersTest, ACardOnlyInTheSecondReaderIsReadFromIt) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenReading();
    const CardPerson person = DemoPerson();
    VirtualCard second(CardKind::ThaiT0, BuildCardImage(person), VpcdFirstPort + 1);
    ASSERT_TRUE(second.Insert());
    ASSERT_TRUE(WaitUntil([&] { return LoggedCids().size() == 1; }, 8s)) << Log().join('\n').toStdString();
    EXPECT_EQ(LoggedCids(), QStringList{QString::fromStdString(person.cid)});
    EXPECT_EQ(Panel(0), Reader1) << "the first panel names the reader read";
    EXPECT_EQ(form->ReadingReader(), Reader1.toStdString());
    EXPECT_FALSE(Text("citizenNumberValue").isEmpty());
    EXPECT_GT(second.ApduCount(), 7);

    second.Remove();
    ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    EXPECT_EQ(Text("cardStatusValue"), QStringLiteral("ไม่ได้เสียบบัตร"));
}

// Cards in both readers at once, and a card put in one reader while the other is read: every card
// is read, whole, one after the other; the waiting card gets no command before the first read ends.
TEST_F(ReadersTest, CardsInBothReadersAreReadOneAfterTheOther) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenReading({}, 600);
    const CardPerson a = DemoPerson();
    const CardPerson b = SecondPerson();
    VirtualCard first(CardKind::ThaiT0, BuildCardImage(a));
    VirtualCard second(CardKind::ThaiT0, BuildCardImage(b), VpcdFirstPort + 1);

    struct Case {
        const char* name;
        bool insertSecondDuringRead; // false: both go in together
    };
    for (const Case& c : {Case{"together", false}, Case{"during a read", true}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(DataLogPath(data.path()));
        first.ClearApduLog();
        second.ClearApduLog();
        ASSERT_TRUE(first.Insert());
        if (c.insertSecondDuringRead) {
            ASSERT_TRUE(
                WaitUntil([&] { return form->ReadInProgress() && form->ReadingReader() == Reader0.toStdString(); }));
        }
        ASSERT_TRUE(second.Insert());

        // Whichever reader is read first, the other gets nothing until that read has ended: told by the
        // session's own start and end of each read, and the APDUs each card received by then.
        std::string firstRead, open;
        bool overlapped = false;
        const auto other = [&](const std::string& reader) -> const VirtualCard& {
            return reader == Reader0.toStdString() ? second : first;
        };
        if (form->ReadInProgress())
            firstRead = open = form->ReadingReader();
        QObject guard;
        QObject::connect(form->Session.get(), &ReadSession::readStarted, &guard, [&](const ReadDescription& read) {
            if (!open.empty()) {
                overlapped = true;
                ADD_FAILURE() << read.Reader << " was read while " << open << " was";
            }
            if (firstRead.empty()) {
                firstRead = read.Reader;
                if (other(read.Reader).ApduCount() > 0)
                    ADD_FAILURE() << "the other card was sent commands before the first read began";
            }
            open = read.Reader;
        });
        QObject::connect(form->Session.get(), &ReadSession::readEnded, &guard,
                         [&](const ReadDescription& read, ReadState) {
                             if (read.Reader == firstRead && other(read.Reader).ApduCount() > 0) {
                                 overlapped = true;
                                 ADD_FAILURE() << "while " << firstRead << " was read, the other card took over:\n"
                                               << Log().join('\n').toStdString();
                             }
                             open.clear();
                         });
        ASSERT_TRUE(WaitUntil([&] { return LoggedCids().size() == 2; }, 10s)) << Log().join('\n').toStdString();
        EXPECT_FALSE(overlapped) << "a card was sent commands while the other reader's card was read";
        const QStringList expected = firstRead == Reader0.toStdString()
                                         ? QStringList{QString::fromStdString(a.cid), QString::fromStdString(b.cid)}
                                         : QStringList{QString::fromStdString(b.cid), QString::fromStdString(a.cid)};
        EXPECT_EQ(LoggedCids(), expected);
        if (c.insertSecondDuringRead) {
            EXPECT_EQ(firstRead, Reader0.toStdString());
            EXPECT_EQ(Panel(0), Reader1) << "the card that waited is read last";
            EXPECT_EQ(Text("citizenNumberValue").remove(QLatin1Char(' ')), QString::fromStdString(b.cid));
        }
        first.Remove();
        second.Remove();
        ASSERT_TRUE(CardSeen(Reader0, false));
        ASSERT_TRUE(CardSeen(Reader1, false));
    }
}

// The card pulled from the reader being read, with a card waiting in the other: the waiting card is
// still read, and the pulled one leaves no line.
TEST_F(ReadersTest, AWaitingCardIsReadWhenTheCardBeingReadIsPulled) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenReading({}, 800);
    const CardPerson b = SecondPerson();
    VirtualCard first(CardKind::ThaiT0, BuildCardImage(DemoPerson()));
    VirtualCard second(CardKind::ThaiT0, BuildCardImage(b), VpcdFirstPort + 1);
    ASSERT_TRUE(first.Insert());
    ASSERT_TRUE(WaitUntil([&] { return form->ReadInProgress(); }));
    ASSERT_TRUE(second.Insert());
    ASSERT_TRUE(CardSeen(Reader1, true));
    first.Remove();
    ASSERT_TRUE(WaitUntil([&] { return LoggedCids().size() == 1; }, 10s)) << Log().join('\n').toStdString();
    EXPECT_EQ(LoggedCids(), QStringList{QString::fromStdString(b.cid)});
    EXPECT_EQ(Panel(0), Reader1);
}

// Manual mode: the read button reads the reader whose card went in last.
TEST_F(ReadersTest, ManualModeReadsTheNewestCard) {
    PcscdProcess pcscd;
    pcscd.Start();
    ASSERT_TRUE(data.isValid());
    OpenWindow();
    ASSERT_EQ(form->RunMode(), 0);
    form->Session->SetReadDelay(0);
    ASSERT_TRUE(WaitUntil([&] { return form->ReaderNames().size() == 2; }));
    const CardPerson a = DemoPerson();
    const CardPerson b = SecondPerson();
    VirtualCard first(CardKind::ThaiT0, BuildCardImage(a));
    VirtualCard second(CardKind::ThaiT0, BuildCardImage(b), VpcdFirstPort + 1);

    ASSERT_TRUE(second.Insert());
    ASSERT_TRUE(WaitForPanel(1, QStringLiteral("Card inserted")));
    EXPECT_EQ(Panel(0), Reader1);
    ASSERT_TRUE(first.Insert());
    ASSERT_TRUE(WaitForPanel(0, Reader0));
    auto* start = Find<QAbstractButton>("readButton");
    ASSERT_TRUE(WaitUntil([&] { return start->isEnabled(); }));
    start->click();
    ASSERT_TRUE(WaitUntil([&] { return !Text("citizenNumberValue").isEmpty(); }, 5s)) << Log().join('\n').toStdString();
    EXPECT_EQ(Text("citizenNumberValue").remove(QLatin1Char(' ')), QString::fromStdString(a.cid));
    EXPECT_EQ(second.ApduCount(), 0);

    // The newest card leaves: the button reads the one still in the other reader.
    first.Remove();
    ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    ASSERT_TRUE(WaitUntil([&] { return start->isEnabled(); })) << "the card in the other reader can be read";
    start->click();
    ASSERT_TRUE(WaitUntil(
        [&] { return Text("citizenNumberValue").remove(QLatin1Char(' ')) == QString::fromStdString(b.cid); }, 5s))
        << Log().join('\n').toStdString();
    EXPECT_EQ(Panel(0), Reader1);
}

TEST_F(ReadersTest, APinnedReaderIsTheOnlyOneRead) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenReading("READER=Virtual PCD 00 01\r\n");
    const CardPerson a = DemoPerson();
    const CardPerson b = SecondPerson();
    VirtualCard first(CardKind::ThaiT0, BuildCardImage(a));
    VirtualCard second(CardKind::ThaiT0, BuildCardImage(b), VpcdFirstPort + 1);
    ASSERT_TRUE(first.Insert());
    ASSERT_TRUE(CardSeen(Reader0, true));
    ASSERT_TRUE(second.Insert());
    ASSERT_TRUE(WaitUntil([&] { return LoggedCids().size() == 1; }, 8s)) << Log().join('\n').toStdString();
    EXPECT_EQ(LoggedCids(), QStringList{QString::fromStdString(b.cid)});
    EXPECT_EQ(first.ApduCount(), 0) << "the reader that is not pinned is never read";
    EXPECT_EQ(Panel(0), Reader1);
}

TEST_F(ReadersTest, APinnedReaderThatIsAbsentIsNamedAndNoOtherIsRead) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenReading("READER=USB Smart Card Reader 00 00\r\n");
    EXPECT_TRUE(WaitForPanel(0, QStringLiteral("Reader not found: USB Smart Card Reader 00 00")))
        << Panel(0).toStdString();
    VirtualCard first(CardKind::ThaiT0, BuildCardImage(DemoPerson()));
    ASSERT_TRUE(first.Insert());
    ASSERT_TRUE(CardSeen(Reader0, true));
    RunFor(500ms); // a read would have sent its first SELECT at once
    EXPECT_EQ(first.ApduCount(), 0);
    EXPECT_TRUE(LoggedCids().isEmpty());
    EXPECT_EQ(Panel(0), QStringLiteral("Reader not found: USB Smart Card Reader 00 00"));
    EXPECT_NE(Panel(1), QStringLiteral("Card inserted"));
}
