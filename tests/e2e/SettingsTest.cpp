// The main window's settings across a restart: what a settings file sets at start, and
// what a confirmed close writes back for the next start.
#include <MainWindowFixture.h>

#include <ManagedSettings.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <sys/stat.h>

namespace {

class SettingsTest : public MainWindowTest {
protected:
    void WriteSettings(const QByteArray& text) const {
        QFile file(QString::fromStdString(SettingsFile().string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QByteArray ReadSettings() const {
        QFile file(QString::fromStdString(SettingsFile().string()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Closes the window answering the confirmation with the button of that caption;
    // returns the texts of any other message shown on the way.
    QStringList CloseAnswering(const QString& answer) {
        QStringList others;
        bool answered = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            if (!answered && box->windowTitle() == QStringLiteral("Please Confirm")) {
                answered = true;
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == answer)
                        b->click();
                return;
            }
            others << box->text();
            box->buttons().first()->click();
        });
        poll.start(20);
        form->close();
        RunFor(200ms);
        return others;
    }

    void Restart() {
        form->Session.reset();
        form.reset();
        OpenWindow();
    }
};

} // namespace

TEST_F(SettingsTest, StoredSettingsAreShownAndAConfirmedCloseKeepsTheChanges) {
    const QString data = settingsDir.path() + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(data)) << "a data folder that does not exist falls back to the documents folder";
    WriteSettings(
        QByteArray("\xEF\xBB\xBF; written by hand\r\n[MAIN]\r\nAUTORUN=5\r\nPICTURE=1\r\n[CONFIG]\r\nCUST2=1\r\n"
                   "TEMPLATE=1\r\nCUST2TXT=ห้อง 2\r\nREMARK=ใช้สำหรับสมัครงานเท่านั้น\r\nPATH=") +
        data.toUtf8() + "/\r\nOWNKEY=kept\r\n[TEMPLATE]\r\nTEMPLATE1=CID;[TAB];TFULL;[CRLF];\r\n");
    OpenWindow();
    EXPECT_EQ(form->RunMode(), 1) << "any stored run mode but 0 is Automatic";
    EXPECT_FALSE(Find<QAbstractButton>("readButton")->isVisibleTo(form.get()));
    EXPECT_TRUE(Find<QToolButton>("readPhotoButton")->isChecked());
    EXPECT_FALSE(Find<QToolButton>("saveToLogButton")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("customCheck2")->isChecked());
    EXPECT_TRUE(Find<QLineEdit>("customEdit2")->isEnabled());
    EXPECT_EQ(Find<QLineEdit>("customEdit2")->text(), QStringLiteral("ห้อง 2"));
    EXPECT_EQ(Text("photoRemark"), QStringLiteral("ใช้สำหรับสมัครงานเท่านั้น"));
    EXPECT_EQ(Find<QLineEdit>("dataFolderEdit")->text(), data) << "no trailing separator";
    EXPECT_TRUE(Find<QToolButton>("fillFormButton")->isEnabled()) << "template 1 is selected and not empty";

    // Change a few things and close with "ไม่ใช่" first: nothing is written.
    Find<QToolButton>("readModeButton")->click();
    Find<QToolButton>("saveToLogButton")->click();
    Find<QCheckBox>("customCheck4")->setChecked(true);
    Find<QLineEdit>("customEdit4")->setText(QStringLiteral("จุดตรวจ 4"));
    const QByteArray before = ReadSettings();
    EXPECT_TRUE(CloseAnswering(QStringLiteral("ไม่ใช่")).isEmpty());
    EXPECT_TRUE(form->isVisible()) << "the program keeps running";
    EXPECT_EQ(ReadSettings(), before);

    EXPECT_TRUE(CloseAnswering(QStringLiteral("ใช่")).isEmpty());
    const QByteArray saved = ReadSettings();
    EXPECT_FALSE(saved.startsWith("\xEF\xBB\xBF")) << "no byte-order mark is written";
    EXPECT_TRUE(saved.contains("AUTORUN=0\r\n"));
    EXPECT_TRUE(saved.contains("AUTOSAVE=1\r\n"));
    EXPECT_TRUE(saved.contains("OWNKEY=kept\r\n")) << "unknown keys stay";
    EXPECT_TRUE(saved.contains("; written by hand")) << "comments stay";
    EXPECT_TRUE(saved.contains("TEMPLATE1=CID;[TAB];TFULL;[CRLF];\r\n")) << "values with ';' stay whole";

    Restart();
    EXPECT_EQ(form->RunMode(), 0);
    EXPECT_TRUE(Find<QAbstractButton>("readButton")->isVisibleTo(form.get()));
    EXPECT_TRUE(Find<QToolButton>("saveToLogButton")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("customCheck4")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("customEdit4")->text(), QStringLiteral("จุดตรวจ 4"));
    EXPECT_EQ(Text("photoRemark"), QStringLiteral("ใช้สำหรับสมัครงานเท่านั้น"));
}

TEST_F(SettingsTest, UnwritableSettingsAreReportedOnceAndTheProgramStillCloses) {
    WriteSettings("[MAIN]\r\nAUTORUN=0\r\n");
    ASSERT_EQ(chmod(SettingsFile().c_str(), 0444), 0);
    OpenWindow();
    Find<QToolButton>("readModeButton")->click();
    const QStringList messages = CloseAnswering(QStringLiteral("ใช่"));
    ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.first().contains(QStringLiteral("ไม่สามารถบันทึกการตั้งค่าได้")));
    EXPECT_FALSE(form->isVisible()) << "the confirmed close still closes";
    EXPECT_EQ(ReadSettings(), QByteArray("[MAIN]\r\nAUTORUN=0\r\n")) << "the file is left as it was";
}

TEST_F(SettingsTest, FirstStartHasTheDefaults) {
    OpenWindow();
    EXPECT_EQ(form->RunMode(), 0);
    EXPECT_FALSE(Find<QToolButton>("saveToLogButton")->isChecked());
    EXPECT_FALSE(Find<QToolButton>("readPhotoButton")->isChecked());
    EXPECT_FALSE(Find<QToolButton>("fillFormButton")->isEnabled()) << "no template yet";
    EXPECT_FALSE(Find<QLineEdit>("dataFolderEdit")->text().isEmpty()) << "the documents folder stands in";
    EXPECT_EQ(form->Splitter, ",");
    EXPECT_FALSE(std::filesystem::exists(SettingsFile())) << "nothing is written before a confirmed close";
}

TEST_F(SettingsTest, TheAdministratorsLocksHoldInTheWindowAndABrokenFileIsSaid) {
    const QString office = settingsDir.path() + QStringLiteral("/office");
    ASSERT_TRUE(QDir().mkpath(office));
    WriteSettings("[MAIN]\r\nAUTOSAVE=0\r\n[CONFIG]\r\nCUST1=1\r\nCUST1TXT=mine\r\n");
    // None managed again after the test, whatever failed in it.
    const std::unique_ptr<void, void (*)(void*)> unmanage(this, [](void*) { SetActiveManagedSettings(nullptr); });
    SetActiveManagedSettings(
        ManagedSettings::Parse("[MAIN]\nAUTOSAVE=1\nPICTURE=1\n[CONFIG]\nPATH=" + office.toStdString() +
                                   "\nCUST1TXT=gate\n"
                                   "[LOCKED]\nMAIN=AUTOSAVE\nCONFIG=PATH,CUST1TXT\n",
                               "managed.INI"));
    OpenWindow();
    EXPECT_TRUE(Find<QToolButton>("saveToLogButton")->isChecked()) << "locked: the administrator's value";
    EXPECT_FALSE(Find<QToolButton>("saveToLogButton")->isEnabled());
    EXPECT_EQ(Find<QLineEdit>("dataFolderEdit")->text(), office);
    EXPECT_FALSE(Find<QLineEdit>("dataFolderEdit")->isEnabled());
    EXPECT_FALSE(Find<QAbstractButton>("chooseFolderButton")->isEnabled());
    EXPECT_EQ(Find<QLineEdit>("customEdit1")->text(), QStringLiteral("gate"));
    EXPECT_FALSE(Find<QLineEdit>("customEdit1")->isEnabled());
    // Unticking and ticking the box again does not open a locked text.
    Find<QCheckBox>("customCheck1")->setChecked(false);
    Find<QCheckBox>("customCheck1")->setChecked(true);
    EXPECT_FALSE(Find<QLineEdit>("customEdit1")->isEnabled());
    EXPECT_TRUE(Find<QToolButton>("readPhotoButton")->isChecked()) << "the administrator's default";
    EXPECT_TRUE(Find<QToolButton>("readPhotoButton")->isEnabled());

    Find<QToolButton>("readPhotoButton")->click();
    EXPECT_TRUE(CloseAnswering(QStringLiteral("ใช่")).isEmpty());
    const QByteArray saved = ReadSettings();
    EXPECT_TRUE(saved.contains("PICTURE=0\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("AUTOSAVE=0\r\n")) << "the user's entry of a locked key is left alone";
    EXPECT_FALSE(saved.contains("office")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("CUST1TXT=mine\r\n")) << saved.toStdString();

    // A file the program cannot take whole: the user's settings, and the log says why.
    SetActiveManagedSettings(ManagedSettings::Parse("[MAIN]\nAUTOSAVE=1\n[LOCKED]\nMAIN=AUTOSAV\n", "managed.INI"));
    Restart();
    SetActiveManagedSettings(nullptr);
    EXPECT_FALSE(Find<QToolButton>("saveToLogButton")->isChecked());
    EXPECT_TRUE(Find<QToolButton>("saveToLogButton")->isEnabled());
    const QString log = Find<QPlainTextEdit>("logView")->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("ไม่ได้ใช้การตั้งค่าของผู้ดูแลระบบ"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("managed.INI: line 4: \"AUTOSAV\" is not a key of [MAIN]")))
        << log.toStdString();
}
