#include "ConfigTestSupport.h"

#include <Settings.h>
#include <TemplateDesignerDialog.h>

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class DialogsDesignerTest : public ::testing::Test {
protected:
    TempFolder dir;
    fs::path ini = dir / "velunar.INI";
    TemplateDesignerDialog designer{ini};
    QStringList reported;

    void SetUp() override {
        designer.ReportError = [this](const QString& text) { reported << text; };
    }
    void TearDown() override { designer.hide(); }

    void Open(int tag) {
        designer.hide();
        designer.Tag = tag;
        designer.show();
    }

    QStringList Entries() const {
        QStringList entries;
        for (int i = 0; i < designer.lbMacro->count(); ++i)
            entries << designer.lbMacro->item(i)->text();
        return entries;
    }

    static int Selected(const QListWidget* list) {
        const auto items = list->selectedItems();
        return items.isEmpty() ? -1 : list->row(items.first());
    }

    static void Click(QListWidget* list, int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }

    static void DoubleClick(QListWidget* list, int row) {
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
};

} // namespace

TEST_F(DialogsDesignerTest, ShowsTheStoredItemsOfItsTemplateInUpperCaseWithoutEmptyOnes) {
    WriteBytes(ini, "[TEMPLATE]\r\nTEMPLATE1=VER;\r\nTEMPLATE2=cid; [tab] ;tFull;;;ADDRESS;\r\n");
    Open(2);
    EXPECT_EQ(designer.windowTitle(), QStringLiteral("Template Design : Template No.2"));
    EXPECT_EQ(Entries(), (QStringList{"CID", "[TAB]", "TFULL", "ADDRESS"}));
    EXPECT_EQ(Selected(designer.lbMacro), -1);

    designer.btnSave->click();
    EXPECT_FALSE(designer.isVisible());
    EXPECT_EQ(LoadTemplateText(ini, 2), "CID;[TAB];TFULL;ADDRESS;");
    EXPECT_EQ(LoadTemplateText(ini, 1), "VER;");

    // Loading and saving again changes nothing.
    Open(2);
    designer.btnSave->click();
    EXPECT_EQ(LoadTemplateText(ini, 2), "CID;[TAB];TFULL;ADDRESS;");
}

TEST_F(DialogsDesignerTest, TabAndEnterGoAfterTheSelectedEntryOrFirst) {
    WriteBytes(ini, "[TEMPLATE]\r\nTEMPLATE1=CID;TNAME;TLAST;\r\n");
    Open(1);
    Click(designer.lbMacro, 1);
    designer.btnTAB->click();
    EXPECT_EQ(Entries(), (QStringList{"CID", "TNAME", "[TAB]", "TLAST"}));
    EXPECT_EQ(Selected(designer.lbMacro), 2);

    designer.lbMacro->clearSelection();
    designer.btnENT->click();
    EXPECT_EQ(Entries(), (QStringList{"[CRLF]", "CID", "TNAME", "[TAB]", "TLAST"}));
    EXPECT_EQ(Selected(designer.lbMacro), 0);
}

TEST_F(DialogsDesignerTest, AddingAndRemovingDataItems) {
    Open(1);
    // A click on the data items points the middle button at adding.
    Click(designer.ListBox1, 1);
    EXPECT_EQ(designer.cmdAdd->text(), QStringLiteral(">>"));
    EXPECT_EQ(designer.cmdAdd->property("Tag").toInt(), 0);
    designer.cmdAdd->click();
    EXPECT_EQ(Entries(), (QStringList{"CID"}));

    DoubleClick(designer.ListBox1, 4); // TNAME, after the selected CID
    DoubleClick(designer.ListBox1, 4); // again: it is added again
    DoubleClick(designer.ListBox1, 37);
    EXPECT_EQ(Entries(), (QStringList{"CID", "TNAME", "TNAME", "PHOTO"}));
    EXPECT_EQ(Selected(designer.lbMacro), 3);

    // A click on the template points it at removing; the last entry is selected afterwards.
    Click(designer.lbMacro, 1);
    EXPECT_EQ(designer.cmdAdd->text(), QStringLiteral("<<"));
    EXPECT_EQ(designer.cmdAdd->property("Tag").toInt(), 1);
    designer.cmdAdd->click();
    EXPECT_EQ(Entries(), (QStringList{"CID", "TNAME", "PHOTO"}));
    EXPECT_EQ(Selected(designer.lbMacro), 2) << "the last entry, not the neighbour";

    DoubleClick(designer.lbMacro, 0);
    EXPECT_EQ(Entries(), (QStringList{"TNAME", "PHOTO"}));
    EXPECT_EQ(Selected(designer.lbMacro), 1);

    // Nothing selected in the list the button points at: nothing happens.
    designer.lbMacro->clearSelection();
    designer.cmdAdd->click();
    EXPECT_EQ(Entries(), (QStringList{"TNAME", "PHOTO"}));
    Click(designer.ListBox1, 0);
    designer.ListBox1->clearSelection();
    designer.cmdAdd->click();
    EXPECT_EQ(Entries(), (QStringList{"TNAME", "PHOTO"}));

    designer.lbMacro->setCurrentRow(0);
    Click(designer.lbMacro, 0);
    designer.cmdAdd->click();
    designer.cmdAdd->click();
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_EQ(Selected(designer.lbMacro), -1);
}

