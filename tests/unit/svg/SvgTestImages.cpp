#include "SvgTestImages.h"

#include "ReportRender.h"
#include "SvgPageRender.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

QImage ToImage(const TPageImage& page) {
    QImage image(page.Width, page.Height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < page.Height; ++y)
        std::memcpy(image.scanLine(y), page.Pixels.data() + static_cast<std::size_t>(y) * page.Stride,
                    static_cast<std::size_t>(page.Width) * 4);
    return image;
}

int Darkness(QRgb pixel) {
    return 255 - (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3;
}

int ChannelDifference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

} // namespace

QImage LibrsvgImage(const std::string& svg, double pixelsPerPoint, const std::string& baseFile) {
    return ToImage(RenderSvgToImage(svg, baseFile, "librsvg page", pixelsPerPoint));
}

QImage OwnImage(const std::string& svg, double pixelsPerPoint, const std::string& baseFile) {
    return ToImage(SvgPageRender::RenderImage(svg, baseFile, "own page", pixelsPerPoint));
}

QImage Blurred(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    QImage out(image.size(), QImage::Format_RGB32);
    const int w = image.width();
    const int h = image.height();
    for (int y = 0; y < h; ++y) {
        auto* target = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy) {
                const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(yy));
                for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) {
                    r += qRed(row[xx]);
                    g += qGreen(row[xx]);
                    b += qBlue(row[xx]);
                    ++n;
                }
            }
            target[x] = qRgb(r / n, g / n, b / n);
        }
    }
    return out;
}

PixelDifference ComparePixels(const QImage& a, const QImage& b, int tolerance) {
    PixelDifference result;
    if (a.size() != b.size()) {
        result.inked = result.differing = 1;
        return result;
    }
    const QImage blurredA = Blurred(a);
    const QImage blurredB = Blurred(b);
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(blurredA.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(blurredB.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb white = qRgb(255, 255, 255);
            if (ChannelDifference(rowA[x], white) <= 8 && ChannelDifference(rowB[x], white) <= 8)
                continue;
            ++result.inked;
            if (ChannelDifference(rowA[x], rowB[x]) > tolerance)
                ++result.differing;
        }
    }
    return result;
}

QRect InkBox(const QImage& source, int threshold) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (ChannelDifference(row[x], qRgb(255, 255, 255)) <= threshold)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QRect DifferenceBox(const QImage& source, const QImage& baseSource, int threshold) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const QImage base = baseSource.convertToFormat(QImage::Format_RGB32);
    if (image.size() != base.size())
        return {};
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const auto* baseRow = reinterpret_cast<const QRgb*>(base.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (ChannelDifference(row[x], baseRow[x]) <= threshold)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

double LargestCellDifference(const QImage& a, const QImage& b, int cell) {
    const QImage imageA = a.convertToFormat(QImage::Format_RGB32);
    const QImage imageB = b.convertToFormat(QImage::Format_RGB32);
    double largest = 0;
    for (int top = 0; top < imageA.height(); top += cell)
        for (int left = 0; left < imageA.width(); left += cell) {
            long sumA = 0, sumB = 0, n = 0;
            for (int y = top; y < std::min(top + cell, imageA.height()); ++y)
                for (int x = left; x < std::min(left + cell, imageA.width()); ++x) {
                    sumA += Darkness(imageA.pixel(x, y));
                    sumB += Darkness(imageB.pixel(x, y));
                    ++n;
                }
            largest = std::max(largest, std::abs(static_cast<double>(sumA - sumB)) / static_cast<double>(n));
        }
    return largest;
}

void KeepImage(const QImage& image, const std::string& name) {
    image.save(QString::fromStdString(std::string(VELUNAR_REPORT_ARTIFACT_DIR) + "/" + name + ".png"));
}
