#pragma once

// An SVG picture drawn with QPainter alone (Qt Gui): the page template and the windows' icons where Qt's own
// SVG support is not built, as on Windows. It draws what our page, our icons and a page edited in Inkscape use:
// shapes and paths, text runs with tspans (shaped by Qt, so Thai marks sit on their letters), embedded and
// linked pictures, gradients, transforms, the <style> sheet and <use>. Filters, masks, markers, patterns and
// text on a path are not drawn; as in librsvg, which draws the page on Linux, word-spacing is not read and of a
// list of text positions only the first value counts.

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QPainter;

namespace svg {
class Document;
}

class SvgPicture {
public:
    // `baseFile` is the file that relative links of <image> resolve against ("" for none).
    explicit SvgPicture(const QByteArray& svg, const QString& baseFile = {});
    ~SvgPicture();
    SvgPicture(SvgPicture&&) noexcept;
    SvgPicture& operator=(SvgPicture&&) noexcept;

    // False when the text is not a well-formed SVG file; Error() then says why.
    bool IsValid() const { return m_document != nullptr; }
    const QString& Error() const { return m_error; }

    // The root's width and height in points (72 a inch; px and plain numbers count as points, as librsvg
    // reads our pages at 72 dpi). Nothing when either is missing or a percentage.
    std::optional<QSizeF> SizeInPoints() const;
    // The size to fit into `viewport` when it has none: the viewBox's, else 100 by 100.
    QSizeF DefaultSize() const;

    // Draws the whole picture fitted into `viewport` (in the painter's coordinates): the viewBox is mapped onto it
    // as the root's preserveAspectRatio says, or the root's own width and height when there is no viewBox.
    void Render(QPainter& painter, const QRectF& viewport) const;

private:
    std::unique_ptr<svg::Document> m_document;
    QString m_error;
    QString m_baseFile;
};
