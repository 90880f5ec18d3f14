#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TPageSize {
    double WidthPt = 0;
    double HeightPt = 0;
};

// A rendered page in cairo's ARGB32 (premultiplied, native byte order: QImage's Format_ARGB32_Premultiplied).
struct TPageImage {
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    std::vector<std::uint8_t> Pixels;
};

// An A4 page in points, for a template that gives no size of its own.
inline constexpr TPageSize A4PageSize{595.2756, 841.8898};

// All three take the filled SVG, the file relative links resolve against ("" for none) and a name for
// messages, and throw ReportError when librsvg cannot load the page.

// The page's own width and height in points, A4 when it gives none in absolute units.
TPageSize SvgPageSize(const std::string& svg, const std::string& baseFile, const std::string& sourceName);

// One PDF page of that size, with real text and embedded fonts.
std::string RenderSvgToPdf(const std::string& svg, const std::string& baseFile, const std::string& sourceName);

// The page on white, `pixelsPerPoint` pixels for each point (96 dpi is 4/3).
TPageImage RenderSvgToImage(const std::string& svg, const std::string& baseFile, const std::string& sourceName,
                            double pixelsPerPoint);
