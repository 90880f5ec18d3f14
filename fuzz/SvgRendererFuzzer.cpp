// libFuzzer target: the printed page's template drawn by our own SVG renderer (SvgPicture), as the Windows
// program draws it. The input is a value and the page, as for the template target: the bytes before the first
// NUL are put into several card values and the remark, the rest is the SVG (an input without a NUL is all
// SVG). The page is filled with the demo card, then drawn to an image and to PDF through SvgPageRender, and
// fitted into a small square. Each must draw or be refused with a
// ReportError with a message. Any other exception, a broken invariant, a crash, a sanitizer report, a stack
// overflow or a hang is a finding.
#include "Finding.h"
#include "ReportError.h"
#include "ReportFuzzData.h"
#include "ReportTemplate.h"
#include "SvgPageRender.h"
#include "SvgPicture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

const char* const FuzzTargetName = "svg";

namespace {

void Run(const std::uint8_t* bytes, std::size_t size) {
    const std::optional<std::string> page = ReportFuzzData::FilledPage(bytes, size);
    if (!page)
        return;
    const std::string& filled = *page;

    // Fitted into a small square, as an icon is drawn, whatever the page's own size.
    const SvgPicture picture(QByteArray::fromStdString(filled));
    if (picture.IsValid()) {
        QImage small(24, 24, QImage::Format_ARGB32_Premultiplied);
        small.fill(Qt::transparent);
        QPainter painter(&small);
        picture.Render(painter, QRectF(0, 0, 24, 24));
    } else {
        Require(!picture.Error().isEmpty(), "a page our renderer refuses does not say why");
    }

    try {
        const TPageImage image = SvgPageRender::RenderImage(filled, "", "fuzz.svg", 0.1);
        Require(image.Width > 0 && image.Height > 0 &&
                    image.Pixels.size() ==
                        static_cast<std::size_t>(image.Stride) * static_cast<std::size_t>(image.Height),
                "the page's image has no pixels");
    } catch (const ReportError& e) {
        Require(std::strlen(e.what()) > 0, "a page that cannot be shown has no message");
    }
    try {
        const std::string pdf = SvgPageRender::RenderPdf(filled, "", "fuzz.svg");
        Require(pdf.compare(0, 5, "%PDF-") == 0, "the page did not render to a PDF");
    } catch (const ReportError& e) {
        Require(std::strlen(e.what()) > 0, "a page that does not render has no message");
    }
}

} // namespace

// Text needs the fonts, and Qt has them only with an application of the window system; no display is needed.
// Qt is given the program's name alone: the fuzzer's options are not its own.
extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qtArgc = 1;
    static char* qtArgv[] = {(*argv)[0], nullptr};
    static const std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(qtArgc, qtArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return RunGuarded([&] { Run(data, size); });
}
