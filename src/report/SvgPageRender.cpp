#include "SvgPageRender.h"

#include "ReportError.h"
#include "SvgPicture.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <cstring>

namespace {

// The same bounds as the librsvg path: beyond them a page is a mistake in the template.
constexpr double MaxPageSidePt = 5000;
constexpr double MaxImageSidePx = 16000;

SvgPicture OpenSvg(const std::string& svg, const std::string& baseFile, const std::string& sourceName) {
    SvgPicture picture(QByteArray::fromStdString(svg), QString::fromStdString(baseFile));
    if (!picture.IsValid())
        throw ReportError(sourceName + " cannot be drawn: " + picture.Error().toStdString());
    return picture;
}

TPageSize PageSizeOf(const SvgPicture& picture, const std::string& sourceName) {
    TPageSize size = A4PageSize;
    if (const auto own = picture.SizeInPoints(); own && own->width() > 0 && own->height() > 0)
        size = TPageSize{own->width(), own->height()};
    if (size.WidthPt > MaxPageSidePt || size.HeightPt > MaxPageSidePt)
        throw ReportError(sourceName + " is not a page: it is " + std::to_string(std::lround(size.WidthPt)) + " by " +
                          std::to_string(std::lround(size.HeightPt)) + " points");
    return size;
}

// Text needs the fonts, and Qt has them only with an application of the window system.
void NeedFonts(const std::string& sourceName) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        throw ReportError(sourceName + " cannot be drawn: the fonts need the program's window system");
}

} // namespace

namespace SvgPageRender {

TPageSize PageSize(const std::string& svg, const std::string& baseFile, const std::string& sourceName) {
    return PageSizeOf(OpenSvg(svg, baseFile, sourceName), sourceName);
}

std::string RenderPdf(const std::string& svg, const std::string& baseFile, const std::string& sourceName) {
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(QStringLiteral("VELUNAR"));
        writer.setCreator(QStringLiteral("VELUNAR"));
        DrawPage(svg, baseFile, sourceName, writer, "PDF");
    }
    return pdf.toStdString();
}

void DrawPage(const std::string& svg, const std::string& baseFile, const std::string& sourceName,
              QPagedPaintDevice& device, const std::string& deviceName) {
    const SvgPicture picture = OpenSvg(svg, baseFile, sourceName);
    const TPageSize size = PageSizeOf(picture, sourceName);
    NeedFonts(sourceName);

    // Full page: the template places everything itself, from the paper's corner.
    QPageLayout layout(QPageSize(QSizeF(size.WidthPt, size.HeightPt), QPageSize::Point), QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
    layout.setMode(QPageLayout::FullPageMode);
    device.setPageLayout(layout);
    QPainter painter;
    if (!painter.begin(&device))
        throw ReportError(sourceName + " cannot be written to " + deviceName);
    // The device counts in its own dots; the page is drawn in points.
    painter.scale(device.logicalDpiX() / 72.0, device.logicalDpiY() / 72.0);
    picture.Render(painter, QRectF(0, 0, size.WidthPt, size.HeightPt));
    if (!painter.end())
        throw ReportError(sourceName + " cannot be written to " + deviceName);
}

TPageImage RenderImage(const std::string& svg, const std::string& baseFile, const std::string& sourceName,
                       double pixelsPerPoint) {
    const SvgPicture picture = OpenSvg(svg, baseFile, sourceName);
    const TPageSize size = PageSizeOf(picture, sourceName);
    const double width = std::ceil(size.WidthPt * pixelsPerPoint);
    const double height = std::ceil(size.HeightPt * pixelsPerPoint);
    if (!(width >= 1 && height >= 1 && width <= MaxImageSidePx && height <= MaxImageSidePx))
        throw ReportError(sourceName + " cannot be shown at this size");
    NeedFonts(sourceName);

    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw ReportError(sourceName + " cannot be shown: out of memory");
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        picture.Render(painter, QRectF(0, 0, width, height));
    }

    TPageImage page;
    page.Width = image.width();
    page.Height = image.height();
    page.Stride = static_cast<int>(image.bytesPerLine());
    const uchar* bits = image.constBits();
    page.Pixels.assign(bits, bits + static_cast<std::size_t>(image.sizeInBytes()));
    return page;
}

} // namespace SvgPageRender
