#pragma once

#include <QFont>
#include <QString>

// How a one-line value is drawn in the width it has.
struct FittedText {
    QFont font;   // the given font, or a smaller size of it
    QString text; // the whole value, or its start followed by "…"
};

// The smallest share of its size that a value's font shrinks to before the value is cut.
inline constexpr double FitFontFloor = 0.7;

// The largest size of `font`, from its own down to `floor` of it, at which `text` fits in `width`
// pixels. When not even that fits, the text at the floor size is cut after the last whole grapheme
// cluster (a Thai consonant keeps its vowels and tone marks) that leaves room for "…". Pixel-sized
// fonts step by a pixel, point-sized ones by half a point.
FittedText FitText(const QString& text, const QFont& font, qreal width, double floor = FitFontFloor);
