// ReportRender.h for a build without librsvg and cairo (Windows): the page drawn by SvgPicture.
#include "ReportRender.h"

#include "SvgPageRender.h"

TPageSize SvgPageSize(const std::string& svg, const std::string& baseFile, const std::string& sourceName) {
    return SvgPageRender::PageSize(svg, baseFile, sourceName);
}

std::string RenderSvgToPdf(const std::string& svg, const std::string& baseFile, const std::string& sourceName) {
    return SvgPageRender::RenderPdf(svg, baseFile, sourceName);
}

TPageImage RenderSvgToImage(const std::string& svg, const std::string& baseFile, const std::string& sourceName,
                            double pixelsPerPoint) {
    return SvgPageRender::RenderImage(svg, baseFile, sourceName, pixelsPerPoint);
}
