// Running all day: many insert/read/remove cycles in Automatic mode with auto-save and
// photo on, and the smart-card service going away and coming back under the window.
#include <MainWindowFixture.h>
#include <TestFiles.h>
#include <ResidentMemory.h>

#include <CardImage.h>
#include <VirtualCard.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QToolBar>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

int SoakCycles() {
    const char* text = std::getenv("VELUNAR_SOAK_CYCLES");
    const int cycles = text ? std::atoi(text) : 100;
    return cycles > 0 ? cycles : 100;
}

// A holder of its own for each cycle, so every line and every photo file is told apart.
CardPerson PersonNumber(int n) {
    CardPerson person = DemoPerson();
    char first12[13];
    std::snprintf(first12, sizeof first12, "3%011d", n);
    person.cid = std::string(first12) + CidCheckDigit(first12);
    return person;
}

bool IsFailureLine(const QString& line) {
    return line.contains(QStringLiteral("failed"), Qt::CaseInsensitive) ||
           line.contains(QStringLiteral("error"), Qt::CaseInsensitive) || line.startsWith(QStringLiteral("Card error"));
}

// The photo area as the card holds it: the JPEG, then the card's padding.
QByteArray CardPhotoArea() {
    std::vector<std::uint8_t> area(CardMap::PhotoLength, 0);
    const auto& jpeg = DemoPhotoJpeg();
    std::copy(jpeg.begin(), jpeg.end(), area.begin());
    return QByteArray(reinterpret_cast<const char*>(area.data()), static_cast<qsizetype>(area.size()));
}

class SoakTest : public MainWindowTest {
protected:
    void OpenSaving() {
        ASSERT_TRUE(data.isValid());
        OpenWindow();
        SetAutomatic();
        form->Session->SetReadDelay(50);
        form->Session->SetPhotoDelay(50);
        Find<QLineEdit>("dataFolderEdit")->setText(data.path());
        Find<QToolButton>("saveToLogButton")->click();
        Find<QToolButton>("readPhotoButton")->click();
        ASSERT_TRUE(WaitForPanel(0, QStringLiteral("Virtual PCD 00 01")));
    }

    QStringList FailureLines() const {
        QStringList failures;
        for (const QString& line : Log())
            if (IsFailureLine(line))
                failures << line;
        return failures;
    }

    QString Folder() const { return data.path() + QStringLiteral("/VELUNAR"); }
    QString PhotoFile(const CardPerson& person) const {
        return Folder() + QLatin1Char('/') + QString::fromStdString(person.cid) + QStringLiteral(".jpg");
    }

    QTemporaryDir data;
};

} // namespace

TEST_F(SoakTest, EveryCycleLeavesOneLineAndOnePhotoAndMemoryStaysFlat) {
    const int cycles = SoakCycles();
    const int baselineCycle = std::max(1, std::min(100, cycles / 10));
    PcscdProcess pcscd;
    pcscd.Start();
    OpenSaving();

    long baselineKiB = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const CardPerson person = PersonNumber(cycle);
        VirtualCard card(CardKind::ThaiT0, BuildCardImage(person));
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitForReadEnd(QStringLiteral("Step 3 Read the picture."))) << Log().join('\n').toStdString();
        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
        // The panel is checked and emptied each cycle: its own growth over a day is not what is measured here.
        const QStringList failures = FailureLines();
        ASSERT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
        Find<QPlainTextEdit>("logView")->clear();
        if (cycle == baselineCycle)
            baselineKiB = ResidentKiB();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long lastKiB = ResidentKiB();
    std::printf("soak: %d cycles in %.1f s (%.3f s a cycle); resident %ld KiB after cycle %d, %ld KiB after cycle %d "
                "(%+ld KiB)\n",
                cycles, seconds, seconds / cycles, baselineKiB, baselineCycle, lastKiB, cycles, lastKiB - baselineKiB);
    RecordProperty("cycles", cycles);
    RecordProperty("baseline_kib", static_cast<int>(baselineKiB));
    RecordProperty("last_kib", static_cast<int>(lastKiB));
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LE(lastKiB - baselineKiB, 2048) << "resident memory grew by more than 2 MB";
#else
    // AddressSanitizer holds freed memory back on purpose: resident size says nothing there.
