// Every picture of the program, drawn at 1× and 2×: each file is found and shows something, and on a
// screen scaled to 200 % it is drawn afresh at twice the pixels rather than enlarged from the 1× bitmap.
#include <DialogPictures.h>
#include <ToolbarIcons.h>

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Picture {
    std::string name;
    QSize size; // device-independent pixels
    std::function<QPixmap(qreal devicePixelRatio)> render;
    // Nothing finer than whole pixels at 1× (ruled lines on the pixel grid): drawn at 2× it is the 1× drawing
    // with each pixel doubled, rightly.
    bool wholePixels = false;
};

// Built before the application object exists, so nothing here touches Qt until a test renders.
std::vector<Picture> AllPictures() {
    std::vector<Picture> pictures;
    const auto iconPicture = [&](std::string name, int size, std::function<QIcon()> make) {
        pictures.push_back({std::move(name), QSize(size, size),
                            [size, make](qreal ratio) { return make().pixmap(QSize(size, size), ratio); }});
    };
    for (int index = 0; index < ToolImage::Count; ++index)
        iconPicture("ToolImage" + std::to_string(index), 32,
                    [index] { return MakeToolbarIcons().at(static_cast<std::size_t>(index)); });
    iconPicture("ReadCard", 32, MakeReadCardIcon);
    iconPicture("ProgramIcon", 48, MakeProgramIcon);

    const std::vector<std::tuple<std::string, DialogPicture, QSize, bool>> dialogs{
        {"SplashBackground", DialogPicture::SplashBackground, QSize(589, 235), false},
        {"CardInReader", DialogPicture::CardInReader, QSize(72, 72), false},
        {"SupportBackground", DialogPicture::SupportBackground, QSize(445, 250), true},
        {"Heart", DialogPicture::Heart, QSize(48, 48), false},
        {"OpenBook", DialogPicture::OpenBook, QSize(48, 48), false},
    };
    for (const auto& [name, picture, size, wholePixels] : dialogs) {
        const auto render = [picture = picture, size = size](qreal ratio) {
            return RenderDialogPicture(picture, size, ratio);
        };
        pictures.push_back({name, size, render, wholePixels});
    }
    return pictures;
}

QImage Pixels(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

int Channel(QRgb pixel, int channel) {
    switch (channel) {
    case 0:
        return qRed(pixel);
    case 1:
        return qGreen(pixel);
    case 2:
        return qBlue(pixel);
    default:
        return qAlpha(pixel);
    }
}

// Sum of squared differences between neighbouring pixels. An edge drawn in one pixel step scores about twice
// what the same edge smeared over two pixels does, so a picture enlarged from half the pixels scores low.
double EdgeEnergy(const QImage& image) {
    double energy = 0;
    for (int y = 0; y + 1 < image.height(); ++y) {
        for (int x = 0; x + 1 < image.width(); ++x) {
            const QRgb here = image.pixel(x, y);
            const QRgb right = image.pixel(x + 1, y);
            const QRgb below = image.pixel(x, y + 1);
            for (int c = 0; c < 4; ++c) {
                const double dx = Channel(here, c) - Channel(right, c);
                const double dy = Channel(here, c) - Channel(below, c);
                energy += dx * dx + dy * dy;
            }
        }
    }
    return energy;
}

// Mean difference per channel (0..255) of two images of one size.
double MeanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < 4; ++c)
                sum += std::abs(Channel(a.pixel(x, y), c) - Channel(b.pixel(x, y), c));
    return sum / (4.0 * a.width() * a.height());
}

// How many pixels differ from the first one by more than a trace: a blank or one-colour picture has none.
int PixelsUnlikeTheFirst(const QImage& image) {
    int count = 0;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            for (int c = 0; c < 4; ++c)
                if (std::abs(Channel(image.pixel(x, y), c) - Channel(first, c)) > 8) {
                    ++count;
                    break;
                }
    return count;
}

// Aligned 2 × 2 squares whose pixels are not all alike: a picture enlarged pixel by pixel has none.
int MixedSquares(const QImage& image) {
    int count = 0;
    for (int y = 0; y + 1 < image.height(); y += 2)
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb corner = image.pixel(x, y);
            for (const QRgb other : {image.pixel(x + 1, y), image.pixel(x, y + 1), image.pixel(x + 1, y + 1)}) {
                bool unlike = false;
                for (int c = 0; c < 4; ++c)
                    unlike = unlike || std::abs(Channel(other, c) - Channel(corner, c)) > 8;
                if (unlike) {
                    ++count;
                    break;
                }
            }
        }
    return count;
}

class Pictures : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Pictures, DrawnAtOneAndTwoTimesWithTheDetailOfEach) {
    const Picture picture = AllPictures().at(GetParam());
    SCOPED_TRACE(picture.name);

    const QPixmap single = picture.render(1.0);
    ASSERT_FALSE(single.isNull()) << "the file is missing or unreadable";
    EXPECT_EQ(single.size(), picture.size);
    const QImage one = Pixels(single);
    const int area = picture.size.width() * picture.size.height();
    EXPECT_GT(PixelsUnlikeTheFirst(one), area / 20) << "the picture is blank or one colour";

    const QPixmap doubled = picture.render(2.0);
    ASSERT_FALSE(doubled.isNull());
    EXPECT_EQ(doubled.size(), picture.size * 2) << "twice the pixels each way";
    EXPECT_DOUBLE_EQ(doubled.devicePixelRatio(), 2.0);
    EXPECT_EQ(doubled.deviceIndependentSize().toSize(), picture.size);
    const QImage two = Pixels(doubled);

    // The same picture: brought down to 1× it matches the 1× drawing.
    const QImage twoReduced = two.scaled(picture.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(MeanDifference(twoReduced, one), 4.0) << "the 2× drawing is another picture than the 1× one";
    // Not the 1× drawing enlarged: its edges are sharper than a smooth enlargement's (which would score 1), and
    // where the picture has slanted or curved edges it is unlike an enlargement pixel by pixel.
    const QImage smooth = one.scaled(picture.size * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_GT(EdgeEnergy(two) / EdgeEnergy(smooth), 1.6) << "the 2× drawing is as soft as the 1× one enlarged";
    if (!picture.wholePixels) {
        EXPECT_GE(MixedSquares(two), 20) << "the 2× drawing is the 1× one with each pixel doubled";
    }
}

// Each index of the image list shows a picture of its own: a slip in the index → file table shows here.
TEST(ToolbarImages, EachIndexShowsAPictureOfItsOwn) {
    const std::vector<QIcon> icons = MakeToolbarIcons();
    ASSERT_EQ(icons.size(), static_cast<std::size_t>(ToolImage::Count));
    std::vector<QImage> images;
    for (const QIcon& icon : icons)
        images.push_back(Pixels(icon.pixmap(QSize(32, 32), 1.0)));
    for (std::size_t a = 0; a < images.size(); ++a)
        for (std::size_t b = a + 1; b < images.size(); ++b)
            EXPECT_GT(MeanDifference(images[a], images[b]), 4.0) << "images " << a << " and " << b << " look alike";
}

INSTANTIATE_TEST_SUITE_P(All, Pictures, ::testing::Range<std::size_t>(0, AllPictures().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             return AllPictures().at(param.param).name;
                         });

} // namespace
