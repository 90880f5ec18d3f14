// Fill Form's tray icon on desktops that show it over D-Bus (StatusNotifierItem): no double click
// ever arrives there, so a click and the icon's menu must bring the window back, and the menu's
// quit must ask and save as closing the window does. A watcher process of the test's own plays
// the desktop's panel on a session bus of the test's own.
#include <MainWindowFixture.h>

#include <QFile>

#include <algorithm>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace {

const QString ShowEntry = QStringLiteral("เปิดหน้าต่างโปรแกรม (Show window)");
const QString QuitEntry = QStringLiteral("ออกจากโปรแกรม (Quit)");

class TrayDbusTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "needs a session bus of its own";
        // The panel must be there before the first tray icon is made: Qt decides once per process.
        watcher.start(QStringLiteral(SNI_WATCHER), {});
        ASSERT_TRUE(WaitForLine({QStringLiteral("ready"), QStringLiteral("error")}, &lastAnswer) &&
                    lastAnswer == QStringLiteral("ready"))
            << lastAnswer.toStdString() << output.toStdString();
        pcscd.Start();
        QFile settings(QString::fromStdString(SettingsFile().string()));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[MAIN]\r\nAUTORUN=0\r\n[CONFIG]\r\nTEMPLATE=1\r\nREMARK=counter 7\r\n"
                       "[TEMPLATE]\r\nTEMPLATE1=CID;[CRLF];\r\n");
        settings.close();
        OpenWindow();
    }

    void TearDown() override {
        MainWindowTest::TearDown();
        watcher.closeWriteChannel();
        if (!watcher.waitForFinished(3000))
            watcher.kill();
    }

    // Waits for a whole line of the watcher's output that begins with one of `prefixes`; returns it in `line`.
    bool WaitForLine(const QStringList& prefixes, QString* line = nullptr) {
        return WaitUntil(
            [&] {
                output += QString::fromUtf8(watcher.readAllStandardOutput());
                const QStringList lines = output.split(QLatin1Char('\n'));
                for (qsizetype i = 0; i + 1 < lines.size(); ++i)
                    if (std::any_of(prefixes.begin(), prefixes.end(),
                                    [&](const QString& p) { return lines[i].startsWith(p); })) {
                        if (line)
                            *line = lines[i];
                        output = lines.mid(i + 1).join(QLatin1Char('\n'));
                        return true;
                    }
                return false;
            },
            10s);
    }

    bool Command(const QString& command, const QString& expected) {
        watcher.write((command + QLatin1Char('\n')).toUtf8());
        QString line;
        if (!WaitForLine({QStringLiteral("ok"), QStringLiteral("error")}, &line))
            return false;
        lastAnswer = line;
        return line.startsWith(expected);
    }

    // The confirmation through the mode's own question, and the icon registered with the panel.
    void EnterFillForm() {
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] { Answer(QStringLiteral("ใช่")); });
        answer.start(20);
        Find<QToolButton>("fillFormButton")->click();
        answer.stop();
        ASSERT_TRUE(WaitUntil([&] { return form->FillFormActive(); })) << Log().join('\n').toStdString();
        ASSERT_FALSE(form->isVisible());
        ASSERT_TRUE(WaitForLine({QStringLiteral("registered ")}))
            << "the icon is shown over D-Bus: " << lastAnswer.toStdString() << output.toStdString();
    }

    static void Answer(const QString& caption) {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            for (QAbstractButton* b : box->buttons())
                if (b->text() == caption)
                    b->click();
    }

    bool WindowBack() {
        return WaitUntil([&] { return form->isVisible() && !form->FillFormActive(); });
    }

    PcscdProcess pcscd;
    QProcess watcher;
    QString output;
    QString lastAnswer;
};

} // namespace

TEST_F(TrayDbusTest, AClickAndTheMenuBringTheWindowBack) {
    EnterFillForm();
    EXPECT_TRUE(form->trayIcon->toolTip().contains(QStringLiteral("Fill Form mode is on")))
        << form->trayIcon->toolTip().toStdString();
    ASSERT_TRUE(Command(QStringLiteral("activate"), QStringLiteral("ok activate")));
    EXPECT_TRUE(WindowBack()) << "a single click brings the window back";
    EXPECT_EQ(form->RunMode(), 0) << "in the mode it had";

    EnterFillForm();
    ASSERT_TRUE(Command(QStringLiteral("menu ") + ShowEntry, QStringLiteral("ok menu")))
        << lastAnswer.toStdString() << output.toStdString();
    EXPECT_TRUE(WindowBack()) << "the menu's entry brings the window back";
}

TEST_F(TrayDbusTest, QuitFromTheMenuAsksAndSavesTheSettings) {
    bool quit = false;
    form->QuitProgram = [&] { quit = true; };
    EnterFillForm();

    // "No" keeps the program in the tray and writes nothing.
    const QByteArray before = [&] {
        QFile f(QString::fromStdString(SettingsFile().string()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QString asked;
    QTimer no;
    QObject::connect(&no, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = box->text();
            Answer(QStringLiteral("ไม่ใช่"));
        }
    });
    no.start(20);
    ASSERT_TRUE(Command(QStringLiteral("menu ") + QuitEntry, QStringLiteral("ok menu")))
        << lastAnswer.toStdString() << output.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !asked.isEmpty(); })) << "quitting asks first";
    no.stop();
    EXPECT_EQ(asked, QStringLiteral("ท่านต้องการออกจากโปรแกรม ใช่หรือไม่ ?"));
    RunFor(200ms);
    EXPECT_FALSE(quit);
    EXPECT_TRUE(form->FillFormActive());
    QFile settings(QString::fromStdString(SettingsFile().string()));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), before);
    settings.close();

    QTimer yes;
    QObject::connect(&yes, &QTimer::timeout, [&] { Answer(QStringLiteral("ใช่")); });
    yes.start(20);
    ASSERT_TRUE(Command(QStringLiteral("menu ") + QuitEntry, QStringLiteral("ok menu")))
        << lastAnswer.toStdString() << output.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return quit; })) << "a confirmed quit ends the program";
    yes.stop();
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray saved = settings.readAll();
    EXPECT_TRUE(saved.contains("YEARSOLD=0\r\n")) << "the window's settings are written: " << saved.toStdString();
    EXPECT_TRUE(saved.contains("REMARK=counter 7\r\n")) << saved.toStdString();
}
