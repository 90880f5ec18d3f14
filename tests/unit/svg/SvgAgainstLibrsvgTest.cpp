// SvgPicture (the Windows path) against librsvg (the Linux path) on what the program really draws: the
// built-in page filled with the demo card and its photograph, and every icon of the windows.
#include "ReportCard.h"
#include "ReportTestSupport.h"
#include "SvgIconEngine.h"
#include "SvgTestImages.h"

#include <CardImage.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The page is compared at 2 pixels a point (144 dpi): a 0.25 pt rule is half a pixel wide.
constexpr double PagePixelsPerPoint = 2.0;

std::string FilledPage() {
    static const std::string page = [] {
        ReportTempDir dir;
        WriteBytes(dir.File("photo.jpg"), std::string(DemoPhotoJpeg().begin(), DemoPhotoJpeg().end()));
        ReportData data;
        data.Card = ReadDemoCard();
        data.CIDStyle = 0;
        data.DateStyle = 5;
        data.Remark = DemoRemark;
        data.PhotoPath = dir.File("photo.jpg");
        return PrepareCardReport(data, "").Svg;
    }();
    return page;
}

// Where each <text> element of the page starts.
std::vector<std::size_t> TextElements(const std::string& svg) {
    std::vector<std::size_t> starts;
    for (std::size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1))
        starts.push_back(at);
    return starts;
}

// The page with every text element taken off it but `keep` (none when it is -1).
std::string OnlyText(const std::string& svg, int keep) {
    std::string out;
    std::size_t from = 0;
    int index = 0;
    for (std::size_t at : TextElements(svg)) {
        out.append(svg, from, at + 5 - from);
        if (index++ != keep)
            out += " display=\"none\"";
        from = at + 5;
    }
    out.append(svg, from, std::string::npos);
    return out;
}

// Within this channel difference after the blur, two pixels show the same thing: cairo's and Qt's antialiasing
// and image smoothing never differ by more than a quarter of full scale over a 3 × 3 area; a shape, line or picture
// that is missing, moved by a pixel or more, or of another colour does.
constexpr int PixelTolerance = 64;

TEST(PageAgainstLibrsvg, ShapesRulesAndPhotoMatchPixelForPixel) {
    const std::string page = OnlyText(FilledPage(), -1);
    const QImage theirs = LibrsvgImage(page, PagePixelsPerPoint);
    const QImage ours = OwnImage(page, PagePixelsPerPoint);
    ASSERT_EQ(ours.size(), theirs.size());
    const PixelDifference difference = ComparePixels(ours, theirs, PixelTolerance);
    std::cout << "page without text: " << difference.differing << " of " << difference.inked << " inked pixels differ ("
              << 100.0 * difference.Share() << " %)\n";
    // Measured: no pixel at all. A hundredth of the ink leaves room for another cairo's antialiasing; the photo
    // alone is a twentieth of the ink.
    EXPECT_LT(difference.Share(), 0.01);
    if (HasFailure()) {
        KeepImage(ours, "page-shapes-own");
        KeepImage(theirs, "page-shapes-librsvg");
    }
}

