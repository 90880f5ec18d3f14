// Bad files under the running window: a settings file of random bytes, a data folder that
// turned read-only, a disk that fills up. The program keeps running, says what failed, and
// loses nothing it had already written.
#include <MainWindowFixture.h>
#include <TestFiles.h>
#include <TestMount.h>

#include <CardImage.h>
#include <VirtualCard.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolBar>

#include <DataFolder.h>
#include <TempPhoto.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

CardPerson PersonNumber(int n) {
    CardPerson person = DemoPerson();
    const std::string number = std::to_string(n);
    const std::string first12 = "31037" + std::string(7 - number.size(), '0') + number;
    person.cid = first12 + CidCheckDigit(first12);
    return person;
}

QByteArray PhotoArea(const CardPerson& person) {
    const std::vector<std::uint8_t> image = BuildCardImage(person);
    return {reinterpret_cast<const char*>(image.data()) + CardMap::PhotoOffset,
            static_cast<qsizetype>(CardMap::PhotoLength)};
}

// A settings file damaged beyond repair, the same on every run: random bytes with NULs,
// bare CRs, invalid UTF-8 and one line far longer than any setting.
QByteArray RandomSettings() {
    std::mt19937 random(20240611u);
    QByteArray bytes;
    auto noise = [&](int count) {
        for (int i = 0; i < count; ++i)
            bytes.append(static_cast<char>(random() & 0xFF));
    };
    noise(16 * 1024);
    bytes.append(QByteArray(512, '\0'));
    noise(4 * 1024);
    bytes.append("\r\r[MAIN\rAUTORUN=\xFF\xFE\r\xC3\x28=\xE0\x80\x80\r");
    noise(4 * 1024);
    bytes.append(QByteArray(300 * 1024, 'x')); // no line end in sight
    noise(8 * 1024);
    return bytes;
}

// Fills what is left of a file system with one file, up to the last byte it takes.
qint64 FillUp(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    return st.st_size;
}

// Answers every modal message box: the close confirmation with "ใช่", any other box with its
// first button, keeping its text. Boxes open deep inside the window's handlers, so a timer
// does the answering.
class MessageBoxes {
public:
    MessageBoxes() {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            if (box->windowTitle() == QStringLiteral("Please Confirm")) {
                ++m_confirmations;
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == QStringLiteral("ใช่"))
                        button->click();
                return;
            }
            m_texts << box->text();
            box->buttons().first()->click();
        });
        m_poll.start(20);
    }

    // The texts of the boxes other than confirmations since the last call.
    QStringList Take() { return std::exchange(m_texts, {}); }
    // Waits for a box: they open from the event loop once the read's handler has returned.
    bool WaitForOne(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return WaitUntil([&] { return !m_texts.isEmpty(); }, timeout);
    }
    int Confirmations() const { return m_confirmations; }

private:
    QTimer m_poll;
    QStringList m_texts;
    int m_confirmations = 0;
};

class BadFilesTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(data.isValid());
        pcscd.Start();
    }

    void WriteSettings(const QByteArray& bytes) const {
        QFile file(QString::fromStdString(SettingsFile().string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray ReadSettings() const { return ReadBytes(QString::fromStdString(SettingsFile().string())); }

    // Automatic mode, auto-save and photograph on, the data folder in `data`.
    void OpenSaving() {
        WriteSettings("[MAIN]\r\nAUTORUN=1\r\nAUTOSAVE=1\r\nPICTURE=1\r\n[CONFIG]\r\nPATH=" + data.path().toUtf8() +
                      "\r\n");
        ASSERT_NO_FATAL_FAILURE(OpenWindow());
        form->Session->SetReadDelay(50);
        form->Session->SetPhotoDelay(50);
        ASSERT_TRUE(WaitForPanel(0, QStringLiteral("Virtual PCD 00 01")));
    }

    QString Folder() const { return data.path() + QStringLiteral("/VELUNAR"); }
    QString DataLog() const { return Folder() + QStringLiteral("/Data.txt"); }
    QString PhotoFile(const CardPerson& person) const {
        return Folder() + QLatin1Char('/') + QString::fromStdString(person.cid) + QStringLiteral(".jpg");
    }

    // One card in and out again, the whole read in between; the log panel keeps this read only.
    void Read(const CardPerson& person) {
        Find<QPlainTextEdit>("logView")->clear();
        VirtualCard card(CardKind::ThaiT0, BuildCardImage(person));
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitForReadEnd(QStringLiteral("Step 3 Read the picture."), 10s)) << Log().join('\n').toStdString();
        EXPECT_EQ(Text("citizenNumberValue"), QString::fromStdString(person.cid)) << "the card is on the display";
        EXPECT_TRUE(Find<QToolBar>("toolBar")->isEnabled());
        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
        // The log line and the photograph are written off the read's path; their failures open boxes, which
        // the box watch answers.
        ASSERT_TRUE(WaitUntil([&] { return !form->OutputsPending(); }));
    }

    // The lines of the log panel that report a failed save of the photograph.
    QStringList PhotoFailures() const { return Log().filter(QStringLiteral("Save picture failed")); }

    // Files of the data folder other than the log and the photographs named.
    QStringList StrayFiles(const QStringList& photos) const {
        QStringList stray = QDir(Folder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        stray.removeAll(QStringLiteral("Data.txt"));
        for (const QString& photo : photos)
            stray.removeAll(QFileInfo(photo).fileName());
        return stray;
    }

    PcscdProcess pcscd;
    QTemporaryDir data;
    MessageBoxes boxes;
    Mount mount; // after `data`: undone before the folder goes
};

} // namespace

TEST_F(BadFilesTest, SettingsOfRandomBytesGiveTheDefaultsAndAConfirmedCloseWritesThemAfresh) {
    // The documents folder stands in for the data folder: a home of the test's own.
    const QString home = settingsDir.path() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home));
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    struct Restore {
        QByteArray home, config;
        ~Restore() {
            qputenv("HOME", home);
            if (config.isEmpty())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", config);
        }
    } restore{oldHome, oldConfig};
    const QString documents = home + QStringLiteral("/Documents");

    WriteSettings(RandomSettings());
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->RunMode(), 0);
    EXPECT_FALSE(Find<QToolButton>("saveToLogButton")->isChecked());
    EXPECT_FALSE(Find<QToolButton>("readPhotoButton")->isChecked());
    EXPECT_FALSE(Find<QToolButton>("fillFormButton")->isEnabled());
    EXPECT_EQ(Find<QLineEdit>("dataFolderEdit")->text(), documents);
    EXPECT_TRUE(QFileInfo(documents).isDir()) << "the documents folder is created";
    EXPECT_EQ(Text("photoRemark"), QString());
    EXPECT_EQ(Find<QLineEdit>("customEdit1")->text(), QString());
    EXPECT_EQ(form->Splitter, ",");
    EXPECT_EQ(form->LogStyle, 0);
    EXPECT_TRUE(boxes.Take().isEmpty()) << "a damaged settings file is no reason to stop the user";

    // A card still reads and is saved in the documents folder.
    ASSERT_NO_FATAL_FAILURE(SetAutomatic());
    form->Session->SetReadDelay(50);
    form->Session->SetPhotoDelay(50);
    Find<QToolButton>("saveToLogButton")->click();
    Find<QToolButton>("readPhotoButton")->click();
    Find<QCheckBox>("customCheck1")->setChecked(true);
    Find<QLineEdit>("customEdit1")->setText(QStringLiteral("ช่อง 1"));
    ASSERT_TRUE(WaitForPanel(0, QStringLiteral("Virtual PCD 00 01")));
    const CardPerson person = PersonNumber(1);
    ASSERT_NO_FATAL_FAILURE(Read(person));
    const QString saved = documents + QStringLiteral("/VELUNAR/") + QString::fromStdString(person.cid);
    EXPECT_EQ(ReadBytes(saved + QStringLiteral(".jpg")), PhotoArea(person));
    EXPECT_TRUE(ReadBytes(documents + QStringLiteral("/VELUNAR/Data.txt")).contains("ช่อง 1"));

    // The confirmed close writes the window's settings; nothing is reported, since nothing failed.
    form->close();
    ASSERT_TRUE(WaitUntil([&] { return !form->isVisible(); }, 5s));
    EXPECT_EQ(boxes.Confirmations(), 1);
    EXPECT_TRUE(boxes.Take().isEmpty());

    const QByteArray written = ReadSettings();
    EXPECT_FALSE(written.contains('\0'));
    for (qsizetype at = written.indexOf('\r'); at >= 0; at = written.indexOf('\r', at + 1))
        ASSERT_EQ(written.mid(at + 1, 1), "\n") << "a bare CR at byte " << at;
    EXPECT_TRUE(written.contains("\r\n[MAIN]\r\nAUTORUN=1\r\nAUTOSAVE=1\r\nPICTURE=1\r\n"));
    EXPECT_TRUE(written.contains("\r\nCUST1=1\r\nCUST1TXT=ช่อง 1\r\n"));
    EXPECT_TRUE(written.contains("\r\nPATH=" + documents.toUtf8() + "\r\n"));

    // The next start sees what was written.
    form->Session.reset();
    form.reset();
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    EXPECT_EQ(form->RunMode(), 1);
    EXPECT_TRUE(Find<QToolButton>("saveToLogButton")->isChecked());
    EXPECT_TRUE(Find<QToolButton>("readPhotoButton")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("customCheck1")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("customEdit1")->text(), QStringLiteral("ช่อง 1"));
    EXPECT_EQ(Find<QLineEdit>("dataFolderEdit")->text(), documents);
    EXPECT_TRUE(boxes.Take().isEmpty());

    // What the program wrote, it reads back as it is: a second close writes the same bytes.
    form->close();
    ASSERT_TRUE(WaitUntil([&] { return !form->isVisible(); }, 5s));
    EXPECT_EQ(boxes.Confirmations(), 2);
    EXPECT_TRUE(boxes.Take().isEmpty());
    EXPECT_TRUE(ReadSettings() == written);
}

