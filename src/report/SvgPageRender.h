#pragma once

// The page drawn by SvgPicture with Qt alone: what ReportRender.h promises, for a build without librsvg and
// cairo (Windows). The same arguments, results and ReportError messages as there. Needs a QGuiApplication for
// the fonts.

#include "ReportRender.h"

#include <string>

namespace SvgPageRender {

TPageSize PageSize(const std::string& svg, const std::string& baseFile, const std::string& sourceName);

// One PDF page through QPdfWriter: the text stays text, its fonts embedded.
std::string RenderPdf(const std::string& svg, const std::string& baseFile, const std::string& sourceName);

TPageImage RenderImage(const std::string& svg, const std::string& baseFile, const std::string& sourceName,
                       double pixelsPerPoint);

} // namespace SvgPageRender
