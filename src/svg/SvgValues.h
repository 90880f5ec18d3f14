#pragma once

// The value grammars of an SVG page: numbers, lengths, colours, transforms and path data. Each parser takes the
// attribute's text and says whether it understood it; the drawing skips what it did not.

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QStringView>
#include <QTransform>

#include <optional>
#include <vector>

namespace svg {

// Inches are 72 user units, as librsvg measures them for our pages (it is set to 72 dpi): a template sized in
// millimetres comes out the same on Linux and Windows.
inline constexpr double UnitsPerInch = 72.0;

enum class LengthUnit { None, Px, Pt, Pc, In, Cm, Mm, Em, Ex, Percent };

struct Length {
    double value = 0;
    LengthUnit unit = LengthUnit::None;

    bool IsAbsolute() const { return unit != LengthUnit::Percent && unit != LengthUnit::Em && unit != LengthUnit::Ex; }
    // In user units: `percentBase` is what 100 % is, `fontSize` what 1em is.
    double ToUser(double percentBase, double fontSize) const;
};

// Reads a number at `pos`, moving past it: "1.5.5" is 1.5 then .5, "-1-2" is -1 then -2, "1e-3" one number.
bool ReadNumber(QStringView text, qsizetype& pos, double& number);
// Skips white space and at most one comma.
void SkipSeparators(QStringView text, qsizetype& pos);
// A whole list of numbers separated by white space or commas; nullopt when something else is in it.
std::optional<std::vector<double>> ParseNumberList(QStringView text);

std::optional<double> ParseNumber(QStringView text);
std::optional<Length> ParseLength(QStringView text);
std::optional<std::vector<Length>> ParseLengthList(QStringView text);

// #rgb, #rrggbb, rgb(r, g, b) with numbers or percentages, rgba(), and the named colours.
std::optional<QColor> ParseColor(QStringView text);

// matrix, translate, scale, rotate (with a centre), skewX and skewY, in a list applied from right to left.
std::optional<QTransform> ParseTransform(QStringView text);

// The path data grammar. What is read before the first error is kept, as a viewer must draw a path up to its
// first mistake; `complete` tells whether the whole text was read.
QPainterPath ParsePathData(QStringView text, bool* complete = nullptr);

// A points list of polyline and polygon: pairs of numbers; an odd last number is dropped.
std::vector<QPointF> ParsePoints(QStringView text);

struct ViewBox {
    double x = 0, y = 0, width = 0, height = 0;
};
std::optional<ViewBox> ParseViewBox(QStringView text);

// preserveAspectRatio: the alignment (none or one of the nine) and meet or slice.
struct AspectRatio {
    bool none = false;
    int alignX = 1; // 0 min, 1 mid, 2 max
    int alignY = 1;
    bool slice = false;
};
AspectRatio ParseAspectRatio(QStringView text);
// The transform that fits `box` into `viewport` as `ratio` says.
QTransform ViewBoxTransform(const ViewBox& box, const QRectF& viewport, const AspectRatio& ratio);

} // namespace svg
