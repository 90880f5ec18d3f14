#include "ConfigTestSupport.h"
#include "EventLoopWait.h"

#include <ApiOptionsGroup.h>
#include <ApiSettings.h>
#include <ManagedSettings.h>
#include <OptionsDialog.h>
#include <Settings.h>
#include <TemplateDesignerDialog.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class DialogsOptionsTest : public ::testing::Test {
protected:
    TempFolder dir;
    fs::path ini = dir / "velunar.INI";
    TemplateDesignerDialog designer{ini};
    OptionsDialog options{ini, &designer};
    QStringList reported;

    void SetUp() override {
        options.ReportError = [this](const QString& text) { reported << text; };
        designer.ReportError = [this](const QString& text) { reported << text; };
    }
    void TearDown() override {
        designer.hide();
        options.hide();
    }

    void Open() { options.show(); }

    // A choice made by the user: only such a choice runs the list's change handler.
    static void Choose(QComboBox* list, int index) {
        list->setCurrentIndex(index);
        emit list->activated(index);
    }

    bool AutoRunShown() const { return options.ckAutoRun->isVisibleTo(&options); }

    // Runs `step` inside the designer's modal loop once it shows.
    void WhenDesignerShows(std::function<void()> step) {
        auto* poll = new QTimer(&options);
        QObject::connect(poll, &QTimer::timeout, &options, [this, poll, step] {
            if (!designer.isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            step();
        });
        poll->start(10);
    }
};

} // namespace

TEST_F(DialogsOptionsTest, GetIniLoadsEveryControl) {
    WriteBytes(ini, "[CONFIG]\r\nTEMPLATE=2\r\nAUTOFILL=1\r\nCIDSTYLE=1\r\nDATESTYLE=5\r\nLOGSTYLE=1\r\nSPLITTER=3\r\n"
                    "SEXFORM=4\r\nDATATYPE=2\r\n[TEMPLATE]\r\nTEMPLATE2=CID;\r\n");
    Open();
    EXPECT_EQ(options.cbMacro->currentIndex(), 2);
    EXPECT_TRUE(options.ckAutoRun->isChecked());
    EXPECT_TRUE(AutoRunShown());
    EXPECT_TRUE(options.btnMacro->isEnabled());
    EXPECT_EQ(options.cbCIDstyle->currentIndex(), 1);
    EXPECT_EQ(options.cbDateStyle->currentIndex(), 5);
    EXPECT_EQ(options.cbLogtype->currentIndex(), 1);
    EXPECT_EQ(options.cbSplitter->currentIndex(), 3);
    EXPECT_EQ(options.cbSex->currentIndex(), 4);
    EXPECT_TRUE(options.dType3->isChecked());
    EXPECT_FALSE(options.dType1->isChecked() || options.dType2->isChecked());

    options.Button1Click();
    EXPECT_EQ(options.result(), QDialog::Accepted);
    const OptionValues back = LoadOptions(ini);
    EXPECT_EQ(back.Template, 2);
    EXPECT_TRUE(back.AutoFill);
    EXPECT_EQ(back.CIDStyle, 1);
    EXPECT_EQ(back.DateStyle, 5);
    EXPECT_EQ(back.LogStyle, 1);
    EXPECT_EQ(back.SplitterIndex, 3);
    EXPECT_EQ(back.SexForm, 4);
    EXPECT_EQ(back.DataType, 2);
}

TEST_F(DialogsOptionsTest, EveryListHasASelectionAndConfirmingNeverStoresMinusOne) {
    const char* files[] = {
        "", // first start
        "[CONFIG]\r\nTEMPLATE=8\r\nCIDSTYLE=7\r\nDATESTYLE=-1\r\nLOGSTYLE=x\r\nSPLITTER=4\r\nSEXFORM=5\r\nDATATYPE="
        "9\r\n",
    };
    for (const char* file : files) {
        WriteBytes(ini, file);
        Open();
        for (QComboBox* list : {options.cbMacro, options.cbCIDstyle, options.cbDateStyle, options.cbLogtype,
                                options.cbSplitter, options.cbSex})
            EXPECT_EQ(list->currentIndex(), 0) << list->objectName().toStdString() << " with " << file;
        EXPECT_TRUE(options.dType1->isChecked());
        EXPECT_FALSE(options.btnMacro->isEnabled());
        EXPECT_FALSE(AutoRunShown());

        options.Button1Click();
        const SettingsFile stored(ini);
        for (const char* key :
             {"TEMPLATE", "AUTOFILL", "CIDSTYLE", "DATESTYLE", "LOGSTYLE", "SPLITTER", "SEXFORM", "DATATYPE"})
            EXPECT_EQ(stored.ReadString("CONFIG", key), "0") << key << " with " << file;
    }
}