TEST(PageAgainstLibrsvg, EveryTextRunHasTheSameInkBox) {
    const std::string page = FilledPage();
    const int texts = static_cast<int>(TextElements(page).size());
    ASSERT_GE(texts, 60);
    // 1 point: the fonts are the same files, shaped by HarfBuzz in both (measured: not a pixel apart), but another
    // Pango may round or space letters a little otherwise; a run anchored at the wrong end moves by its whole
    // width (tens of points), at the start instead of the middle by half of it, and a wrong font size changes its
    // height by a point or more.
    const int tolerance = static_cast<int>(1 * PagePixelsPerPoint);
    // Each run's ink is where the page with it differs from the page without any text; a low threshold, so that
    // the faint watermark has ink too.
    const QImage theirBase = LibrsvgImage(OnlyText(page, -1), PagePixelsPerPoint);
    const QImage ourBase = OwnImage(OnlyText(page, -1), PagePixelsPerPoint);
    int worst = 0;
    int worstText = 0;
    for (int i = 0; i < texts; ++i) {
        const std::string one = OnlyText(page, i);
        const QRect theirs = DifferenceBox(LibrsvgImage(one, PagePixelsPerPoint), theirBase, 16);
        const QRect ours = DifferenceBox(OwnImage(one, PagePixelsPerPoint), ourBase, 16);
        ASSERT_FALSE(theirs.isEmpty()) << "text " << i;
        const int apart = std::max({std::abs(ours.left() - theirs.left()), std::abs(ours.right() - theirs.right()),
                                    std::abs(ours.top() - theirs.top()), std::abs(ours.bottom() - theirs.bottom())});
        if (apart > worst) {
            worst = apart;
            worstText = i;
        }
        const std::size_t at = TextElements(page)[static_cast<std::size_t>(i)];
        EXPECT_LE(apart, tolerance) << "text " << i << ": " << page.substr(at, page.find("</text>", at) - at)
                                    << "\n librsvg " << theirs.x() << "," << theirs.y() << " " << theirs.width() << "x"
                                    << theirs.height() << "; ours " << ours.x() << "," << ours.y() << " "
                                    << ours.width() << "x" << ours.height();
    }
    std::cout << texts << " text runs: the ink boxes' edges lie at most " << worst << " px ("
              << worst / PagePixelsPerPoint << " pt) apart, in text " << worstText << "\n";
}

TEST(PageAgainstLibrsvg, WholePageMatchesCellByCell) {
    const QImage theirs = LibrsvgImage(FilledPage(), PagePixelsPerPoint);
    const QImage ours = OwnImage(FilledPage(), PagePixelsPerPoint);
    KeepImage(ours, "page-own");
    KeepImage(theirs, "page-librsvg");
    // Cells of 5 mm: a line of text differs by the two antialiasers alone (measured: 0.8 of 255), a missing or
    // misplaced line of text or photograph by tens.
    const int cell = static_cast<int>(5 / 25.4 * 72 * PagePixelsPerPoint);
    const double largest = LargestCellDifference(ours, theirs, cell);
    std::cout << "whole page: the largest difference of a 5 mm cell's mean darkness is " << largest << " of 255\n";
    EXPECT_LT(largest, 8.0);
}

// A page as Inkscape writes one: its own namespaces and named view, a layer moved by a transform, lines of
// text as tspans with their positions, styles with Inkscape's own properties, a clipped photograph linked as a
// file beside the page, dashed and rounded shapes, a path with arcs.
std::string InkscapePage() {
    return R"~(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<svg width="210mm" height="297mm" viewBox="0 0 210 297" version="1.1" id="svg1"
   inkscape:version="1.2.2 (b0a8486541, 2022-12-01)" sodipodi:docname="rep01.svg"
   xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
   xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"
   xmlns:xlink="http://www.w3.org/1999/xlink" xmlns="http://www.w3.org/2000/svg"
   xmlns:svg="http://www.w3.org/2000/svg">
  <sodipodi:namedview id="namedview1" pagecolor="#ffffff" inkscape:document-units="mm"/>
  <defs id="defs1">
    <clipPath clipPathUnits="userSpaceOnUse" id="clipPath1">
      <circle style="fill:#000000;stroke-width:0.264583" id="circle1" cx="160" cy="60" r="22"/>
    </clipPath>
  </defs>
  <g inkscape:label="Layer 1" inkscape:groupmode="layer" id="layer1" transform="translate(5,-3)">
    <rect style="fill:#e6eef8;fill-opacity:1;stroke:#1f2f5c;stroke-width:0.5;stroke-dasharray:2,1"
       id="rect1" width="180" height="60" x="10" y="20" ry="4"/>
    <text xml:space="preserve" style="font-style:normal;font-weight:bold;font-size:6.35px;line-height:1.25;font-family:Loma;fill:#1f2f5c;stroke-width:0.264583"
       x="20" y="35" id="text1"><tspan sodipodi:role="line" id="tspan1" style="stroke-width:0.264583" x="20" y="35">ชื่อ [MyFullName]</tspan><tspan sodipodi:role="line" style="font-weight:normal;font-size:4.5px;stroke-width:0.264583" x="20" y="45" id="tspan2">เลขประจำตัว 1 1037 00123 45 8</tspan><tspan sodipodi:role="line" style="font-size:4.5px;text-anchor:end;text-align:end" x="120" y="55" id="tspan3">ที่อยู่ 123/45 หมู่ที่ 7</tspan></text>
    <image width="44" height="53" preserveAspectRatio="none" xlink:href="photo.jpg" id="MyPIC" x="138" y="33.5"
       clip-path="url(#clipPath1)"/>
    <path style="fill:none;stroke:#b00000;stroke-width:1.2;stroke-linecap:round;stroke-linejoin:round"
       d="m 20,100 c 10,-10 30,-10 40,0 s 30,10 40,0 a 15,10 30 0 1 30,0 l 10,5 h 20 v 10 z" id="path1"/>
    <ellipse style="fill:#28aa3c;fill-opacity:0.5;stroke:#176c26;stroke-width:0.8" id="ellipse1"
       cx="60" cy="140" rx="25" ry="12" transform="rotate(-15)"/>
  </g>
</svg>
)~";
}