TEST_F(BadFilesTest, AReadOnlyDataFolderLosesNoLineAndTheNextCardIsLoggedOnceItIsWritable) {
    ASSERT_NO_FATAL_FAILURE(OpenSaving());
    const CardPerson before = PersonNumber(11), during = PersonNumber(12), after = PersonNumber(13);
    ASSERT_NO_FATAL_FAILURE(Read(before));
    ASSERT_TRUE(boxes.Take().isEmpty());
    const QByteArray logBefore = ReadBytes(DataLog());
    ASSERT_TRUE(logBefore.contains(QByteArray::fromStdString(before.cid)));
    ASSERT_EQ(ReadBytes(PhotoFile(before)), PhotoArea(before));

    ASSERT_EQ(::chmod(QFile::encodeName(Folder()).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(DataLog()).constData(), 0444), 0);
    const std::string mounted = mount.ReadOnlyBind(Folder());
    ASSERT_TRUE(mounted.empty()) << mounted;

    ASSERT_NO_FATAL_FAILURE(Read(during));
    const QStringList shown = boxes.Take();
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.first().contains(DataLog())) << shown.first().toStdString();
    EXPECT_TRUE(shown.first().contains(QStringLiteral("Read-only file system"))) << shown.first().toStdString();
    const QStringList photoFailures = PhotoFailures();
    ASSERT_EQ(photoFailures.size(), 1) << Log().join('\n').toStdString();
    EXPECT_TRUE(photoFailures.first().contains(QStringLiteral("Read-only file system")));
    EXPECT_EQ(Text("thaiNameValue"), QStringLiteral("นางสาว ทดสอบ ตัวอย่าง")) << "the read is shown all the same";
    EXPECT_EQ(ReadBytes(DataLog()), logBefore) << "the log is untouched";
    EXPECT_EQ(ReadBytes(PhotoFile(before)), PhotoArea(before));
    EXPECT_FALSE(QFile::exists(PhotoFile(during)));
    EXPECT_TRUE(form->isVisible());

    mount.Undo();
    ASSERT_EQ(::chmod(QFile::encodeName(Folder()).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(DataLog()).constData(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(Read(after));
    EXPECT_TRUE(boxes.Take().isEmpty());
    EXPECT_TRUE(PhotoFailures().isEmpty()) << Log().join('\n').toStdString();
    const QByteArray logAfter = ReadBytes(DataLog());
    ASSERT_TRUE(logAfter.startsWith(logBefore));
    const QByteArray added = logAfter.mid(logBefore.size());
    EXPECT_TRUE(added.endsWith("\r\n") && added.count('\n') == 1) << "one whole line: " << added.toStdString();
    EXPECT_TRUE(added.contains("\"" + QByteArray::fromStdString(after.cid) + "\""));
    EXPECT_EQ(ReadBytes(PhotoFile(after)), PhotoArea(after));
    EXPECT_TRUE(StrayFiles({PhotoFile(before), PhotoFile(after)}).isEmpty());
}

TEST_F(BadFilesTest, AFullDiskLeavesNoPartialLineOrPhotographAndReadsGoOnOnceThereIsSpace) {
    ASSERT_EQ(::sysconf(_SC_PAGESIZE), 4096) << "the space below is counted in pages of 4 KiB";
    const std::string mounted = mount.Tmpfs(data.path(), "size=32k,mode=0700");
    ASSERT_TRUE(mounted.empty()) << mounted;
    ASSERT_NO_FATAL_FAILURE(OpenSaving());
    int next = 21;
    const CardPerson first = PersonNumber(next++);
    ASSERT_NO_FATAL_FAILURE(Read(first));
    ASSERT_TRUE(boxes.Take().isEmpty());
    ASSERT_TRUE(PhotoFailures().isEmpty());
    QStringList photos{PhotoFile(first)};

    // What a read must leave behind while the disk is full: the log as it was plus at most one
    // whole line of this card, and its photograph whole, or else the earlier one as it was.
    QByteArray log = ReadBytes(DataLog());
    int reads = 0, lineFailures = 0, photoFailures = 0, linesWritten = 0;
    auto readOnFullDisk = [&](const CardPerson& person) {
        SCOPED_TRACE(person.cid);
        const QString photo = PhotoFile(person);
        const bool hadPhoto = QFile::exists(photo);
        const QByteArray photoBefore = ReadBytes(photo);
        ++reads;
        Read(person);
        if (HasFatalFailure())
            return;
        const QStringList shown = boxes.Take();
        const QByteArray now = ReadBytes(DataLog());
        ASSERT_TRUE(now.startsWith(log)) << "earlier lines are byte-identical";
        const QByteArray added = now.mid(log.size());
        if (added.isEmpty()) {
            ++lineFailures;
            ASSERT_EQ(shown.size(), 1) << "the lost line is reported once";
            EXPECT_TRUE(shown.first().contains(DataLog())) << shown.first().toStdString();
            EXPECT_TRUE(shown.first().contains(QStringLiteral("No space left on device")))
                << shown.first().toStdString();
        } else {
            ++linesWritten;
            EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
            EXPECT_TRUE(added.endsWith("\r\n") && added.count('\n') == 1) << "one whole line: " << added.toStdString();
            EXPECT_TRUE(added.contains("\"" + QByteArray::fromStdString(person.cid) + "\""));
        }
        log = now;
        const QStringList failures = PhotoFailures();
        if (failures.isEmpty()) {
            EXPECT_EQ(ReadBytes(photo), PhotoArea(person)) << "a saved photograph is whole";
            if (!hadPhoto)
                photos << photo;
        } else {
            ++photoFailures;
            ASSERT_EQ(failures.size(), 1) << Log().join('\n').toStdString();
            EXPECT_TRUE(failures.first().contains(QStringLiteral("No space left on device")))
                << failures.first().toStdString();
            EXPECT_EQ(QFile::exists(photo), hadPhoto) << "no partial photograph";
            EXPECT_EQ(ReadBytes(photo), photoBefore) << "an earlier photograph stays as it was";
        }
        EXPECT_TRUE(StrayFiles(photos).isEmpty()) << StrayFiles(photos).join(' ').toStdString();
        EXPECT_TRUE(form->isVisible());
    };

    // One page left: the line fits beside the others, the photograph (two pages) does not.
    const QString filler = data.path() + QStringLiteral("/filler");
    const qint64 filled = FillUp(filler);
    ASSERT_GT(filled, 4096);
    ASSERT_TRUE(QFile::resize(filler, filled - 4096));
    ASSERT_NO_FATAL_FAILURE(readOnFullDisk(PersonNumber(next++)));
    EXPECT_EQ(linesWritten, 1);
    EXPECT_EQ(photoFailures, 1);

    // Not a byte left. The first card again, with another photograph: its saved one must survive.
    // Then lines go into the log's last page until one no longer fits.
    ASSERT_GE(FillUp(filler), filled - 4096);
    CardPerson firstAgain = first;
    firstAgain.photo.insert(firstAgain.photo.end(), {'v', '2'});
    ASSERT_NO_FATAL_FAILURE(readOnFullDisk(firstAgain));
    while (lineFailures == 0 && reads < 20 && !HasFatalFailure())
        readOnFullDisk(PersonNumber(next++));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(lineFailures, 1);
    EXPECT_EQ(photoFailures, reads) << "no photograph fits on a full disk";
    EXPECT_EQ(photos.join(' ').toStdString(), PhotoFile(first).toStdString());
    EXPECT_EQ(ReadBytes(PhotoFile(first)), PhotoArea(first));

    // Space again: the next card is logged and its photograph saved.
    ASSERT_TRUE(QFile::remove(filler));
    const CardPerson last = PersonNumber(next++);
    ASSERT_NO_FATAL_FAILURE(Read(last));
    EXPECT_TRUE(boxes.Take().isEmpty());
    EXPECT_TRUE(PhotoFailures().isEmpty()) << Log().join('\n').toStdString();
    const QByteArray logAfter = ReadBytes(DataLog());
    ASSERT_TRUE(logAfter.startsWith(log));
    const QByteArray added = logAfter.mid(log.size());
    EXPECT_TRUE(added.endsWith("\r\n") && added.count('\n') == 1) << "one whole line: " << added.toStdString();
    EXPECT_TRUE(added.contains("\"" + QByteArray::fromStdString(last.cid) + "\""));
    EXPECT_EQ(ReadBytes(PhotoFile(last)), PhotoArea(last));
    EXPECT_TRUE(StrayFiles({PhotoFile(first), PhotoFile(last)}).isEmpty());
}

// Links planted in the data folder in place of the log and of a photograph are refused, with a
// message, and nothing is written through them; what a crash left half written is gone at start.
TEST_F(BadFilesTest, PlantedLinksAreRefusedAndLeftoversOfACrashGoAtStart) {
    const CardPerson person = PersonNumber(31);
    ASSERT_TRUE(QDir().mkpath(Folder()));
    const QString logTarget = data.path() + QStringLiteral("/log-elsewhere.txt");
    const QString photoTarget = data.path() + QStringLiteral("/photo-elsewhere.jpg");
    for (const QString& target : {logTarget, photoTarget}) {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not the program's");
    }
    ASSERT_TRUE(QFile::link(logTarget, DataLog()));
    ASSERT_TRUE(QFile::link(photoTarget, PhotoFile(person)));
    // A photograph half written by a process of this machine that is gone.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    std::string hidden = HiddenTempName(person.cid + ".jpg");
    const std::size_t end = hidden.size() - 4, start = hidden.rfind('.', end - 1) + 1;
    hidden.replace(start, end - start, std::to_string(ended));
    const QString leftover = Folder() + QLatin1Char('/') + QString::fromStdString(hidden);
    {
        QFile file(leftover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half a photo");
    }

    ASSERT_NO_FATAL_FAILURE(OpenSaving());
    EXPECT_FALSE(QFile::exists(leftover)) << "the leftover goes at start";

    ASSERT_NO_FATAL_FAILURE(Read(person));
    const QStringList shown = boxes.Take();
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(shown.first(),
              QStringLiteral("Cannot open file \"") + DataLog() +
                  QStringLiteral("\": it is a symbolic link, and the data log is never written through one"));
    const QStringList photoFailures = PhotoFailures();
    ASSERT_EQ(photoFailures.size(), 1) << Log().join('\n').toStdString();
    EXPECT_TRUE(photoFailures.first().contains(QStringLiteral("is a symbolic link")))
        << photoFailures.first().toStdString();
    for (const QString& target : {logTarget, photoTarget})
        EXPECT_EQ(ReadBytes(target), "not the program's") << target.toStdString();
    EXPECT_TRUE(QFileInfo(DataLog()).isSymLink());
    EXPECT_TRUE(QFileInfo(PhotoFile(person)).isSymLink());
    EXPECT_EQ(Text("thaiNameValue"), QStringLiteral("นางสาว ทดสอบ ตัวอย่าง")) << "the read is shown all the same";
}

// A photograph that cannot be had: a card that answers one chunk with an error status, a card whose
// photo area is all zero bytes, and one whose photo area is garbage. Each is reported once in the
// log panel and in a box; nothing is shown, kept for printing or saved, the photograph saved from an
// earlier read of the same citizen number stays byte for byte, and the data of the read stays.
TEST_F(BadFilesTest, AFailedPhotographIsReportedAndTheEarlierOneKept) {
    ASSERT_NO_FATAL_FAILURE(OpenSaving());
    std::vector<std::uint8_t> garbage(4000);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<std::uint8_t>(0x5A ^ (i * 131));
    const struct {
        const char* name;
        CardKind kind;
        std::vector<std::uint8_t> photo; // empty: the demo portrait
        QString message;
    } cases[] = {
        {"a chunk answered with an error status",
         CardKind::ThaiPhotoError,
         {},
         QStringLiteral("Read picture failed: part 11 of 21 came back with 0 of 250 bytes")},
        {"an all-zero photo area",
         CardKind::ThaiBlankPhoto,
         {},
         QStringLiteral("Read picture failed: the card's photo area is empty")},
        {"a photo area of garbage", CardKind::ThaiT0, garbage,
         QStringLiteral("Read picture failed: the card's photo area holds no JPEG picture (it starts 5A D9 5C D3)")},
    };
    int next = 41;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CardPerson person = PersonNumber(next++);
        ASSERT_NO_FATAL_FAILURE(Read(person));
        const QByteArray earlierPhoto = ReadBytes(PhotoFile(person));
        ASSERT_EQ(earlierPhoto, PhotoArea(person));
        ASSERT_TRUE(boxes.Take().isEmpty());
        const QByteArray logBefore = ReadBytes(DataLog());

        CardPerson bad = person;
        if (!c.photo.empty())
            bad.photo = c.photo;
        Find<QPlainTextEdit>("logView")->clear();
        VirtualCard card(c.kind, BuildCardImage(bad));
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitForReadEnd(QStringLiteral("Step 3 Read the picture."), 10s)) << Log().join('\n').toStdString();
        ASSERT_TRUE(WaitUntil([&] { return Find<QToolBar>("toolBar")->isEnabled(); }, 5s));
        if (c.kind == CardKind::ThaiPhotoError) {
            const std::vector<std::string> sent = card.ApduLog();
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.back(), "80B00B3F0200FA") << "nothing is sent after the refused chunk";
        }

        EXPECT_TRUE(boxes.WaitForOne());
        EXPECT_EQ(boxes.Take(), QStringList{c.message});
        EXPECT_EQ(Log().filter(QStringLiteral("picture")),
                  (QStringList{QStringLiteral("Step 3 Read the picture."), c.message}));
        EXPECT_TRUE(Find<QLabel>("photoView")->pixmap().isNull()) << "the photo box is empty";
        EXPECT_TRUE(form->PhotoPath().empty()) << "nothing to print";
        EXPECT_TRUE(form->PhotoJpeg().empty()) << "nothing to paste";
        EXPECT_FALSE(QFile::exists(QString::fromStdString(PhotoFileName().string()))) << "no temporary photograph";
        EXPECT_EQ(ReadBytes(PhotoFile(person)), earlierPhoto) << "the earlier photograph stays byte for byte";
        EXPECT_EQ(Text("citizenNumberValue"), QString::fromStdString(person.cid)) << "the card's data stays";
        const QByteArray added = ReadBytes(DataLog()).mid(logBefore.size());
        EXPECT_TRUE(added.contains("\"" + QByteArray::fromStdString(person.cid) + "\"") && added.count('\n') == 1)
            << "the read is logged: " << added.toStdString();
        EXPECT_TRUE(StrayFiles({PhotoFile(person)}).filter(QStringLiteral(".tmp")).isEmpty());
        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    }
}
