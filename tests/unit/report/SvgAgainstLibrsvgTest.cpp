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
// and image smoothing never part by more than a quarter of full scale over a 3 × 3 area; a shape, line or picture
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
    // Cells of 5 mm: a line of text differs by the two antialiasers alone (measured: 2 of 255), a missing or
    // misplaced line of text or photograph by tens.
    const int cell = static_cast<int>(5 / 25.4 * 72 * PagePixelsPerPoint);
    const double largest = LargestCellDifference(ours, theirs, cell);
    std::cout << "whole page: the largest difference of a 5 mm cell's mean darkness is " << largest << " of 255\n";
    EXPECT_LT(largest, 8.0);
}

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
