// The whole road of a card in Fill Form mode, in the real window: the card is read with
// auto-save and photo on, the log line and the photograph land in the data folder, and
// the template is typed into the program that has the focus (zenity's form), Thai
// included. Runs in an X session of its own with a tray host, and a private pcscd.
#include <MainWindowFixture.h>
#include <TestMount.h>

#include <CardImage.h>
#include <FocusedForm.h>
#include <LinkClient.h>
#include <TestFiles.h>
#include <VirtualCard.h>

#include <QDir>
#include <QJsonObject>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSystemTrayIcon>

#include <optional>

namespace {

// The texts of the tray notification on screen (Qt draws it itself next to an X11 tray), or "".
QString NotificationOnScreen() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || qstrcmp(widget->metaObject()->className(), "QBalloonTip") != 0)
            continue;
        QStringList texts;
        for (const QLabel* label : widget->findChildren<QLabel*>())
            texts << label->text();
        return texts.join(QLatin1Char('\n'));
    }
    return {};
}

class FillFormProgramTest : public MainWindowTest {
protected:
    // The tray host starts beside the test and may take a moment to claim the tray under load.
    static bool TrayHostUp() {
        return WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(10));
    }

    void TearDown() override {
        if (zenity.state() != QProcess::NotRunning) {
            zenity.kill();
            zenity.waitForFinished(2000);
        }
        MainWindowTest::TearDown();
    }

    // The settings of a counter in Fill Form mode, auto-save and photo on unless said otherwise, with
    // short waits before the steps.
    void WriteFillFormSettings(bool photo = true, bool autoSave = true) {
        QFile settings(QString::fromStdString(SettingsFile().string()));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[MAIN]\r\nAUTORUN=1\r\nAUTOSAVE=" + QByteArray(autoSave ? "1" : "0") +
                       "\r\nPICTURE=" + QByteArray(photo ? "1" : "0") +
                       "\r\n[CONFIG]\r\nTEMPLATE=1\r\nREADDELAY=50\r\nPHOTODELAY=50\r\nPATH=" + data.path().toUtf8() +
                       "\r\n[TEMPLATE]\r\nTEMPLATE1=CID;[TAB];TFULL;[TAB];[TAB];[CRLF];\r\n");
    }

    // Enters the mode through its confirmation: the window goes to the tray.
    void EnterFillForm() {
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == QStringLiteral("ใช่"))
                        b->click();
        });
        answer.start(20);
        Find<QToolButton>("fillFormButton")->click();
        answer.stop();
        ASSERT_TRUE(WaitUntil([&] { return form->FillFormActive(); }, 5s)) << Log().join('\n').toStdString();
        EXPECT_FALSE(form->isVisible());
    }

    // From here on any box is a fault: it is noted and closed so the test can go on.
    void WatchForBoxes() {
        QObject::connect(&boxWatch, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->text();
                box->buttons().first()->click();
            }
        });
        boxWatch.start(20);
    }

    // Puts the card in, then waits for the form to be submitted and for a tray notification that
    // holds `error` (its text in `notified`). Returns whether the form was submitted.
    bool FillAndWatchNotification(VirtualCard& card, const QString& error, QString& notified) {
        const auto look = [&] {
            if (const QString shown = NotificationOnScreen(); shown.contains(error))
                notified = shown;
        };
        if (!card.Insert())
            return false;
        const bool submitted = WaitUntil([&] { return zenity.state() == QProcess::NotRunning; }, 15s, look);
        WaitUntil([&] { return !notified.isEmpty(); }, 3s, look);
        return submitted;
    }

    QTemporaryDir data;
    QProcess zenity;
    QStringList boxes;
    QTimer boxWatch;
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

TEST_P(FillFormSettingsTest, AReadIsTypedIntoTheFocusedFormAndKeptAsSet) {
    const FillCase c = GetParam();
    ASSERT_TRUE(TrayHostUp()) << "needs a tray host";
    ASSERT_TRUE(data.isValid());
    PcscdProcess pcscd;
    pcscd.Start();
    ASSERT_NO_FATAL_FAILURE(WriteFillFormSettings(c.photo, c.autoSave));
    OpenWindow();
    ASSERT_TRUE(WaitForPanel(0, QStringLiteral("Virtual PCD 00 01")));

    ASSERT_NO_FATAL_FAILURE(EnterFillForm());
    EXPECT_TRUE(form->trayIcon->toolTip().contains(QStringLiteral("Click to bring the window back")))
        << form->trayIcon->toolTip().toStdString();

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
    form->LeaveFillFormMode();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->FillFormActive());
    EXPECT_EQ(form->RunMode(), 1);
}

