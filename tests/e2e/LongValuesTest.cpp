// Values as long as the card's fields can hold, through the real window: each label keeps and shows the
// whole value (in a smaller font, or cut between clusters with "…" past the floor), and its tooltip and
// its QR code carry the whole value.
#include <MainWindowFixture.h>

#include <CardImage.h>
#include <VirtualCard.h>

#include <ClickableLabel.h>
#include <FittingLabel.h>
#include <QRCodeView.h>

#include <QHelpEvent>
#include <QTextBoundaryFinder>
#include <QToolTip>

#include <cmath>
#include <cstdio>

namespace {

// `start` followed by whole grapheme clusters of `pool`, over and over, then "ก" or "x" up to exactly
// `length` characters (one card byte each).
std::string Fill(const QString& start, const QString& pool, qsizetype length) {
    QString text = start;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, pool);
    qsizetype from = 0;
    for (;;) {
        qsizetype to = clusters.toNextBoundary();
        if (to < 0) {
            clusters.toStart();
            from = 0;
            continue;
        }
        if (text.size() + (to - from) > length)
            break;
        text += pool.mid(from, to - from);
        from = to;
    }
    const QChar pad = pool.at(0).unicode() < 0x80 ? QLatin1Char('x') : QChar(0x0E01);
    while (text.size() < length)
        text += pad;
    return text.toStdString();
}

qsizetype Length(const std::string& utf8) {
    return QString::fromStdString(utf8).size();
}

const QString ThaiPool = QStringLiteral("ศรีสุวรรณภูมิพิทักษ์ชัยมงคลเลิศล้ำน้ำผึ้งปู่ชี้ผู้ใหญ่ปั้นจิ้มก้อง");
const QString LatinPool = QStringLiteral("Chaiyaphumsirisuwannaphakdee");

// Every name, address and place-of-issue byte used: 100, 100, 160 and 100 bytes with their separators.
CardPerson LongestPerson() {
    CardPerson p = DemoPerson();
    p.thaiName = {"นางสาว", Fill(QStringLiteral("ปิ่น"), ThaiPool, 30), Fill(QStringLiteral("ศรี"), ThaiPool, 28),
                  Fill(QStringLiteral("ผู้"), ThaiPool, 33)};
    p.engName = {"Miss", Fill(QStringLiteral("Thotsop"), LatinPool, 31), Fill(QStringLiteral("Mai"), LatinPool, 31),
                 Fill(QStringLiteral("Tuayang"), LatinPool, 31)};
    // Most of it on the first display line (the soi is not shown), so that line overflows even at the floor.
    p.address = {"999/9999",
                 "หมู่ที่ 12",
                 Fill(QStringLiteral("ตรอก"), ThaiPool, 25),
                 Fill(QStringLiteral("ซอย"), ThaiPool, 10),
                 Fill(QStringLiteral("ถนน"), ThaiPool, 30),
                 "",
                 Fill(QStringLiteral("อำเภอ"), ThaiPool, 15),
                 Fill(QStringLiteral("จังหวัด"), ThaiPool, 15)};
    qsizetype used = 7; // the separators
    for (const std::string& part : p.address)
        used += Length(part);
    p.address[5] = Fill(QStringLiteral("ตำบล"), ThaiPool, 160 - used);
    p.issuePlace = {Fill(QStringLiteral("อำเภอ"), ThaiPool, 49), Fill(QStringLiteral("จังหวัด"), ThaiPool, 50)};
    return p;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " ") + part;
    return text;
}

class LongValuesTest : public MainWindowTest {
protected:
    void OpenReading() {
        OpenWindow();
        SetAutomatic();
        form->Session->SetReadDelay(50);
        ASSERT_TRUE(WaitForPanel(0, QStringLiteral("Virtual PCD 00 01")));
    }

    void Read(const CardPerson& person) {
        Find<QPlainTextEdit>("logView")->clear();
        VirtualCard card(CardKind::ThaiDirect, BuildCardImage(person));
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitUntil([&] { return !Text("citizenNumberValue").isEmpty(); }, 8s))
            << Log().join('\n').toStdString();
        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    }

    // What hovering over the label shows.
    QString Tooltip(QWidget* label) const {
        QToolTip::hideText();
        const QPoint inside(4, label->height() / 2);
        QHelpEvent hover(QEvent::ToolTip, inside, label->mapToGlobal(inside));
        QApplication::sendEvent(label, &hover);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
};