#endif

    // The last line is written off the read's path, right after it.
    WaitUntil([&] { return ReadBytes(Folder() + QStringLiteral("/Data.txt")).count('\n') == cycles + 1; }, 5s);
    const QList<QByteArray> lines = ReadBytes(Folder() + QStringLiteral("/Data.txt")).split('\n');
    ASSERT_EQ(lines.size(), cycles + 2) << "the header, one line a cycle, and the end of the last line";
    EXPECT_TRUE(lines.last().isEmpty());
    const QByteArray expectedPhoto = CardPhotoArea();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        SCOPED_TRACE("line " + std::to_string(cycle));
        const CardPerson person = PersonNumber(cycle);
        const QByteArray& raw = lines[cycle];
        ASSERT_TRUE(raw.endsWith('\r'));
        const QList<QByteArray> fields = raw.chopped(1).split(',');
        EXPECT_EQ(fields.size(), 32) << raw.toStdString();
        EXPECT_TRUE(raw.contains("\"" + QByteArray::fromStdString(person.cid) + "\""))
            << "lines keep the reading order";
        EXPECT_TRUE(fields.contains(QStringLiteral("ทดสอบ").toUtf8()));
        EXPECT_EQ(QString::fromUtf8(fields.last()), PhotoFile(person));
        EXPECT_EQ(ReadBytes(PhotoFile(person)), expectedPhoto) << "the photo file is the card's photo area";
    }
}

// pcscd stopped and started again under the running window, with the reader empty and
// with a card in it: the reader goes and comes back, and the next card reads.
TEST_F(SoakTest, SmartCardServiceRestartIsSurvivedWithAndWithoutACard) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenSaving();
    const QString noReader = QStringLiteral("No Smartcard Reader installed.");

    int next = 9000;
    for (const bool cardIn : {false, true}) {
        SCOPED_TRACE(cardIn ? "card in the reader" : "reader empty");
        std::unique_ptr<VirtualCard> left;
        if (cardIn) {
            left = std::make_unique<VirtualCard>(CardKind::ThaiT0, BuildCardImage(PersonNumber(next++)));
            ASSERT_TRUE(left->Insert());
            ASSERT_TRUE(WaitForReadEnd(QStringLiteral("Step 3 Read the picture.")));
        }

        Find<QPlainTextEdit>("logView")->clear();
        pcscd.Stop();
        ASSERT_TRUE(WaitForPanel(0, noReader, 10s)) << "the reader goes with the service: " << Panel(0).toStdString();
        EXPECT_EQ(Find<QListWidget>("readerList")->count(), 0);
        pcscd.Start();
        // The first panel names the reader found last, or the reader being read when the card
        // that stayed in is read at once.
        ASSERT_TRUE(WaitUntil([&] { return Find<QListWidget>("readerList")->count() == 2; }, 10s))
            << "and comes back with it: " << Panel(0).toStdString();
        EXPECT_TRUE(WaitUntil([&] {
            return Panel(0) == QStringLiteral("Virtual PCD 00 01") || (cardIn && Panel(0) == Reader0);
        })) << Panel(0).toStdString();

        if (left) {
            // The card that stayed in is read again once the service is back, like a card just inserted.
            EXPECT_TRUE(WaitForReadEnd(QStringLiteral("Step 3 Read the picture."))) << Log().join('\n').toStdString();
            RunFor(500ms);
            EXPECT_TRUE(FailureLines().isEmpty()) << Log().join('\n').toStdString();
            left->Remove();
            ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card"), 8s)) << Panel(1).toStdString();
            left.reset();
        }
        Find<QPlainTextEdit>("logView")->clear();
        const CardPerson person = PersonNumber(next++);
        VirtualCard card(CardKind::ThaiT0, BuildCardImage(person));
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitForReadEnd(QStringLiteral("Step 3 Read the picture."))) << Log().join('\n').toStdString();
        EXPECT_EQ(Text("citizenNumberValue"), QString::fromStdString(person.cid));
        EXPECT_EQ(form->CardData().CID, person.cid);
        // Saved off the read's path, right after it.
        EXPECT_TRUE(WaitUntil([&] { return QFile::exists(PhotoFile(person)); }, 5s));
        EXPECT_TRUE(FailureLines().isEmpty()) << Log().join('\n').toStdString();
        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    }
}

