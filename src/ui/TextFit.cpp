#include "TextFit.h"

#include <QFontMetricsF>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

qreal Advance(const QFont& font, QStringView text) {
    return QFontMetricsF(font).horizontalAdvance(text.toString());
}

// Shrinks `font` in place, one step at a time down to the floor, until `text` fits; false when
// even the floor size does not (the font is then at the floor size).
bool ShrinkToFit(QFont& font, const QString& text, qreal width, double floor) {
    if (font.pixelSize() > 0) {
        const int smallest = std::max(1, static_cast<int>(std::lround(font.pixelSize() * floor)));
        for (int size = font.pixelSize() - 1; size >= smallest; --size) {
            font.setPixelSize(size);
            if (Advance(font, text) <= width)
                return true;
        }
        return false;
    }
    const qreal smallest = font.pointSizeF() * floor;
    for (qreal size = font.pointSizeF() - 0.5; size > smallest; size -= 0.5) {
        font.setPointSizeF(size);
        if (Advance(font, text) <= width)
            return true;
    }
    font.setPointSizeF(smallest);
    return Advance(font, text) <= width;
}

} // namespace

FittedText FitText(const QString& text, const QFont& font, qreal width, double floor) {
    if (text.isEmpty() || Advance(font, text) <= width)
        return {font, text};
    QFont smaller = font;
    if (ShrinkToFit(smaller, text, width, floor))
        return {smaller, text};

    const QString ellipsis(QChar(0x2026));
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    for (qsizetype end = clusters.toNextBoundary(); end > 0; end = clusters.toNextBoundary()) {
        qsizetype shown = end;
        while (shown > 0 && text.at(shown - 1).isSpace())
            --shown; // no blank before the "…"
        if (Advance(smaller, QStringView(text).left(shown).toString() + ellipsis) > width)
            break;
        kept = shown;
    }
    return {smaller, text.left(kept) + ellipsis};
}