TEST_F(DialogsOptionsTest, NoTemplateDisablesEditingAndRemovesTheTick) {
    WriteBytes(ini, "[CONFIG]\r\nTEMPLATE=1\r\nAUTOFILL=1\r\n[TEMPLATE]\r\nTEMPLATE1=CID;\r\n");
    Open();
    ASSERT_TRUE(options.ckAutoRun->isChecked());
    Choose(options.cbMacro, 0);
    EXPECT_FALSE(options.btnMacro->isEnabled());
    EXPECT_FALSE(AutoRunShown());
    EXPECT_FALSE(options.ckAutoRun->isChecked());
    options.Button1Click();
    EXPECT_EQ(SettingsFile(ini).ReadString("CONFIG", "TEMPLATE"), "0");
    EXPECT_EQ(SettingsFile(ini).ReadString("CONFIG", "AUTOFILL"), "0");
}

TEST_F(DialogsOptionsTest, TheTickNeedsATemplateWithText) {
    WriteBytes(ini, "[TEMPLATE]\r\nTEMPLATE1=CID;\r\n");
    Open();
    Choose(options.cbMacro, 2);
    EXPECT_TRUE(AutoRunShown());
    options.ckAutoRun->click();
    EXPECT_FALSE(options.ckAutoRun->isChecked()) << "template 2 is empty";

    Choose(options.cbMacro, 1);
    options.ckAutoRun->click();
    EXPECT_TRUE(options.ckAutoRun->isChecked());
    Choose(options.cbMacro, 3);
    EXPECT_FALSE(options.ckAutoRun->isChecked()) << "moving to an empty template removes the tick";
}

TEST_F(DialogsOptionsTest, FillingTheTemplateInTheDesignerLetsTheTickStay) {
    WriteBytes(ini, "[CONFIG]\r\nTEMPLATE=2\r\n");
    Open();
    options.ckAutoRun->click();
    ASSERT_FALSE(options.ckAutoRun->isChecked());

    WhenDesignerShows([this] {
        designer.ListBox1->setCurrentRow(1); // CID
        designer.cmdAdd->click();
        designer.btnSave->click();
    });
    options.btnMacro->click();
    EXPECT_EQ(designer.Tag, 2);
    EXPECT_EQ(LoadTemplateText(ini, 2), "CID;");

    options.ckAutoRun->click();
    EXPECT_TRUE(options.ckAutoRun->isChecked());
    options.Button1->click();
    EXPECT_FALSE(options.isVisible());
    const OptionValues stored = LoadOptions(ini);
    EXPECT_TRUE(stored.AutoFill);
    EXPECT_EQ(stored.Template, 2);
    EXPECT_EQ(stored.TemplateText, "CID;") << "the main window's Fill Form button is enabled from this";
}

TEST_F(DialogsOptionsTest, BackFromTheDesignerTheStoredChoicesShowAgain) {
    WriteBytes(ini, "[CONFIG]\r\nTEMPLATE=1\r\nSPLITTER=1\r\n");
    Open();
    Choose(options.cbSplitter, 3);
    Choose(options.cbMacro, 3);
    WhenDesignerShows([this] { designer.btClose->click(); });
    options.btnMacro->click();
    EXPECT_EQ(designer.Tag, 3) << "the designer edits the template chosen when it was opened";
    EXPECT_EQ(designer.windowTitle(), QStringLiteral("Template Design : Template No.3"));
    EXPECT_EQ(options.cbSplitter->currentIndex(), 1);
    EXPECT_EQ(options.cbMacro->currentIndex(), 1);
}