INSTANTIATE_TEST_SUITE_P(Settings, FillFormSettingsTest,
                         ::testing::Values(FillCase{"PhotoOnSaving", true, true},
                                           FillCase{"PhotoOffSaving", false, true},
                                           FillCase{"PhotoOffNotSaving", false, false},
                                           FillCase{"PhotoOnNotSaving", true, false}),
                         [](const ::testing::TestParamInfo<FillCase>& row) { return std::string(row.param.name); });

// In Fill Form mode an error opens no box: a box would take the focus from the clerk's form and catch
// the keys of the fill. With the data folder read-only the log line cannot be written, and the form is
// filled all the same; the error is shown as a tray notification and stays in the log panel.
TEST_F(FillFormProgramTest, AnUnwritableDataFolderStillFillsTheFormAndShowsANotification) {
    ASSERT_TRUE(TrayHostUp()) << "needs a tray host";
    ASSERT_TRUE(data.isValid());
    PcscdProcess pcscd;
    pcscd.Start();
    ASSERT_NO_FATAL_FAILURE(WriteFillFormSettings());
    Mount mount; // read-only for root as well
    const std::string mounted = mount.ReadOnlyBind(data.path());
    ASSERT_TRUE(mounted.empty()) << mounted;
    OpenWindow();
    form->Session->SetReadDelay(50);
    form->Session->SetPhotoDelay(50);
    ASSERT_TRUE(WaitForPanel(0, QStringLiteral("Virtual PCD 00 01")));
    ASSERT_NO_FATAL_FAILURE(EnterFillForm());

    WatchForBoxes();
    const std::string failure = focused_form::Start(zenity, QStringLiteral("counter-form-2"));
    ASSERT_TRUE(failure.empty()) << failure;

    const QString error =
        QStringLiteral("Cannot create folder \"") + data.path() + QStringLiteral("/VELUNAR\": Read-only file system");
    QString notified;
    const CardPerson person = DemoPerson();
    VirtualCard card(CardKind::ThaiT0, BuildCardImage(person));
    ASSERT_TRUE(FillAndWatchNotification(card, error, notified)) << "the form was not submitted\n"
                                                                 << Log().join('\n').toStdString();
    EXPECT_EQ(zenity.readAllStandardOutput().toStdString(), person.cid + "|นางสาว ทดสอบ ตัวอย่าง\n");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    EXPECT_FALSE(notified.isEmpty()) << "no notification with the error; the log says\n"
                                     << Log().join('\n').toStdString();
    EXPECT_EQ(Log().count(error), 1) << "the error stays in the log panel, once\n" << Log().join('\n').toStdString();
    EXPECT_FALSE(form->isVisible()) << "the window stays in the tray";
    EXPECT_FALSE(QFile::exists(data.path() + QStringLiteral("/VELUNAR")));
}

// A photograph that cannot be had in Fill Form mode: the card's data still reaches the form, the
// failure is a notification rather than a box, and nothing replaces the saved photograph.
TEST_F(FillFormProgramTest, AFailedPhotographStillFillsTheFormAndShowsANotification) {
    ASSERT_TRUE(TrayHostUp()) << "needs a tray host";
    ASSERT_TRUE(data.isValid());
    PcscdProcess pcscd;
    pcscd.Start();
    ASSERT_NO_FATAL_FAILURE(WriteFillFormSettings());
    const CardPerson person = DemoPerson();
    const QString photo =
        data.path() + QStringLiteral("/VELUNAR/") + QString::fromStdString(person.cid) + QStringLiteral(".jpg");
    ASSERT_TRUE(QDir().mkpath(data.path() + QStringLiteral("/VELUNAR")));
    {
        QFile earlier(photo);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier photograph");
    }
    OpenWindow();
    form->Session->SetReadDelay(50);
    form->Session->SetPhotoDelay(50);
    ASSERT_TRUE(WaitForPanel(0, QStringLiteral("Virtual PCD 00 01")));
    ASSERT_NO_FATAL_FAILURE(EnterFillForm());
    WatchForBoxes();
    const std::string failure = focused_form::Start(zenity, QStringLiteral("counter-form-3"));
    ASSERT_TRUE(failure.empty()) << failure;

    const QString error = QStringLiteral("Read picture failed: part 11 of 21 came back with 0 of 250 bytes");
    QString notified;
    VirtualCard card(CardKind::ThaiPhotoError, BuildCardImage(person));
    ASSERT_TRUE(FillAndWatchNotification(card, error, notified)) << "the form was not submitted\n"
                                                                 << Log().join('\n').toStdString();
    EXPECT_EQ(zenity.readAllStandardOutput().toStdString(), person.cid + "|นางสาว ทดสอบ ตัวอย่าง\n");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    EXPECT_FALSE(notified.isEmpty()) << "no notification with the error; the log says\n"
                                     << Log().join('\n').toStdString();
    EXPECT_EQ(Log().count(error), 1) << Log().join('\n').toStdString();
    QFile earlier(photo);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "an earlier photograph");
}

