// SvgPicture's text: anchoring over tspans, white space as librsvg reads it, positions, fonts, and Thai marks
// stacked on their consonants. Told by where the ink falls.
#include "SvgPicture.h"
#include "SvgTestImages.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int Width = 300;
constexpr int Height = 100;

QImage DrawPage(const std::string& body) {
    const std::string svg = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="100">)~" + body + "</svg>";
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const SvgPicture picture(QByteArray::fromStdString(svg));
    EXPECT_TRUE(picture.IsValid()) << picture.Error().toStdString();
    QPainter painter(&image);
    picture.Render(painter, QRectF(0, 0, Width, Height));
    return image;
}

// A text element in Loma at 20 px with `attributes` and `content`.
QImage DrawText(const std::string& attributes, const std::string& content) {
    return DrawPage(R"~(<text font-family="Loma" font-size="20" )~" + attributes + ">" + content + "</text>");
}

QImage Rows(const QImage& image, int top, int bottom) {
    return image.copy(0, top, image.width(), bottom - top);
}

std::string Describe(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

int DarkPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return count;
}

// ---- anchoring ------------------------------------------------------------------------------

struct AnchorCase {
    const char* label;
    const char* anchor;
    const char* content;
};

void PrintTo(const AnchorCase& c, std::ostream* os) {
    *os << c.label;
}

class TextAnchor : public testing::TestWithParam<AnchorCase> {};

