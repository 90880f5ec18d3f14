#pragma once

// The page drawn by SvgPicture with Qt alone: what ReportRender.h promises, for a build without librsvg and
// cairo (Windows). The same arguments, results and ReportError messages as there. Needs a QGuiApplication for
// the fonts.

#include "ReportRender.h"

#include <string>

class QPagedPaintDevice;

namespace SvgPageRender {

TPageSize PageSize(const std::string& svg, const std::string& baseFile, const std::string& sourceName);

// One PDF page through QPdfWriter: the text stays text, its fonts embedded.
std::string RenderPdf(const std::string& svg, const std::string& baseFile, const std::string& sourceName);

// The page on a paged device (a printer) that is set up but not begun: its page becomes the template's size
// with no margins, and the page is drawn in points at the device's own resolution. Throws ReportError naming
// `deviceName` when the device cannot begin or end the page.
void DrawPage(const std::string& svg, const std::string& baseFile, const std::string& sourceName,
              QPagedPaintDevice& device, const std::string& deviceName);

TPageImage RenderImage(const std::string& svg, const std::string& baseFile, const std::string& sourceName,
                       double pixelsPerPoint);

} // namespace SvgPageRender
