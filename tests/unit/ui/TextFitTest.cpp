// Fitting a value into its label: a smaller font down to the floor, then a cut between grapheme
// clusters with "…"; and the label that draws the result while keeping the whole value.
#include <FittingLabel.h>
#include <TextFit.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QImage>
#include <QTextBoundaryFinder>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QString Ellipsis(QChar(0x2026));

QFont Tahoma(int pixelSize, bool bold = false) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

qreal Advance(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

bool AtClusterBoundary(const QString& text, qsizetype position) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

// Thai with stacked marks: above vowels with tone marks (น้ำ, ที่, ชี้), below vowels with tone
// marks (ปู่, ผู้), and a leading vowel (เ, ใ). A cut by characters would split many of them.
const QString ThaiClusters = QStringLiteral("น้ำผึ้งที่ปู่ชี้ให้ดูอยู่ริมรั้วบ้านผู้ใหญ่ เลี้ยงปั้นจิ้มก้อง");

TEST(FitText, ValuesThatFitKeepTheirFontAndText) {
    struct Case {
        const char* label;
        QString text;
        QFont font;
        qreal width;
    };
    const QString english = QStringLiteral("Miss Thotsop Tuayang");
    const Case cases[] = {
        {"short Thai", QStringLiteral("หญิง"), Tahoma(13), 137},
        {"English name", english, Tahoma(13), 165},
        {"exactly the width", english, Tahoma(13), Advance(Tahoma(13), english)},
        {"empty", QString(), Tahoma(13), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const FittedText fitted = FitText(c.text, c.font, c.width);
        EXPECT_EQ(fitted.text, c.text);
        EXPECT_EQ(fitted.font, c.font);
    }
}

// The demo card's name does not fit the name label (165 pixels, Tahoma 16 bold) at full size; it
// must come out whole in a smaller font rather than cut.
TEST(FitText, DemoNameIsShrunkNotCut) {
    const QString name = QStringLiteral("นางสาว ทดสอบ ตัวอย่าง");
    const QFont font = Tahoma(16, true);
    ASSERT_GT(Advance(font, name), 165) << "the name fits at full size: this case shows nothing";
    const FittedText fitted = FitText(name, font, 165);
    EXPECT_EQ(fitted.text, name);
    EXPECT_LT(fitted.font.pixelSize(), 16);
    EXPECT_GE(fitted.font.pixelSize(), 11);
    EXPECT_TRUE(fitted.font.bold());
    EXPECT_EQ(fitted.font.family(), font.family());
    EXPECT_LE(Advance(fitted.font, name), 165);
}

// Between the floor and the full size, every width gets the largest pixel size at which the value fits.
TEST(FitText, TakesTheLargestSizeThatFits) {
    const QString text = QStringLiteral("123/45 ถนนสุขุมวิท แขวงคลองเตยเหนือ");
    const QFont font = Tahoma(13);
    const qreal full = Advance(font, text);
    const qreal floor = Advance(Tahoma(9), text);
    for (qreal width = std::ceil(floor); width < full; width += 3) {
        SCOPED_TRACE("width " + std::to_string(width));
        const FittedText fitted = FitText(text, font, width);
        ASSERT_EQ(fitted.text, text);
        const int size = fitted.font.pixelSize();
        EXPECT_LE(Advance(fitted.font, text), width);
        EXPECT_GT(Advance(Tahoma(size + 1), text), width) << "a pixel larger would have fitted too";
    }
}

// Past the floor the value is cut after whole clusters only, as far as the width allows, at the
// floor size, and never with a blank before the "…".
TEST(FitText, PastTheFloorCutsOnlyBetweenClusters) {
    const QFont font = Tahoma(13);
    const QFont floorFont = Tahoma(9); // 70 % of 13, rounded
    const qreal atFloor = Advance(floorFont, ThaiClusters);
    int insideAClusterByCharacters = 0;
    for (int width = 0; width < static_cast<int>(atFloor); ++width) {
        SCOPED_TRACE("width " + std::to_string(width));
        const FittedText fitted = FitText(ThaiClusters, font, width);
        EXPECT_EQ(fitted.font.pixelSize(), 9);
        ASSERT_TRUE(fitted.text.endsWith(Ellipsis)) << fitted.text.toStdString();
        const QString kept = fitted.text.chopped(1);
        ASSERT_TRUE(ThaiClusters.startsWith(kept)) << kept.toStdString();
        EXPECT_TRUE(AtClusterBoundary(ThaiClusters, kept.size())) << kept.toStdString();
        EXPECT_FALSE(kept.endsWith(QLatin1Char(' ')));
        if (!kept.isEmpty()) {
            EXPECT_LE(Advance(fitted.font, fitted.text), width);
        }
        // Nothing more would have fitted: the next whole cluster (blanks skipped) overflows.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, ThaiClusters);
        finder.setPosition(kept.size());
        qsizetype next = finder.toNextBoundary();
        while (next > 0 && ThaiClusters.at(next - 1).isSpace())
            next = finder.toNextBoundary();
        if (next > 0) {
            EXPECT_GT(Advance(fitted.font, ThaiClusters.left(next) + Ellipsis), width);
        }
        // What a cut by characters would have given at this width.
        qsizetype byCharacters = 0;
        while (byCharacters < ThaiClusters.size() &&
               Advance(fitted.font, ThaiClusters.left(byCharacters + 1) + Ellipsis) <= width)
            ++byCharacters;
        if (!AtClusterBoundary(ThaiClusters, byCharacters))
            ++insideAClusterByCharacters;
    }
    EXPECT_GT(insideAClusterByCharacters, 0) << "the text never tempts a cut inside a cluster";
}

TEST(FitText, PointSizedFontsShrinkByHalfPointsToTheFloor) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(12);
    const QString name = QStringLiteral("นางสาว ทดสอบ ตัวอย่าง");
    const qreal full = Advance(font, name);
    const FittedText shrunk = FitText(name, font, full - 1);
    EXPECT_EQ(shrunk.text, name);
    EXPECT_EQ(shrunk.font.pointSizeF(), 11.5);
    const FittedText cut = FitText(name, font, full / 3);
    EXPECT_TRUE(cut.text.endsWith(Ellipsis));
    EXPECT_DOUBLE_EQ(cut.font.pointSizeF(), 12 * FitFontFloor);
}

TEST(FitText, AFloorOfTheFullSizeCutsAtOnce) {
    const FittedText fitted = FitText(ThaiClusters, Tahoma(13), 100, 1.0);
    EXPECT_EQ(fitted.font.pixelSize(), 13);
    EXPECT_TRUE(fitted.text.endsWith(Ellipsis));
}

// ---- The label ---------------------------------------------------------------------------------

QImage Render(QWidget& widget) {
    return widget.grab().toImage();
}

// The label draws exactly what FitText chose, and a value that fits exactly as a QLabel would.
TEST(FittingLabel, DrawsWhatFitTextChoseAndKeepsTheWholeValue) {
    const QString longValue = QStringLiteral("อำเภอเมืองสมุทรปราการ จังหวัดสมุทรปราการ ") + ThaiClusters;
    for (const QString& value : {QStringLiteral("หญิง"), QStringLiteral("นางสาว ทดสอบ ตัวอย่าง"), longValue}) {
        SCOPED_TRACE(value.toStdString());
        FittingLabel label;
        label.setFont(Tahoma(16, true));
        label.setGeometry(0, 0, 165, 25);
        label.setText(value);
        EXPECT_EQ(label.text(), value) << "the label keeps the whole value";
        const FittedText fitted = label.Fitted();
        const FittedText expected = FitText(value, label.font(), 165);
        EXPECT_EQ(fitted.text, expected.text);
        EXPECT_EQ(fitted.font, expected.font);

        QLabel reference;
        reference.setFont(fitted.font);
        reference.setGeometry(label.geometry());
        reference.setText(fitted.text);
        EXPECT_EQ(Render(label), Render(reference));
    }
}

TEST(FittingLabel, WordWrappedAndRichTextLabelsAreLeftAlone) {
    FittingLabel wrapped;
    wrapped.setFont(Tahoma(13));
    wrapped.setGeometry(0, 0, 60, 60);
    wrapped.setWordWrap(true);
    wrapped.setText(ThaiClusters);
    EXPECT_EQ(wrapped.Fitted().text, ThaiClusters);
    EXPECT_EQ(wrapped.Fitted().font, wrapped.font());

    FittingLabel rich;
    rich.setGeometry(0, 0, 60, 20);
    rich.setText(QStringLiteral("<b>") + ThaiClusters + QStringLiteral("</b>"));
    EXPECT_EQ(rich.Fitted().text, rich.text());
}

// Hovering shows the whole value, however it is drawn; a tooltip of the label's own wins.
TEST(FittingLabel, TooltipIsTheWholeValue) {
    struct Case {
        const char* label;
        QString text;
        QString ownTip;
        QString shown;
    };
    const Case cases[] = {
        {"cut value", ThaiClusters, QString(), ThaiClusters},
        {"value that fits", QStringLiteral("หญิง"), QString(), QStringLiteral("หญิง")},
        {"own tooltip", ThaiClusters, QStringLiteral("Double Click"), QStringLiteral("Double Click")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FittingLabel label;
        label.setFont(Tahoma(13));
        label.setGeometry(0, 0, 120, 21);
        label.setText(c.text);
        label.setToolTip(c.ownTip);
        label.show();
        QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), label.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&label, &hover);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), c.shown);
        QToolTip::hideText();
    }

    FittingLabel empty;
    empty.show();
    QHelpEvent hover(QEvent::ToolTip, QPoint(1, 1), empty.mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(&empty, &hover);
    EXPECT_FALSE(QToolTip::isVisible()) << "an empty value has no tooltip";
}

} // namespace
