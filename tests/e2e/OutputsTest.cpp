// What a read leaves behind: the data-log line and the saved photograph with
// auto-save on, and the printed page behind the print button.
#include <MainWindowFixture.h>
#include <TestFiles.h>

#include <CardImage.h>
#include <VirtualCard.h>

#include <ReportPreview.h>

#include <QFile>
#include <QLineEdit>
#include <QToolBar>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

class OutputsTest : public MainWindowTest {
protected:
    void OpenSaving(bool photo) {
        ASSERT_TRUE(data.isValid());
        OpenWindow();
        SetAutomatic();
        form->Session->SetReadDelay(50);
        form->Session->SetPhotoDelay(50);
        Find<QLineEdit>("dataFolderEdit")->setText(data.path());
        Find<QToolButton>("saveToLogButton")->click();
        if (photo)
            Find<QToolButton>("readPhotoButton")->click();
        ASSERT_TRUE(WaitForPanel(0, QStringLiteral("Virtual PCD 00 01")));
    }

    QTemporaryDir data;
};

// Photo reading on and off: the line has a photo column only with the photograph, and the read
// ends with step 3 or with step 2.
class OutputsPhotoTest : public OutputsTest, public ::testing::WithParamInterface<bool> {};

} // namespace

TEST_P(OutputsPhotoTest, ReadsAreLoggedAndPhotographsSavedInTheDataFolder) {
    const bool photoOn = GetParam();
    PcscdProcess pcscd;
    pcscd.Start();
    OpenSaving(photoOn);
    const CardPerson person = DemoPerson();
    const auto image = BuildCardImage(person);
    const QString folder = data.path() + QStringLiteral("/VELUNAR");
    const QString photoFile = folder + QLatin1Char('/') + QString::fromStdString(person.cid) + QStringLiteral(".jpg");

    for (int read = 1; read <= 2; ++read) {
        SCOPED_TRACE("read " + std::to_string(read));
        Find<QPlainTextEdit>("logView")->clear();
        VirtualCard card(CardKind::ThaiT0, image);
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitUntil(
            [&] { return !form->ReadInProgress() && Logged(QStringLiteral("Step 2 Read card information.")); }, 8s));
        EXPECT_EQ(Logged(QStringLiteral("Step 3 Read the picture.")), photoOn);
        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    }

    const QList<QByteArray> lines = ReadBytes(folder + QStringLiteral("/Data.txt")).split('\n');
    ASSERT_EQ(lines.size(), 4) << "header, two reads, and the end of the last line";
    EXPECT_TRUE(lines.last().isEmpty());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(lines[i].endsWith('\r')) << "every line ends in CR LF";
    for (int i = 1; i <= 2; ++i) {
        const QByteArray line = lines[i].chopped(1);
        const QList<QByteArray> fields = line.split(',');
        EXPECT_EQ(fields.size(), photoOn ? 32 : 31) << line.toStdString();
        EXPECT_TRUE(line.contains("\"" + QByteArray::fromStdString(person.cid) + "\"")) << "the quoted citizen number";
        EXPECT_TRUE(fields.contains(QStringLiteral("ทดสอบ").toUtf8())) << "the first name has its own column";
        EXPECT_TRUE(fields.contains(QStringLiteral("ตัวอย่าง").toUtf8())) << "and so has the surname";
        if (photoOn)
            EXPECT_EQ(QString::fromUtf8(fields.last()), photoFile) << "the photo column names the saved file";
        else
            EXPECT_FALSE(line.contains(".jpg")) << line.toStdString();
    }
    if (!photoOn) {
        EXPECT_FALSE(QFile::exists(photoFile)) << "no photograph without photo reading";
        return;
    }

    const QByteArray photo = ReadBytes(photoFile);
    EXPECT_EQ(photo, QByteArray(reinterpret_cast<const char*>(image.data()) + CardMap::PhotoOffset,
                                static_cast<qsizetype>(CardMap::PhotoLength)));
    struct stat info {};
    ASSERT_EQ(stat(folder.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "personal data stays private";
    ASSERT_EQ(stat(photoFile.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(OutputsTest, UnwritableDataFolderIsReportedAndTheReadStillShows) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenSaving(false);
    // A file where the program's folder should be: nothing can be written there.
    QFile blocker(data.path() + QStringLiteral("/VELUNAR"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    VirtualCard card(CardKind::ThaiDirect, BuildCardImage(DemoPerson()));
    ASSERT_TRUE(card.Insert());
    const QString shown = AcceptNextMessageBox(8s);
    EXPECT_TRUE(shown.contains(QStringLiteral("VELUNAR"))) << shown.toStdString();
    EXPECT_EQ(Text("thaiNameValue"), QStringLiteral("นางสาว ทดสอบ ตัวอย่าง"));
    EXPECT_TRUE(Find<QToolBar>("toolBar")->isEnabled());
}

TEST_P(OutputsPhotoTest, PrintButtonPreviewsTheFilledPage) {
    const bool photoOn = GetParam();
    PcscdProcess pcscd;
    pcscd.Start();
    OpenSaving(photoOn);
    VirtualCard card(CardKind::ThaiDirect, BuildCardImage(DemoPerson()));
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitUntil(
        [&] { return !form->ReadInProgress() && Logged(QStringLiteral("Step 2 Read card information.")); }, 8s));
    ASSERT_TRUE(Find<QToolButton>("printButton")->isEnabled());

    Find<QToolButton>("printButton")->click();
    TReportPreview* preview = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (preview = form->findChild<TReportPreview*>()) != nullptr; }, 10s));
    const std::string& svg = preview->Report().Svg;
    EXPECT_NE(svg.find("นางสาว ทดสอบ ตัวอย่าง"), std::string::npos) << "the holder's name is on the page";
    EXPECT_NE(svg.find(DemoPerson().cid.substr(0, 1)), std::string::npos);
    EXPECT_EQ(svg.find("[MyFullName]"), std::string::npos) << "no variable is left unfilled";
    EXPECT_EQ(svg.find("data:image/jpeg;base64,") != std::string::npos, photoOn) << "the photograph is on the page "
                                                                                    "exactly when it was read";
    EXPECT_EQ(preview->Report().Pdf.rfind("%PDF", 0), 0u);
    preview->close();
}

INSTANTIATE_TEST_SUITE_P(Photo, OutputsPhotoTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& row) { return row.param ? "On" : "Off"; });