TEST_F(DialogsDesignerTest, ClearThenSaveOrClose) {
    const std::string stored = "[TEMPLATE]\r\nTEMPLATE3=CID;TNAME;\r\n";
    WriteBytes(ini, stored);
    Open(3);
    designer.btnCLS->click();
    EXPECT_TRUE(Entries().isEmpty());
    designer.btClose->click();
    EXPECT_EQ(ReadBytes(ini), stored);

    Open(3);
    EXPECT_EQ(Entries(), (QStringList{"CID", "TNAME"})) << "an unsaved edit does not survive";
    designer.btnCLS->click();
    designer.btnSave->click();
    EXPECT_EQ(LoadTemplateText(ini, 3), "");
    WriteBytes(ini, ReadBytes(ini) + "[CONFIG]\r\nTEMPLATE=3\r\n");
    EXPECT_EQ(LoadOptions(ini).TemplateText, "") << "the template now counts as not configured";
}

TEST_F(DialogsDesignerTest, DataType) {
    struct Case {
        const char* stored;
        int shown;  // LbType's index at showing
        int choose; // -1: leave it
        int saved;  // DATATYPE after saving
    };
    const Case cases[] = {
        {"0", 0, -1, 0}, {"1", 1, -1, 1}, {"2", -1, -1, 2}, {"2", -1, 1, 1},
        {"2", -1, 0, 0}, {"9", 0, -1, 0}, {"x", 0, 1, 1},
    };
    for (const Case& c : cases) {
        WriteBytes(ini, std::string("[CONFIG]\r\nDATATYPE=") + c.stored + "\r\n");
        Open(1);
        EXPECT_EQ(designer.LbType->currentIndex(), c.shown) << "stored " << c.stored;
        if (c.choose >= 0)
            designer.LbType->setCurrentIndex(c.choose);
        designer.btnSave->click();
        EXPECT_EQ(SettingsFile(ini).ReadInteger("CONFIG", "DATATYPE", -1), c.saved) << "stored " << c.stored;
    }
    WriteBytes(ini, "");
    Open(1);
    EXPECT_EQ(designer.LbType->currentIndex(), 0) << "no file: data type 0";
}

TEST_F(DialogsDesignerTest, ASettingsFileThatCannotBeWrittenIsReportedAndTheEntriesStay) {
    const std::string before = "[TEMPLATE]\r\nTEMPLATE1=CID;\r\n";
    WriteBytes(ini, before);
    ::chmod(ini.c_str(), 0444);
    Open(1);
    designer.btnTAB->click();
    designer.btnSave->click();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].startsWith(QStringLiteral("ไม่สามารถบันทึกการตั้งค่าได้")));
    EXPECT_TRUE(designer.isVisible());
    EXPECT_EQ(Entries(), (QStringList{"[TAB]", "CID"}));
    EXPECT_EQ(ReadBytes(ini), before);
}

TEST_F(DialogsDesignerTest, EachDataItemStandsForItsToken) {
    const QStringList tokens{"VER",       "CID",     "TFULL",   "TPRE",    "TNAME",    "TMIDDLE", "TLAST",  "EFULL",
                             "EPRE",      "ENAME",   "EMIDDLE", "ELAST",   "BIRTH",    "SEX",     "CARDNO", "ADDRESS",
                             "ADDRNO",    "ADDRMU",  "ADDRTR",  "ADDRSOI", "ADDRRD",   "ADDRTB",  "ADDRAP", "ADDRCW",
                             "DOCREF",    "ORGREF",  "ISSUE",   "EXPIRY",  "RELIGION", "AGECARD", "AGENOW", "DATESTAMP",
                             "TIMESTAMP", "CUSTOM1", "CUSTOM2", "CUSTOM3", "CUSTOM4",  "PHOTO"};
    ASSERT_EQ(designer.ListBox1->count(), tokens.size());
    ASSERT_EQ(designer.lbScript->count(), tokens.size());
    EXPECT_TRUE(designer.lbScript->isHidden());
    for (int i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(designer.lbScript->item(i)->text(), tokens[i]);
        EXPECT_TRUE(designer.ListBox1->item(i)->text().startsWith(QString::number(i + 1) + QLatin1Char('.')))
            << designer.ListBox1->item(i)->text().toStdString();
    }
}
