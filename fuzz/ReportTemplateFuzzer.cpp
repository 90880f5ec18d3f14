// libFuzzer target: the printed page's template. rep01.svg is looked for in the folder the program
// starts from, so it is outside input. The input is a value and the page: the bytes before the first
// NUL are put into several card values and the remark, the rest is the SVG (an input without a NUL
// is all SVG). Each input must be refused with a ReportError or filled into a page that is still
// well-formed, then drawn to PDF and to an image or refused with a ReportError. Any other
// exception, a broken invariant, a crash, a sanitizer report or a hang is a finding.
#include "Finding.h"
#include "ReportCard.h"
#include "ReportError.h"
#include "ReportRender.h"
#include "ReportTemplate.h"

#include "ReportFuzzData.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <typeinfo>

const char* const FuzzTargetName = "template";

namespace {

void Run(const std::uint8_t* bytes, std::size_t size) {
    const std::optional<std::string> page = ReportFuzzData::FilledPage(bytes, size);
    if (!page)
        return;
    const std::string& filled = *page;
    // No value, however odd, may break the markup of the page it is put on.
    try {
        TSvgReport again;
        again.LoadFromText(filled, "filled.svg");
    } catch (const ReportError& e) {
        Finding(std::string("the filled page is no longer an SVG page: ") + e.what());
    }

    try {
        const std::string pdf = RenderSvgToPdf(filled, "", "fuzz.svg");
        Require(pdf.compare(0, 5, "%PDF-") == 0, "the page did not render to a PDF");
    } catch (const ReportError& e) {
        Require(std::strlen(e.what()) > 0, "a page that does not render has no message");
    }
    try {
        const TPageImage image = RenderSvgToImage(filled, "", "fuzz.svg", 0.1);
        Require(image.Width > 0 && image.Height > 0 &&
                    image.Pixels.size() ==
                        static_cast<std::size_t>(image.Stride) * static_cast<std::size_t>(image.Height),
                "the page's image has no pixels");
    } catch (const ReportError& e) {
        Require(std::strlen(e.what()) > 0, "a page that cannot be shown has no message");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return RunGuarded([&] { Run(data, size); });
}