TEST_F(DialogsOptionsTest, CancellingWritesNothing) {
    const std::string before = "; mine\r\n[CONFIG]\r\nTEMPLATE=1\r\nSPLITTER=1\r\n";
    WriteBytes(ini, before);
    Open();
    Choose(options.cbSplitter, 2);
    Choose(options.cbMacro, 0);
    options.dType3->click();
    options.Button2->click();
    EXPECT_FALSE(options.isVisible());
    EXPECT_EQ(options.result(), QDialog::Rejected);
    EXPECT_EQ(ReadBytes(ini), before);
}

TEST_F(DialogsOptionsTest, ASettingsFileThatCannotBeWrittenIsReportedAndTheWindowStays) {
    const std::string before = "[CONFIG]\r\nSPLITTER=1\r\n";
    WriteBytes(ini, before);
    ::chmod(ini.c_str(), 0444);
    Open();
    Choose(options.cbSplitter, 3);
    options.Button1->click();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].startsWith(QStringLiteral("ไม่สามารถบันทึกการตั้งค่าได้"))) << reported[0].toStdString();
    EXPECT_TRUE(options.isVisible());
    EXPECT_EQ(options.cbSplitter->currentIndex(), 3);
    EXPECT_EQ(ReadBytes(ini), before);
}

// The reader list offers any reader, those attached now and a pinned one that is absent, and the
// waits show and store what the file holds.
TEST_F(DialogsOptionsTest, ReaderChoiceAndWaits) {
    WriteBytes(ini, "[CONFIG]\r\nREADER=USB Reader 01\r\nREADDELAY=9000\r\nPHOTODELAY=250\r\n");
    options.ReaderNames = [] { return std::vector<std::string>{"Built-in Reader 00", "Virtual PCD 00 01"}; };
    Open();
    QStringList items;
    for (int i = 0; i < options.cbReader->count(); ++i)
        items << options.cbReader->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("ทุกเครื่องอ่าน"), QStringLiteral("Built-in Reader 00"),
                                  QStringLiteral("Virtual PCD 00 01"), QStringLiteral("USB Reader 01")}));
    EXPECT_EQ(options.cbReader->currentText(), QStringLiteral("USB Reader 01"))
        << "an absent pinned reader stays chosen";
    EXPECT_EQ(options.edReadDelay->value(), 5000);
    EXPECT_EQ(options.edPhotoDelay->value(), 250);

    options.cbReader->setCurrentIndex(2);
    options.edReadDelay->setValue(0);
    options.Button1->click();
    OptionValues stored = LoadOptions(ini);
    EXPECT_EQ(stored.Reader, "Virtual PCD 00 01");
    EXPECT_EQ(stored.ReadDelay, 0);
    EXPECT_EQ(stored.PhotoDelay, 250);

    Open();
    options.cbReader->setCurrentIndex(0);
    options.Button1->click();
    stored = LoadOptions(ini);
    EXPECT_EQ(stored.Reader, "") << "any reader is stored as no name";
    EXPECT_NE(ReadBytes(ini).find("READER=\r\n"), std::string::npos) << ReadBytes(ini);
}

