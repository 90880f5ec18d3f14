#include <AboutDialog.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

TEST(DialogsAbout, OpensOnThePageItShowedLast) {
    AboutDialog about;
    about.show();
    EXPECT_EQ(about.PageControl1->currentIndex(), 0);
    about.PageControl1->setCurrentIndex(1);
    about.btClose->click();
    EXPECT_FALSE(about.isVisible());
    about.show();
    EXPECT_EQ(about.PageControl1->currentIndex(), 1);
    about.PageControl1->setCurrentIndex(0);
    about.close(); // the close box
    about.show();
    EXPECT_EQ(about.PageControl1->currentIndex(), 0);
}

TEST(DialogsAbout, FiveSectionsInOrder) {
    const QString text = AboutText();
    const QStringList headings{"1. ",         "2. มีอะไรใหม่",       "Version 2.1 (code name16161) Update 16/01/2561",
                               "Version 2.0", "3. ขอบเขตการทำงาน", "4. การเข้าถึงด้านอีเลคทรอนิคส์",
                               "5. คำประกาศ"};
    qsizetype from = 0;
    for (const QString& heading : headings) {
        const qsizetype at = text.indexOf(heading, from);
        ASSERT_GE(at, 0) << heading.toStdString();
        EXPECT_TRUE(at == 0 || text[at - 1] == QLatin1Char('\n')) << heading.toStdString() << " starts a line";
        from = at + heading.size();
    }
    AboutDialog about;
    EXPECT_EQ(about.Memo1->toPlainText(), text);
    EXPECT_TRUE(about.Memo1->isReadOnly());
}

TEST(DialogsAbout, SupportPagePointsToTheReadme) {
    AboutDialog about;
    for (const QLabel* label : {about.licenceText, about.supportText}) {
        EXPECT_TRUE(label->text().contains(QStringLiteral("README"))) << label->text().toStdString();
        EXPECT_FALSE(label->text().contains(QLatin1Char('@'))) << "no e-mail address";
    }
}