// A page's read over the link is the page's alone: in Fill Form mode it types nothing into the form that
// has the focus and writes no log line; the card's own insertion then fills that same form.
TEST_F(FillFormProgramTest, APagesReadNeverTypesWhileTheCardsInsertionDoes) {
    ASSERT_TRUE(TrayHostUp()) << "needs a tray host";
    ASSERT_TRUE(data.isValid());
    PcscdProcess pcscd;
    pcscd.Start();
    ASSERT_NO_FATAL_FAILURE(WriteFillFormSettings(false, true));
    {
        QFile settings(QString::fromStdString(SettingsFile().string()));
        ASSERT_TRUE(settings.open(QIODevice::Append));
        settings.write("[API]\r\nENABLED=1\r\nALLOW=http://counter.example\r\n");
    }
    OpenWindow();
    const CardPerson person = DemoPerson();
    VirtualCard card(CardKind::ThaiT0, BuildCardImage(person));
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitUntil([&] { return form->CardData().CID == person.cid && !form->ReadInProgress(); }, 8s));
    const QString logFile = data.path() + QStringLiteral("/VELUNAR/Data.txt");
    ASSERT_TRUE(WaitUntil([&] { return ReadBytes(logFile).count('\n') == 2; })) << "header and the insertion's line";

    ASSERT_NO_FATAL_FAILURE(EnterFillForm());
    WatchForBoxes();
    const std::string failure = focused_form::Start(zenity, QStringLiteral("counter-form-4"));
    ASSERT_TRUE(failure.empty()) << failure;

    LinkClient page(QStringLiteral("http://counter.example"));
    ASSERT_TRUE(page.OpenAndWait(47211));
    ASSERT_TRUE(page.WaitForType(QStringLiteral("card")));
    const int cardsBefore = page.Count(QStringLiteral("card"));
    page.Send(QStringLiteral(R"({"type":"read"})"));
    ASSERT_TRUE(WaitUntil([&] { return page.Count(QStringLiteral("card")) > cardsBefore; }, 8s))
        << "the page gets its read";
    RunFor(1500ms);
    EXPECT_EQ(zenity.state(), QProcess::Running) << "nothing was typed into the form";
    EXPECT_EQ(ReadBytes(logFile).count('\n'), 2) << "and nothing logged";

    card.Remove();
    ASSERT_TRUE(WaitUntil([&] { return page.Count(QStringLiteral("card-removed")) == 1; }, 8s));
    // The page hears of the card while the form is being typed, not after.
    std::optional<bool> typingWhenTheCardCame;
    page.OnMessage = [&](const QJsonObject& message) {
        if (message.value(QStringLiteral("type")).toString() == QStringLiteral("card") && !typingWhenTheCardCame)
            typingWhenTheCardCame = form->FillFormBusy();
    };
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitUntil([&] { return zenity.state() == QProcess::NotRunning; }, 15s))
        << "the insertion fills the form\n"
        << Log().join('\n').toStdString();
    EXPECT_EQ(zenity.readAllStandardOutput().toStdString(), person.cid + "|นางสาว ทดสอบ ตัวอย่าง\n");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    ASSERT_TRUE(typingWhenTheCardCame.has_value()) << "the page got the card";
    EXPECT_TRUE(*typingWhenTheCardCame) << "the link's card message waited for the typing to end";
}
