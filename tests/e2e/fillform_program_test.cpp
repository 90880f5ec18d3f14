// The whole road of a card in Fill Form mode, in the real window: the card is read with
// auto-save and photo on, the log line and the photograph land in the data folder, and
// the template is typed into the program that has the focus (zenity's form), Thai
// included. Runs in an X session of its own with a tray host, and a private pcscd.
#include <MainWindowFixture.h>

#include <CardImage.h>
#include <FocusedForm.h>
#include <VirtualCard.h>

#include <QFile>
#include <QProcess>
#include <QSystemTrayIcon>

namespace {

class FillFormProgramTest : public MainWindowTest {
protected:
    void TearDown() override
    {
        if (zenity.state() != QProcess::NotRunning) {
            zenity.kill();
            zenity.waitForFinished(2000);
        }
        MainWindowTest::TearDown();
    }

    QTemporaryDir data;
    QProcess zenity;
};

} // namespace

// The settings that change the road of a fill: with the photograph the typing follows step 3,
// without it step 2 (while the tool bar is still disabled); auto-save writes before the typing.
struct FillCase {
    const char* name;
    bool photo;
    bool autoSave;
};

class FillFormSettingsTest : public FillFormProgramTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillFormSettingsTest, AReadIsTypedIntoTheFocusedFormAndKeptAsSet)
{
    const FillCase c = GetParam();
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "needs a tray host";
    ASSERT_TRUE(data.isValid());
    PcscdProcess pcscd;
    pcscd.Start();
    {
        QFile settings(QString::fromStdString(SettingsFile().string()));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[MAIN]\r\nAUTORUN=1\r\nAUTOSAVE=" + QByteArray(c.autoSave ? "1" : "0") +
                       "\r\nPICTURE=" + QByteArray(c.photo ? "1" : "0") +
                       "\r\n[CONFIG]\r\nTEMPLATE=1\r\nREADDELAY=50\r\nPHOTODELAY=50\r\nPATH=" + data.path().toUtf8() +
                       "\r\n[TEMPLATE]\r\nTEMPLATE1=CID;[TAB];TFULL;[TAB];[TAB];[CRLF];\r\n");
    }
    OpenWindow();
    ASSERT_TRUE(WaitForPanel(0, QStringLiteral("Virtual PCD 00 01")));

    // Enter the mode through its confirmation: the window goes to the tray.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("ใช่"))
                    b->click();
    });
    answer.start(20);
    Find<QToolButton>("btnFillform")->click();
    answer.stop();
    ASSERT_TRUE(WaitUntil([&] { return form->FillFormActive(); }, 5s)) << Log().join('\n').toStdString();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->myTray->toolTip().contains(QStringLiteral("Click to bring the window back")))
        << form->myTray->toolTip().toStdString();

    // The clerk's other program has the focus when the card goes in.
    const std::string failure = focused_form::Start(zenity, QStringLiteral("counter-form"));
    ASSERT_TRUE(failure.empty()) << failure;

    const CardPerson person = DemoPerson();
    VirtualCard card(CardKind::ThaiT0, BuildCardImage(person));
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitUntil([&] { return zenity.state() == QProcess::NotRunning; }, 15s))
        << "the form was not submitted\n"
        << Log().join('\n').toStdString();
    EXPECT_EQ(zenity.readAllStandardOutput().toStdString(), person.cid + "|นางสาว ทดสอบ ตัวอย่าง\n");
    EXPECT_EQ(Logged(QStringLiteral("Step 3 Read the picture.")), c.photo);

    const QString folder = data.path() + QStringLiteral("/VELUNAR");
    QFile log(folder + QStringLiteral("/Data.txt"));
    const QString photoFile = folder + QLatin1Char('/') + QString::fromStdString(person.cid) + QStringLiteral(".jpg");
    if (c.autoSave) {
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = log.readAll().split('\n');
        ASSERT_EQ(lines.size(), 3) << "header and one read";
        EXPECT_TRUE(lines[1].contains(QByteArray::fromStdString(person.cid)));
    } else {
        EXPECT_FALSE(log.exists()) << "auto-save off writes no log";
    }
    EXPECT_EQ(QFile::exists(photoFile), c.autoSave && c.photo);

    // Back from the tray: the window returns in the mode it had.
    form->myTrayDblClick();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->FillFormActive());
    EXPECT_EQ(form->RunMode(), 1);
}

INSTANTIATE_TEST_SUITE_P(Settings, FillFormSettingsTest,
                         ::testing::Values(FillCase{"PhotoOnSaving", true, true}, FillCase{"PhotoOffSaving", false, true},
                                           FillCase{"PhotoOffNotSaving", false, false},
                                           FillCase{"PhotoOnNotSaving", true, false}),
                         [](const ::testing::TestParamInfo<FillCase>& row) { return std::string(row.param.name); });