// The card pulled out at each exchange of a full read with photo and auto-save, in turn:
// every time the read is cancelled without a failure line, Data.txt only ever gains whole lines of a card read
// completely, no photo file is partial, and the next card, left in, reads completely.
TEST_F(SoakTest, CardPulledAtEveryExchangeOfAFullReadLosesNothing) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenSaving();
    const QString log = Folder() + QStringLiteral("/Data.txt");
    const QByteArray expectedPhoto = CardPhotoArea();

    // One read that goes through: how many exchanges a full read takes, and its line.
    const CardPerson model = PersonNumber(7000);
    int exchanges = 0;
    {
        VirtualCard card(CardKind::ThaiT0, BuildCardImage(model));
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitUntil(
            [&] { return QFile::exists(PhotoFile(model)) && Logged(QStringLiteral("Step 3 Read the picture.")); }, 8s));
        RunFor(200ms);
        exchanges = card.ApduCount();
        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    }
    ASSERT_GE(exchanges, 50) << "a full read with photo on a T=0 card";
    const QByteArray modelLine = ReadBytes(log).split('\n').value(1) + '\n';
    ASSERT_TRUE(modelLine.contains(QByteArray::fromStdString(model.cid)));
    // A line without its first two fields, the date and minute of the read.
    const auto sansTime = [](const QByteArray& line) {
        const qsizetype first = line.indexOf(',');
        return first < 0 ? line : line.mid(line.indexOf(',', first + 1));
    };
    // The line a complete read of `person` writes, from the date on: the same holder but for the number.
    const auto lineOf = [&](const CardPerson& person) {
        return sansTime(modelLine).replace(QByteArray::fromStdString(model.cid), QByteArray::fromStdString(person.cid));
    };
    int leftALine = 0;

    int next = 7001;
    for (int pull = 1; pull <= exchanges; ++pull) {
        SCOPED_TRACE("pulled at exchange " + std::to_string(pull) + " of " + std::to_string(exchanges));
        Find<QPlainTextEdit>("logView")->clear();
        const QByteArray before = ReadBytes(log);
        const CardPerson pulled = PersonNumber(next++);
        {
            VirtualCard card(CardKind::ThaiT0, BuildCardImage(pulled));
            card.PullAtApdu(pull);
            ASSERT_TRUE(card.Insert());
            ASSERT_TRUE(WaitUntil([&] { return card.ApduCount() >= pull && !card.Inserted(); }, 8s));
            ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card"), 8s));
            ASSERT_TRUE(WaitUntil([&] { return Find<QToolBar>("toolBar")->isEnabled(); }, 8s));
            RunFor(100ms);
            EXPECT_EQ(card.ApduCount(), pull) << "nothing is sent after the failed exchange";
        }
        // A card pulled out cancels its read: no failure is logged, shown or handed on.
        EXPECT_TRUE(FailureLines().isEmpty()) << Log().join('\n').toStdString();

        const QByteArray after = ReadBytes(log);
        ASSERT_TRUE(after.startsWith(before)) << "what was written stays";
        const QByteArray added = after.mid(before.size());
        EXPECT_TRUE(added.isEmpty() || sansTime(added) == lineOf(pulled))
            << "only a whole line of a whole read: " << added.toStdString();
        leftALine += added.isEmpty() ? 0 : 1;
        if (QFile::exists(PhotoFile(pulled))) {
            EXPECT_EQ(ReadBytes(PhotoFile(pulled)), expectedPhoto) << "no partial photo";
        }

        // The next card, left in, reads completely and adds exactly its own line and photo.
        const CardPerson whole = PersonNumber(next++);
        Find<QPlainTextEdit>("logView")->clear();
        VirtualCard card(CardKind::ThaiT0, BuildCardImage(whole));
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(
            WaitUntil([&] { return ReadBytes(log).size() > after.size() && QFile::exists(PhotoFile(whole)); }, 8s))
            << Log().join('\n').toStdString();
        RunFor(100ms);
        EXPECT_EQ(sansTime(ReadBytes(log).mid(after.size())), lineOf(whole));
        EXPECT_EQ(ReadBytes(PhotoFile(whole)), expectedPhoto);
        EXPECT_TRUE(FailureLines().isEmpty()) << Log().join('\n').toStdString();
        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    }

    std::printf("pulled at each of %d exchanges: %d reads left a whole line, the others none\n", exchanges, leftALine);
    // Nothing but the log and whole photographs in the data folder.
    for (const QFileInfo& entry : QDir(Folder()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        EXPECT_TRUE(entry.fileName() == QStringLiteral("Data.txt") || entry.fileName().endsWith(QStringLiteral(".jpg")))
            << entry.fileName().toStdString();
}