const QString Ellipsis(QChar(0x2026));

} // namespace

// The demo card's name was cut in the middle of a word by the next column; it is now whole.
TEST_F(LongValuesTest, DemoNameIsShownWhole) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenReading();
    Read(DemoPerson());
    auto* name = Find<FittingLabel>("thaiNameValue");
    const QString whole = QStringLiteral("นางสาว ทดสอบ ตัวอย่าง");
    ASSERT_EQ(name->text(), whole);
    const FittedText shown = name->Fitted();
    EXPECT_EQ(shown.text, whole) << "drawn whole, not cut";
    EXPECT_LT(shown.font.pixelSize(), name->font().pixelSize()) << "it does not fit at full size";
    EXPECT_EQ(Tooltip(name), whole);
    std::printf("[fit] demo name: %d px of %d\n", shown.font.pixelSize(), name->font().pixelSize());
    // A value with room to spare keeps its size.
    EXPECT_EQ(Find<FittingLabel>("englishNameValue")->Fitted().font, Find<FittingLabel>("englishNameValue")->font());
}

TEST_F(LongValuesTest, LongestValuesAreHeldWholeAndDrawnWithinTheirLabels) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenReading();
    const CardPerson person = LongestPerson();
    ASSERT_EQ(Length(person.thaiName[0]) + Length(person.thaiName[1]) + Length(person.thaiName[2]) +
                  Length(person.thaiName[3]) + 3,
              100);
    ASSERT_EQ(Length(person.engName[0]) + Length(person.engName[1]) + Length(person.engName[2]) +
                  Length(person.engName[3]) + 3,
              100);
    Read(person);

    const auto& a = person.address;
    const std::string line1 = Joined({a[0], a[1], a[2], a[4], a[5]});
    const std::string line2 = Joined({a[6], a[7]});
    struct Case {
        const char* label;
        std::string whole;
        std::string qr; // what a click puts in the QR code; empty for a label that is not clicked
    };
    const Case cases[] = {
        {"thaiNameValue", Joined(person.thaiName), Joined(person.thaiName)},
        {"englishNameValue", Joined(person.engName), Joined(person.engName)},
        {"addressValue", line1, line1 + " " + line2},
        {"addressSecondLineValue", line2, ""},
        {"issuerValue", Joined(person.issuePlace), ""},
    };
    auto* qr = Find<QRCodeView>("qrView");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto* label = Find<FittingLabel>(c.label);
        ASSERT_NE(label, nullptr);
        const QString whole = QString::fromStdString(c.whole);
        EXPECT_EQ(label->text(), whole) << "the label keeps the whole value";
        EXPECT_EQ(Tooltip(label), whole);

        const FittedText shown = label->Fitted();
        const int full = label->font().pixelSize();
        const int floor = static_cast<int>(std::lround(full * FitFontFloor));
        EXPECT_GE(shown.font.pixelSize(), floor);
        EXPECT_LE(QFontMetricsF(shown.font).horizontalAdvance(shown.text), label->contentsRect().width());
        if (shown.text != whole) {
            EXPECT_EQ(shown.font.pixelSize(), floor) << "cut only past the floor";
            ASSERT_TRUE(shown.text.endsWith(Ellipsis));
            const QString kept = shown.text.chopped(1);
            EXPECT_TRUE(whole.startsWith(kept));
            QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, whole);
            clusters.setPosition(kept.size());
            EXPECT_TRUE(clusters.isAtBoundary()) << "cut inside a cluster: " << kept.toStdString();
        }
        std::printf("[fit] %s: %lld characters, %d px of %d, %s\n", c.label, static_cast<long long>(whole.size()),
                    shown.font.pixelSize(), full,
                    shown.text == whole ? "whole" : ("cut after " + std::to_string(shown.text.size() - 1)).c_str());

        if (!c.qr.empty()) {
            QMetaObject::invokeMethod(Find<ClickableLabel>(c.label), "clicked");
            EXPECT_EQ(qr->text(), QString::fromStdString(c.qr)) << "the QR code holds the whole value";
        }
    }
    QToolTip::hideText();
    SaveScreenshot(QStringLiteral("main-window-longest-values.png"));
}
