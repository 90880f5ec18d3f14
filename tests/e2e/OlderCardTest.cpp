// A Thai ID card of the older generation (ATR 3B 67 ..., GET RESPONSE only with P2 01) read through
// the real window: shown, photographed, logged and saved exactly as a current card with the same data.
#include <MainWindowFixture.h>
#include <TestFiles.h>

#include <CardImage.h>
#include <VirtualCard.h>

#include <HexText.h>

#include <QFile>
#include <QLineEdit>
#include <QToolBar>

#include <algorithm>

namespace {

class OlderCardTest : public MainWindowTest {
protected:
    void OpenSavingWithPhoto() {
        ASSERT_TRUE(data.isValid());
        OpenWindow();
        SetAutomatic();
        form->Session->SetReadDelay(50);
        form->Session->SetPhotoDelay(50);
        // A fixed clock, so that two reads of the same data give the same line.
        form->Now = [] { return QDateTime(QDate(2026, 12, 16), QTime(10, 30)); };
        Find<QLineEdit>("dataFolderEdit")->setText(data.path());
        Find<QToolButton>("saveToLogButton")->click();
        Find<QToolButton>("readPhotoButton")->click();
        ASSERT_TRUE(Find<QToolButton>("saveToLogButton")->isChecked());
        ASSERT_TRUE(Find<QToolButton>("readPhotoButton")->isChecked());
        ASSERT_TRUE(WaitForPanel(0, QStringLiteral("Virtual PCD 00 01")));
        // A read that fails shows a modal box; answer it, so the failure shows here instead of a hang.
        QObject::connect(&boxWatch, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->text();
                box->buttons().first()->click();
            }
        });
        boxWatch.start(50);
    }

    QTemporaryDir data;
    QTimer boxWatch;
    QStringList boxes;
};

} // namespace

TEST_F(OlderCardTest, IsShownPhotographedLoggedAndSavedAsACurrentCardIs) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenSavingWithPhoto();
    const CardPerson person = DemoPerson();
    const auto image = BuildCardImage(person);
    const QByteArray photoArea(reinterpret_cast<const char*>(image.data()) + CardMap::PhotoOffset,
                               static_cast<qsizetype>(CardMap::PhotoLength));
    const QString folder = data.path() + QStringLiteral("/VELUNAR");
    const QString savedPhoto = folder + QLatin1Char('/') + QString::fromStdString(person.cid) + QStringLiteral(".jpg");

    struct Case {
        CardKind kind;
        const char* getResponse;
    };
    // The current card first: its line is what the older card's must equal.
    for (const Case& c : {Case{CardKind::ThaiT0, "00C00000"}, Case{CardKind::ThaiOlder, "00C00001"}}) {
        SCOPED_TRACE(CardKindName(c.kind));
        Find<QPlainTextEdit>("logView")->clear();
        QFile::remove(savedPhoto);
        VirtualCard card(c.kind, image);
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitUntil(
            [&] {
                return (Logged(QStringLiteral("Step 3 Read the picture.")) && !form->ReadInProgress()) ||
                       !boxes.isEmpty();
            },
            8s))
            << Log().join('\n').toStdString();
        ASSERT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        EXPECT_EQ(Panel(2), QStringLiteral("ATR: ") + QString::fromStdString(BytesToHex(card.Atr())));
        EXPECT_EQ(Text("citizenNumberValue"), QString::fromStdString(person.cid));
        EXPECT_EQ(Text("thaiNameValue"), QStringLiteral("นางสาว ทดสอบ ตัวอย่าง"));
        EXPECT_EQ(Text("addressValue"), QStringLiteral("123/45 ถนนสุขุมวิท แขวงคลองเตยเหนือ"));
        EXPECT_FALSE(Find<QLabel>("photoView")->pixmap().isNull()) << "the photograph is shown";
        EXPECT_EQ(ReadBytes(QString::fromStdString(form->PhotoPath())), photoArea);
        // The photograph is saved off the read's path, right after it.
        EXPECT_TRUE(WaitUntil([&] { return ReadBytes(savedPhoto) == photoArea; }, 5s))
            << "the saved photograph is the card's";
        EXPECT_TRUE(Find<QToolBar>("toolBar")->isEnabled());

        // Every 61xx of step 2 (seven) and of the photograph (21) fetched with this card's GET RESPONSE.
        std::vector<std::string> getResponses;
        for (const std::string& apdu : card.ApduLog())
            if (apdu.rfind("00C0", 0) == 0)
                getResponses.push_back(apdu.substr(0, 8));
        EXPECT_EQ(getResponses.size(), 28u);
        EXPECT_EQ(std::count(getResponses.begin(), getResponses.end(), c.getResponse), 28);

        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    }

    const QList<QByteArray> lines = ReadBytes(folder + QStringLiteral("/Data.txt")).split('\n');
    ASSERT_EQ(lines.size(), 4) << "header, one line for each card, and the end of the last line";
    const QByteArray current = lines[1];
    const QByteArray older = lines[2];
    EXPECT_EQ(older, current) << "the older card's line is the current card's, field for field";
    EXPECT_TRUE(older.contains("\"" + QByteArray::fromStdString(person.cid) + "\""));
    EXPECT_TRUE(older.contains(QStringLiteral("ทดสอบ").toUtf8()));
    EXPECT_TRUE(older.contains(QStringLiteral("กรุงเทพมหานคร").toUtf8()));
    EXPECT_TRUE(older.chopped(1).endsWith(savedPhoto.toUtf8())) << older.toStdString();
}