TEST(InkscapePageAgainstLibrsvg, MatchesCellByCellAndItsShapesPixelForPixel) {
    ReportTempDir dir;
    WriteBytes(dir.File("photo.jpg"), std::string(DemoPhotoJpeg().begin(), DemoPhotoJpeg().end()));
    const std::string base = dir.File("rep01.svg");
    const std::string page = InkscapePage();
    const QImage theirs = LibrsvgImage(page, PagePixelsPerPoint, base);
    const QImage ours = OwnImage(page, PagePixelsPerPoint, base);
    const double largest = LargestCellDifference(ours, theirs, static_cast<int>(5 / 25.4 * 72 * PagePixelsPerPoint));
    const std::string shapes = OnlyText(page, -1);
    const QImage ourShapes = OwnImage(shapes, PagePixelsPerPoint, base);
    const PixelDifference difference =
        ComparePixels(ourShapes, LibrsvgImage(shapes, PagePixelsPerPoint, base), PixelTolerance);
    std::cout << "Inkscape page: largest 5 mm cell difference " << largest << " of 255; without text "
              << difference.differing << " of " << difference.inked << " inked pixels differ\n";
    EXPECT_LT(largest, 8.0);
    EXPECT_LT(difference.Share(), 0.01);
    // Measured: 5 of 255 (the bold line's glyphs fall half a pixel apart), and no pixel without the text.
    // The photograph was found beside the page: without the page's file to resolve it, it is missing.
    EXPECT_GT(ComparePixels(ourShapes, OwnImage(shapes, PagePixelsPerPoint), PixelTolerance).differing, 1000);
    if (HasFailure()) {
        KeepImage(ours, "inkscape-own");
        KeepImage(theirs, "inkscape-librsvg");
    }
}

// A picture linked as a file is read from the template's folder or below it, and from nowhere else; in both.
TEST(PictureLinksAgainstLibrsvg, OnlyFromTheTemplatesFolderDown) {
    ReportTempDir dir;
    const std::string photo(DemoPhotoJpeg().begin(), DemoPhotoJpeg().end());
    std::filesystem::create_directories(dir.File("page/inner"));
    for (const char* name : {"outside.jpg", "page/photo.jpg", "page/inner/photo.jpg", "page/my photo.jpg"})
        WriteBytes(dir.File(name), photo);
    const std::string base = dir.File("page/rep01.svg");
    struct Link {
        std::string href;
        bool drawn;
    };
    const std::vector<Link> links{
        {"photo.jpg", true},
        {"inner/photo.jpg", true},
        {"my%20photo.jpg", true},
        {"file://" + dir.File("page/photo.jpg"), true},
        {"../outside.jpg", false},
        {dir.File("outside.jpg"), false},
        {"file://" + dir.File("outside.jpg"), false},
        {"inner/../../outside.jpg", false},
        {"https://example.invalid/photo.jpg", false},
        {"missing.jpg", false},
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.href);
        const std::string svg = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)~"
                                R"~(<image width="100" height="100" href=")~" +
                                link.href + R"~("/></svg>)~";
        const bool ours = OwnImage(svg, 1.0, base).pixel(50, 50) != qRgb(255, 255, 255);
        const bool theirs = LibrsvgImage(svg, 1.0, base).pixel(50, 50) != qRgb(255, 255, 255);
        EXPECT_EQ(ours, link.drawn);
        EXPECT_EQ(theirs, link.drawn) << "librsvg";
        EXPECT_FALSE(OwnImage(svg, 1.0).pixel(50, 50) != qRgb(255, 255, 255)) << "nothing without a template file";
    }
}