TEST_F(DialogsOptionsTest, TheWebLinkSectionShowsAndStoresItsSettings) {
    WriteBytes(ini,
               "[API]\r\nENABLED=1\r\nPORT=48123\r\nALLOW=https://his.example.go.th\r\nDENY=http://bad.example\r\n");
    Open();
    EXPECT_TRUE(options.GroupBoxApi->ckApi->isChecked());
    EXPECT_EQ(options.GroupBoxApi->edApiPort->value(), 48123);
    EXPECT_EQ(options.GroupBoxApi->edApiAllow->text(), QStringLiteral("https://his.example.go.th"));
    EXPECT_EQ(options.GroupBoxApi->edApiDeny->text(), QStringLiteral("http://bad.example"));
    QDir().mkpath(QStringLiteral("screenshots"));
    options.grab().save(QStringLiteral("screenshots/options-web-link.png"));

    options.GroupBoxApi->ckApi->click();
    options.GroupBoxApi->edApiPort->setValue(47300);
    options.GroupBoxApi->edApiAllow->setText(QStringLiteral("https://his.example.go.th, http://127.0.0.1:8000"));
    options.Button1->click();
    const ApiSettings stored = LoadApiSettings(ini);
    EXPECT_FALSE(stored.Enabled);
    EXPECT_EQ(stored.Port, 47300);
    EXPECT_EQ(stored.Allow, (std::vector<std::string>{"https://his.example.go.th", "http://127.0.0.1:8000"}));
    EXPECT_EQ(stored.Deny, std::vector<std::string>{"http://bad.example"});

    // Off by default on a first start, and cancelling stores nothing.
    fs::remove(ini);
    Open();
    EXPECT_FALSE(options.GroupBoxApi->ckApi->isChecked());
    EXPECT_EQ(options.GroupBoxApi->edApiPort->value(), 47211);
    options.GroupBoxApi->ckApi->click();
    options.Button2->click();
    EXPECT_FALSE(LoadApiSettings(ini).Enabled);
}

TEST_F(DialogsOptionsTest, WhatTheAdministratorLockedShowsDisabledAndIsNotStored) {
    WriteBytes(ini, "[CONFIG]\r\nLOGSTYLE=0\r\nSPLITTER=2\r\nTEMPLATE=2\r\n[TEMPLATE]\r\nTEMPLATE1=CID;\r\n"
                    "[API]\r\nALLOW=https://mine.example\r\n");
    SetActiveManagedSettings(
        ManagedSettings::Parse("[CONFIG]\nLOGSTYLE=1\nDATESTYLE=4\n[TEMPLATE]\nTEMPLATE2=CID;\n"
                               "[API]\nALLOW=https://reg.example.go.th\n"
                               "[LOCKED]\nCONFIG=LOGSTYLE,READDELAY\nAPI=ALLOW\nTEMPLATE=TEMPLATE2\n",
                               "managed.INI"));
    Open();
    QDir().mkpath(QStringLiteral("screenshots"));
    options.grab().save(QStringLiteral("screenshots/options-managed.png"));
    EXPECT_TRUE(options.managedNotice->isVisibleTo(&options));
    EXPECT_NE(options.managedNotice->text().indexOf(QStringLiteral("administrator")), -1);
    // Locked: the administrator's value, greyed, with a tip saying who set it.
    EXPECT_EQ(options.cbLogtype->currentIndex(), 1);
    EXPECT_FALSE(options.cbLogtype->isEnabled());
    EXPECT_NE(options.cbLogtype->toolTip().indexOf(QStringLiteral("administrator")), -1);
    EXPECT_FALSE(options.edReadDelay->isEnabled());
    EXPECT_EQ(options.GroupBoxApi->edApiAllow->text(), QStringLiteral("https://reg.example.go.th"));
    EXPECT_FALSE(options.GroupBoxApi->edApiAllow->isEnabled());
    EXPECT_FALSE(options.btnMacro->isEnabled()) << "template 2 is the administrator's";
    // Not locked: the user's value or the administrator's default, open to change.
    EXPECT_TRUE(options.cbSplitter->isEnabled());
    EXPECT_EQ(options.cbSplitter->currentIndex(), 2);
    EXPECT_EQ(options.cbDateStyle->currentIndex(), 4);
    EXPECT_TRUE(options.GroupBoxApi->edApiDeny->isEnabled());
    Choose(options.cbMacro, 1);
    EXPECT_TRUE(options.btnMacro->isEnabled()) << "template 1 is the user's";

    options.cbSplitter->setCurrentIndex(1);
    options.Button1->click();
    const std::string written = ReadBytes(ini);
    EXPECT_NE(written.find("SPLITTER=1"), std::string::npos) << written;
    EXPECT_NE(written.find("LOGSTYLE=0"), std::string::npos) << "the user's own entry is not overwritten: " << written;
    EXPECT_EQ(written.find("reg.example"), std::string::npos) << written;
    SetActiveManagedSettings(nullptr);

    // Nothing managed: nothing greyed, no notice.
    Open();
    EXPECT_FALSE(options.managedNotice->isVisibleTo(&options));
}