// The whole run, its tspans included, is measured before it is placed: the ink starts, centres or ends at x.
TEST_P(TextAnchor, PlacesTheWholeRunAtX) {
    const AnchorCase& c = GetParam();
    const QRect ink =
        InkBox(DrawText(std::string(R"~(x="150" y="60" text-anchor=")~") + c.anchor + R"~(")~", c.content), 64);
    ASSERT_FALSE(ink.isEmpty());
    ASSERT_GT(ink.width(), 80) << "the run is wide enough that half of it tells";
    const std::string anchor = c.anchor;
    // Glyphs stand a pixel or two inside their advance.
    constexpr double Tolerance = 4;
    if (anchor == "start")
        EXPECT_NEAR(ink.left(), 150, Tolerance) << Describe(ink);
    else if (anchor == "middle")
        EXPECT_NEAR((ink.left() + ink.right() + 1) / 2.0, 150, Tolerance) << Describe(ink);
    else
        EXPECT_NEAR(ink.right() + 1, 150, Tolerance) << Describe(ink);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TextAnchor,
    testing::Values(AnchorCase{"start_plain", "start", "HHHHHHHH"}, AnchorCase{"middle_plain", "middle", "HHHHHHHH"},
                    AnchorCase{"end_plain", "end", "HHHHHHHH"},
                    AnchorCase{"middle_over_a_larger_tspan", "middle", "HHH<tspan font-size=\"40\">HHHH</tspan>"},
                    AnchorCase{"end_over_a_larger_tspan", "end", "HHH<tspan font-size=\"40\">HHHH</tspan>"},
                    AnchorCase{"middle_over_a_tspan_moved_by_dx", "middle", "HHH<tspan dx=\"30\">HHH</tspan>"},
                    AnchorCase{"start_with_a_tspan_first", "start", "<tspan>HHH</tspan>HHHHH"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(TextAnchor, InheritedFromAGroupAndRestartedByEachAbsolutePosition) {
    const QImage image = DrawPage(R"~(<g text-anchor="end" font-family="Loma" font-size="20"><text x="150" y="30">)~"
                                  R"~(HHHHHH<tspan x="150" y="80">HHH</tspan></text></g>)~");
    const QRect first = InkBox(Rows(image, 0, 45), 64);
    const QRect second = InkBox(Rows(image, 45, 100), 64);
    EXPECT_NEAR(first.right() + 1, 150, 4) << Describe(first);
    EXPECT_NEAR(second.right() + 1, 150, 4) << Describe(second);
    EXPECT_GT(first.width(), second.width() * 3 / 2) << "each line is anchored as a chunk of its own";
}

// ---- white space ----------------------------------------------------------------------------

struct SpaceCase {
    const char* label;
    const char* attributes;
    const char* content;
    const char* sameAs; // content without attributes that must draw alike
    bool same;
};

void PrintTo(const SpaceCase& c, std::ostream* os) {
    *os << c.label;
}

class TextSpace : public testing::TestWithParam<SpaceCase> {};

TEST_P(TextSpace, IsReadAsLibrsvgReadsIt) {
    const SpaceCase& c = GetParam();
    const QRect ink = InkBox(DrawText(std::string(R"~(x="10" y="60" )~") + c.attributes, c.content), 64);
    const QRect reference = InkBox(DrawText(R"~(x="10" y="60")~", c.sameAs), 64);
    const bool alike = std::abs(ink.left() - reference.left()) <= 1 && std::abs(ink.right() - reference.right()) <= 1;
    EXPECT_EQ(alike, c.same) << "ink " << Describe(ink) << ", reference " << Describe(reference);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextSpace,
    testing::Values(SpaceCase{"blanks_in_a_row_are_one", "", "H   H", "H H", true},
                    SpaceCase{"leading_and_trailing_blanks_go", "", "   H H   ", "H H", true},
                    SpaceCase{"new_lines_go_tabs_are_blanks", "", "H\n\t  H", "H H", true},
                    SpaceCase{"a_new_line_alone_joins", "", "H\nH", "HH", true},
                    SpaceCase{"preserve_keeps_every_blank", R"~(xml:space="preserve")~", "H   H", "H H", false},
                    SpaceCase{"preserve_keeps_leading_blanks", R"~(xml:space="preserve")~", "  HH", "HH", false},
                    SpaceCase{"a_blank_before_a_tspan_stays", "", "H <tspan>H</tspan>", "H H", true},
                    SpaceCase{"a_tspan_alone_is_trimmed", "", "H<tspan> H</tspan>", "HH", true},
                    SpaceCase{"blanks_between_tspans_are_one", "", "<tspan>H</tspan>  <tspan>H</tspan>", "H H", true}),
    [](const auto& param) { return std::string(param.param.label); });

// ---- positions and fonts --------------------------------------------------------------------

// As in librsvg, which draws the page on Linux: a list of positions places the first character, and the rest
// follow it as one run.
TEST(TextPosition, OnlyTheFirstValueOfAListCounts) {
    const QImage listed = DrawText(R"~(x="20 140 260" y="60 10" dx="0 30")~", "HHH");
    const QImage single = DrawText(R"~(x="20" y="60")~", "HHH");
    EXPECT_EQ(listed, single);
    EXPECT_LT(InkBox(listed).right(), 100);
}

TEST(TextPosition, DxAndDyMoveTheRestOfTheRun) {
    const QRect plain = InkBox(DrawText(R"~(x="10" y="40")~", "HH<tspan>HH</tspan>"), 64);
    const QRect moved = InkBox(DrawText(R"~(x="10" y="40")~", R"~(HH<tspan dx="50" dy="30">HH</tspan>)~"), 64);
    EXPECT_NEAR(moved.right() - plain.right(), 50, 2);
    EXPECT_NEAR(moved.bottom() - plain.bottom(), 30, 2);
    EXPECT_EQ(moved.left(), plain.left());
    EXPECT_EQ(moved.top(), plain.top());
}

TEST(TextFont, SizeWeightSpacingAndFallback) {
    const QRect base = InkBox(DrawText(R"~(x="10" y="60")~", "HHHH"), 64);
    const QRect twice = InkBox(DrawPage(R"~(<text x="10" y="60" style="font: 40px Loma">HHHH</text>)~"), 64);
    EXPECT_NEAR(twice.width(), 2.0 * base.width(), 3);
    EXPECT_NEAR(twice.height(), 2.0 * base.height(), 3);

    const QRect spaced = InkBox(DrawText(R"~(x="10" y="60" letter-spacing="10")~", "HHHH"), 64);
    EXPECT_NEAR(spaced.width() - base.width(), 30, 2) << "three gaps of 10 between four letters";

    const QImage normal = DrawText(R"~(x="10" y="60")~", "HHHH");
    const QImage bold = DrawText(R"~(x="10" y="60" font-weight="bold")~", "HHHH");
    EXPECT_GT(DarkPixels(bold), DarkPixels(normal) * 5 / 4) << "Loma Bold's stems are thicker";

    const QImage fallback =
        DrawPage(R"~(<text x="10" y="60" font-size="20" font-family="'No Such Family', Loma, serif">HHHH</text>)~");
    EXPECT_EQ(fallback, normal) << "the first family that exists draws";
}

// ---- Thai -----------------------------------------------------------------------------------

// The ink of a Thai line drawn by QPainter itself, for comparison.
QRect PainterInk(const QString& text) {
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("Loma"));
    font.setPixelSize(40);
    font.setHintingPreference(QFont::PreferNoHinting);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(20, 70), text);
    painter.end();
    return InkBox(image, 64);
}

// Vowels above and below and tone marks have no width of their own: shaped, "ที่นี่" is as wide as its two
// consonants "ทน", its marks stacked above them. Drawn as separate characters the marks would stand beside them.
TEST(ThaiText, MarksStackOnTheirConsonants) {
    const auto draw = [](const char* text) {
        return InkBox(
            DrawPage(std::string(R"~(<text x="20" y="70" font-family="Loma" font-size="40">)~") + text + "</text>"),
            64);
    };
    const QRect marked = draw("ที่นี่");
    const QRect bases = draw("ทน");
    ASSERT_FALSE(bases.isEmpty());
    EXPECT_NEAR(marked.width(), bases.width(), bases.width() * 0.1)
        << Describe(marked) << " against " << Describe(bases);
    EXPECT_EQ(marked.bottom(), bases.bottom()) << "nothing below the line";
    EXPECT_LT(marked.top(), bases.top() - bases.height() / 2) << "vowel and tone mark stacked above";

    const QRect painted = PainterInk(QStringLiteral("ที่นี่"));
    EXPECT_NEAR(marked.left(), painted.left(), 1);
    EXPECT_NEAR(marked.right(), painted.right(), 1);
    EXPECT_NEAR(marked.top(), painted.top(), 1);
    EXPECT_NEAR(marked.bottom(), painted.bottom(), 1);

    // A below vowel under its consonant: "ดู" no wider than "ด", and deeper.
    const QRect below = draw("ดู");
    const QRect alone = draw("ด");
    EXPECT_NEAR(below.width(), alone.width(), alone.width() * 0.15)
        << Describe(below) << " against " << Describe(alone);
    EXPECT_GT(below.bottom(), alone.bottom() + 4);
}

} // namespace