// ---- strokes, against librsvg ---------------------------------------------------------------

struct StrokeCase {
    const char* label;
    const char* body;
};

void PrintTo(const StrokeCase& c, std::ostream* os) {
    *os << c.label;
}

class StrokeAgainstLibrsvg : public testing::TestWithParam<StrokeCase> {};

// Joins, miter limits, caps and dashes on a 100 × 100 page drawn at 3 pixels a point by both.
TEST_P(StrokeAgainstLibrsvg, IsDrawnAlike) {
    const std::string svg = std::string(R"~(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)~") +
                            GetParam().body + "</svg>";
    const QImage theirs = LibrsvgImage(svg, 3.0);
    const QImage ours = OwnImage(svg, 3.0);
    const PixelDifference difference = ComparePixels(ours, theirs, PixelTolerance);
    EXPECT_GT(difference.inked, 500);
    EXPECT_LT(difference.Share(), 0.01) << difference.differing << " of " << difference.inked;
    if (HasFailure()) {
        KeepImage(ours, std::string("stroke-") + GetParam().label + "-own");
        KeepImage(theirs, std::string("stroke-") + GetParam().label + "-librsvg");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Strokes, StrokeAgainstLibrsvg,
    testing::Values(
        // A 30° corner: its miter is 3.9 widths long, cut off under the limit of 2.5 and kept under 4 and 10.
        StrokeCase{
            "miter_limits",
            R"~(<g fill="none" stroke="black" stroke-width="6"><path d="M10 30L40 22L10 14" stroke-miterlimit="2.5"/>)~"
            R"~(<path d="M10 60L40 52L10 44"/><path d="M10 90L40 82L10 74" stroke-miterlimit="10"/></g>)~"},
        StrokeCase{
            "joins_and_caps",
            R"~(<g fill="none" stroke="navy" stroke-width="8"><path d="M10 20H40V40" stroke-linejoin="bevel"/>)~"
            R"~(<path d="M60 20H90V40" stroke-linejoin="round" stroke-linecap="round"/>)~"
            R"~(<path d="M10 70H40V90" stroke-linecap="square"/><path d="M60 70H90V90" stroke-linejoin="miter"/></g>)~"},
        StrokeCase{
            "dashes_with_offsets_and_odd_lists",
            R"~(<g fill="none" stroke="black" stroke-width="3"><path d="M5 10H95" stroke-dasharray="7 3 1"/>)~"
            R"~(<path d="M5 25H95" stroke-dasharray="10,5" stroke-dashoffset="4"/>)~"
            R"~(<circle cx="30" cy="65" r="20" stroke-dasharray="6 4"/>)~"
            R"~(<rect x="60" y="45" width="30" height="40" rx="6" stroke-dasharray="5 2" stroke-linecap="round"/>)~"
            R"~(<ellipse cx="75" cy="65" rx="10" ry="15" stroke="red" stroke-dasharray="3" stroke-dashoffset="-2"/></g>)~"},
        StrokeCase{
            "skews_and_rotations",
            R"~(<g fill="teal" stroke="black"><rect width="20" height="10" transform="translate(10 10) skewY(30)"/>)~"
            R"~(<rect width="20" height="10" transform="translate(60 10) skewX(-20) rotate(10)"/>)~"
            R"~(<rect x="40" y="60" width="20" height="20" transform="rotate(45 50 70) scale(1 0.5)"/></g>)~"}),
    [](const auto& param) { return std::string(param.param.label); });

// ---- text, against librsvg ------------------------------------------------------------------

struct TextCase {
    const char* label;
    const char* text; // a <text> element or two, in Loma at 10 px unless it says otherwise
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.label;
}

class TextAgainstLibrsvg : public testing::TestWithParam<TextCase> {};

// White space, anchoring, positions and fonts read as librsvg reads them: on a 200 × 60 page at 3 pixels a point,
// the ink of the text lies within a pixel of librsvg's, on every side.
TEST_P(TextAgainstLibrsvg, InkLiesWhereLibrsvgPutsIt) {
    const std::string svg =
        std::string(R"~(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="60"><g font-family="Loma" )~"
                    R"~(font-size="10">)~") +
        GetParam().text + "</g></svg>";
    const QRect theirs = InkBox(LibrsvgImage(svg, 3.0), 32);
    const QRect ours = InkBox(OwnImage(svg, 3.0), 32);
    ASSERT_FALSE(theirs.isEmpty());
    const int apart = std::max({std::abs(ours.left() - theirs.left()), std::abs(ours.right() - theirs.right()),
                                std::abs(ours.top() - theirs.top()), std::abs(ours.bottom() - theirs.bottom())});
    EXPECT_LE(apart, 1) << "librsvg " << theirs.x() << "," << theirs.y() << " " << theirs.width() << "x"
                        << theirs.height() << "; ours " << ours.x() << "," << ours.y() << " " << ours.width() << "x"
                        << ours.height();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextAgainstLibrsvg,
    testing::Values(
        TextCase{"blanks_in_a_row", R"~(<text x="10" y="30">H   H</text>)~"},
        TextCase{"leading_and_trailing_blanks", R"~(<text x="100" y="30" text-anchor="middle">   H H   </text>)~"},
        TextCase{"new_lines_and_tabs", "<text x=\"10\" y=\"30\">H\n\t  H\nH</text>"},
        TextCase{"preserved_blanks",
                 R"~(<text x="100" y="30" xml:space="preserve" text-anchor="end">  H   H </text>)~"},
        TextCase{"blanks_around_tspans",
                 R"~(<text x="10" y="30">H <tspan>H</tspan><tspan> H</tspan>  <tspan>H </tspan>H</text>)~"},
        TextCase{"middle_over_a_larger_bold_tspan",
                 R"~(<text x="100" y="40" text-anchor="middle">HHH<tspan font-size="20" font-weight="bold">HH)~"
                 R"~(</tspan>H</text>)~"},
        TextCase{"end_over_tspans_moved_by_dx_and_dy",
                 R"~(<text x="190" y="30" text-anchor="end">HH<tspan dx="12" dy="8">HH</tspan>H</text>)~"},
        TextCase{"a_tspan_with_x_starts_a_new_chunk",
                 R"~(<text x="100" y="20" text-anchor="middle">HHHHHHHH<tspan x="100" y="45">HH</tspan></text>)~"},
        TextCase{"a_list_of_x_and_dy", R"~(<text x="10 40 70 100" y="30" dy="0 5 5">HHHHH</text>)~"},
        TextCase{"letter_and_word_spacing",
                 R"~(<text x="100" y="30" text-anchor="middle" letter-spacing="2" word-spacing="6">HH HH H</text>)~"},
        TextCase{"italic_font_shorthand_and_em",
                 R"~(<text x="10" y="30" style="font: italic bold 1.5em Loma">Hxy<tspan font-size="50%">Hxy</tspan>)~"
                 R"~(</text>)~"},
        TextCase{"a_family_that_is_missing_then_loma",
                 R"~(<text x="10" y="30" font-family="'No Such Family', Loma, sans-serif">Hxy Hxy</text>)~"},
        TextCase{"thai_with_marks_above_and_below",
                 R"~(<text x="100" y="35" text-anchor="middle" font-size="14">ที่นี่ ผู้ถือบัตร ดู สำเนา</text>)~"},
        TextCase{"a_rotated_and_scaled_run",
                 R"~(<text x="40" y="40" transform="rotate(-20 40 40) scale(1.5 1)">HHHH</text>)~"}),
    [](const auto& param) { return std::string(param.param.label); });

// ---- icons --------------------------------------------------------------------------------

struct IconFile {
    std::string name;
    std::string path;
};

std::vector<IconFile> AllIcons() {
    std::vector<IconFile> icons;
    const QDir folder(QStringLiteral(VELUNAR_ICON_DIR));
    for (const QString& file : folder.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
        icons.push_back({QFileInfo(file).completeBaseName().toStdString(), folder.filePath(file).toStdString()});
    icons.push_back({"program-icon", VELUNAR_PROGRAM_ICON});
    return icons;
}

// The icon engine's pixmap laid on white, as librsvg's page image is.
QImage OnWhite(const QPixmap& pixmap) {
    QImage icon = pixmap.toImage();
    icon.setDevicePixelRatio(1.0); // pixel for pixel, whatever screen it was drawn for
    QImage image(icon.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, icon);
    return image;
}

void PrintTo(const IconFile& icon, std::ostream* os) {
    *os << icon.name;
}

class IconAgainstLibrsvg : public testing::TestWithParam<IconFile> {};

TEST_P(IconAgainstLibrsvg, TheIconEngineDrawsWhatLibrsvgDraws) {
    const std::string svg = ReadBytes(GetParam().path);
    const QIcon icon(new SvgIconEngine(QString::fromStdString(GetParam().path)));
    ASSERT_FALSE(icon.isNull());
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // librsvg reads the icon's pixels as points.
        const QImage theirs = LibrsvgImage(svg, scale);
        const QImage ours = OnWhite(icon.pixmap(theirs.size()));
        ASSERT_EQ(ours.size(), theirs.size());
        const PixelDifference difference = ComparePixels(ours, theirs, PixelTolerance);
        std::cout << GetParam().name << " at " << theirs.width() << "x" << theirs.height() << ": "
                  << difference.differing << " of " << difference.inked << " inked pixels differ ("
                  << 100.0 * difference.Share() << " %)\n";
        EXPECT_LT(difference.Share(), 0.01);
        if (HasFailure()) {
            KeepImage(ours, "icon-" + GetParam().name + "-own");
            KeepImage(theirs, "icon-" + GetParam().name + "-librsvg");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, IconAgainstLibrsvg, testing::ValuesIn(AllIcons()), [](const auto& param) {
    std::string name = param.param.name;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
});

} // namespace

namespace {

double Saturation(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += QColor(image.pixel(x, y)).hsvSaturationF();
    return sum / (image.width() * image.height());
}

TEST(SvgIconEngine, DrawsEachRatioAfreshGreysWhenDisabledAndIsNullWithoutAPicture) {
    const QString gear = QStringLiteral(VELUNAR_ICON_DIR "/gear.svg");
    const QIcon icon(new SvgIconEngine(gear));
    const QPixmap single = icon.pixmap(QSize(32, 32), 1.0);
    const QPixmap doubled = icon.pixmap(QSize(32, 32), 2.0);
    EXPECT_EQ(single.size(), QSize(32, 32));
    EXPECT_EQ(doubled.size(), QSize(64, 64));
    EXPECT_DOUBLE_EQ(doubled.devicePixelRatio(), 2.0);
    // Drawn at 64 pixels, not the 32-pixel one enlarged: it matches librsvg's drawing at that size.
    const QImage theirs = LibrsvgImage(ReadBytes(gear.toStdString()), 2.0);
    EXPECT_LT(ComparePixels(OnWhite(doubled), theirs, PixelTolerance).Share(), 0.01);
    // A picture that is not square keeps its proportions inside the size asked for.
    const QIcon splash(new SvgIconEngine(QStringLiteral(VELUNAR_ICON_DIR "/splash-background.svg")));
    EXPECT_EQ(splash.pixmap(QSize(100, 100), 1.0).size(), QSize(100, 40));

    const QImage disabled = icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage();
    EXPECT_LT(Saturation(disabled), Saturation(single.toImage()) / 2) << "the style greys a disabled icon";

    ReportTempDir dir;
    WriteBytes(dir.File("broken.svg"), "<svg");
    EXPECT_TRUE(QIcon(new SvgIconEngine(QString::fromStdString(dir.File("broken.svg")))).isNull());
    EXPECT_TRUE(QIcon(new SvgIconEngine(QString::fromStdString(dir.File("missing.svg")))).isNull());
}

} // namespace
