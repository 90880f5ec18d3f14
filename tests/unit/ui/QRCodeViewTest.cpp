// The QR code view drawn offscreen, saved as PNG and read back with zbar: the bytes that come
// out must be the UTF-8 bytes that went in, Thai and letter case included.
#include "QRCodeView.h"

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

QImage Draw(QRCodeView& view) {
    QImage image(view.size(), QImage::Format_RGB32);
    image.fill(Qt::red); // anything the view leaves unpainted shows
    view.render(&image);
    return image;
}

struct Decoded {
    int exitCode = -1;
    QByteArray bytes;
};

Decoded DecodeWithZbar(const QImage& image) {
    const QString zbarimg = QStringLiteral(VELUNAR_ZBARIMG);
    if (zbarimg.isEmpty()) {
        ADD_FAILURE() << "zbarimg was not found when the tests were configured (package zbar-tools)";
        return {};
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("code.png"));
    if (!image.save(file, "PNG")) {
        ADD_FAILURE() << "cannot save " << file.toStdString();
        return {};
    }
    QProcess zbar;
    zbar.start(zbarimg, {QStringLiteral("--nodbus"), QStringLiteral("-q"), QStringLiteral("--raw"),
                         QStringLiteral("-Sbinary"), file});
    if (!zbar.waitForFinished(30000)) {
        ADD_FAILURE() << "zbarimg did not finish";
        return {};
    }
    return {zbar.exitCode(), zbar.readAllStandardOutput()};
}

// Where the dark pixels lie, and whether every pixel is pure black or pure white.
struct Layout {
    QRect dark;
    bool onlyBlackAndWhite = true;
};

Layout Measure(const QImage& image) {
    Layout layout;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
            if (pixel == 0x000000)
                layout.dark |= QRect(x, y, 1, 1);
            else if (pixel != 0xFFFFFF)
                layout.onlyBlackAndWhite = false;
        }
    return layout;
}

struct Sample {
    const char* label;
    const char* text; // UTF-8
};

void PrintTo(const Sample& sample, std::ostream* os) {
    *os << sample.label;
}

class QRCodeDecodes : public testing::TestWithParam<Sample> {};

TEST_P(QRCodeDecodes, ZbarReadsBackTheExactBytes) {
    QRCodeView view;
    view.resize(156, 156);
    const QString text = QString::fromUtf8(GetParam().text);
    view.setText(text);
    ASSERT_GT(view.moduleCount(), 0);
    const QImage image = Draw(view);

    const Decoded decoded = DecodeWithZbar(image);
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.bytes.toStdString(), std::string(GetParam().text));

    // Whole pixels per module, a quiet zone of four modules at least, centred.
    const Layout layout = Measure(image);
    EXPECT_TRUE(layout.onlyBlackAndWhite);
    ASSERT_EQ(layout.dark.width(), layout.dark.height());
    ASSERT_EQ(layout.dark.width() % view.moduleCount(), 0)
        << layout.dark.width() << " px for " << view.moduleCount() << " modules";
    const int scale = layout.dark.width() / view.moduleCount();
    const int leftMargin = layout.dark.left();
    const int rightMargin = image.width() - 1 - layout.dark.right();
    const int topMargin = layout.dark.top();
    const int bottomMargin = image.height() - 1 - layout.dark.bottom();
    EXPECT_GE(std::min({leftMargin, rightMargin, topMargin, bottomMargin}), QRCodeView::QuietZoneModules * scale);
    EXPECT_LE(std::abs(leftMargin - rightMargin), 1);
    EXPECT_LE(std::abs(topMargin - bottomMargin), 1);
    // The biggest whole-pixel module that leaves the quiet zone room.
    EXPECT_EQ(scale, 156 / (view.moduleCount() + 2 * QRCodeView::QuietZoneModules));
}

INSTANTIATE_TEST_SUITE_P(Texts, QRCodeDecodes,
                         testing::Values(Sample{"Default", "VELUNAR"}, Sample{"MixedCase", "Miss Thotsop Tuayang"},
                                         Sample{"CitizenNumber", "1 1037 00123 45 6"},
                                         Sample{"ThaiName", "นางสาว ทดสอบ ตัวอย่าง"}, Sample{"ThaiDate", "15 ส.ค. 2532"},
                                         Sample{"ThaiSex", "หญิง"},
                                         Sample{"ThaiAddress", "123/45 ถนนสุขุมวิท แขวงคลองเตยเหนือ เขตวัฒนา กรุงเทพมหานคร"}),
                         [](const testing::TestParamInfo<Sample>& param) { return std::string(param.param.label); });

TEST(QRCodeView, StartsWithTheDefaultText) {
    QRCodeView view;
    view.resize(156, 156);
    EXPECT_EQ(view.text(), QStringLiteral("VELUNAR"));
    const Decoded decoded = DecodeWithZbar(Draw(view));
    EXPECT_EQ(decoded.bytes, QByteArray("VELUNAR"));
}

TEST(QRCodeView, EmptyOrOverlongTextLeavesAnEmptyWhiteArea) {
    const QString overlong(3000, QLatin1Char('7')); // more than a level-M symbol holds as bytes
    for (const QString& text : {QString(), overlong}) {
        SCOPED_TRACE(text.size());
        QRCodeView view;
        view.resize(156, 156);
        view.setText(text);
        EXPECT_EQ(view.text(), text);
        EXPECT_EQ(view.moduleCount(), 0);
        const QImage image = Draw(view);
        const Layout layout = Measure(image);
        EXPECT_TRUE(layout.onlyBlackAndWhite) << "every pixel painted white";
        EXPECT_TRUE(layout.dark.isEmpty());
        // A later text shows again.
        view.setText(QStringLiteral("VELUNAR"));
        EXPECT_GT(view.moduleCount(), 0);
        EXPECT_EQ(DecodeWithZbar(Draw(view)).bytes, QByteArray("VELUNAR"));
    }
}

TEST(QRCodeView, OnlyANewTextIsEncodedAgain) {
    QRCodeView view;
    int encoded = 0;
    QObject::connect(&view, &QRCodeView::codeChanged, [&] { ++encoded; });
    const QString thai = QStringLiteral("นางสาว ทดสอบ ตัวอย่าง");
    view.setText(thai);
    EXPECT_EQ(encoded, 1);
    view.setText(thai);
    EXPECT_EQ(encoded, 1) << "the same text twice is not encoded again";
    view.setText(QString());
    view.setText(QString());
    EXPECT_EQ(encoded, 2);
    view.setText(QStringLiteral("VELUNAR")); // back to the start-up text still counts as a change
    EXPECT_EQ(encoded, 3);
    view.setText(QStringLiteral("velunar")); // case matters
    EXPECT_EQ(encoded, 4);
}

TEST(QRCodeView, DrawsCentredInAnAreaOfAnyShape) {
    QRCodeView view;
    view.resize(200, 156);
    view.setText(QStringLiteral("หญิง"));
    const QImage image = Draw(view);
    const Layout layout = Measure(image);
    EXPECT_TRUE(layout.onlyBlackAndWhite);
    EXPECT_LE(std::abs(layout.dark.left() - (image.width() - 1 - layout.dark.right())), 1);
    EXPECT_EQ(DecodeWithZbar(image).bytes, QString(QStringLiteral("หญิง")).toUtf8());
}

} // namespace

int main(int argc, char** argv) {
    // Nothing here needs a display; listing the tests at build time runs this too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
