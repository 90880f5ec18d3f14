#pragma once

// Inside SvgPicture: the computed style of an element and the drawing of the element tree.

#include "SvgDocument.h"
#include "SvgValues.h"

#include <QBrush>
#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <functional>
#include <vector>

class QPainter;

namespace svg {

struct Paint {
    enum class Kind { None, Color, CurrentColor, Url };
    Kind kind = Kind::None;
    QColor color;
    QString url; // the id that url(#id) names
    // What url() falls back to when the id names nothing that can paint.
    Kind fallbackKind = Kind::None;
    QColor fallbackColor;
};

std::optional<Paint> ParsePaint(QStringView text);

enum class Anchor { Start, Middle, End };

struct Style {
    // Inherited.
    Paint fill{Paint::Kind::Color, QColor(Qt::black), {}, Paint::Kind::None, {}};
    Paint stroke;
    double fillOpacity = 1;
    double strokeOpacity = 1;
    Qt::FillRule fillRule = Qt::WindingFill;
    Qt::FillRule clipRule = Qt::WindingFill;
    double strokeWidth = 1;
    std::vector<double> dashes;
    double dashOffset = 0;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::SvgMiterJoin;
    double miterLimit = 4;
    QColor color = Qt::black;
    // librsvg's default family and size, so that a page that names none looks alike on both.
    QStringList fontFamilies{QStringLiteral("Times New Roman")};
    double fontSize = 12;
    int fontWeight = 400;
    bool italic = false;
    double letterSpacing = 0;
    Anchor anchor = Anchor::Start;
    bool visible = true;
    bool preserveSpace = false;

    // Not inherited.
    double opacity = 1;
    bool displayed = true;
    QColor stopColor = Qt::black;
    double stopOpacity = 1;
    QString clipPath; // the id
    bool overflowVisible = false;
};

// `viewport` is the size that percentages refer to.
Style ComputeStyle(const Element& element, const Style& parent, const QSizeF& viewport);

class Renderer {
public:
    Renderer(QPainter& painter, const Document& document, const QString& baseFile);

    // The root svg element fitted into `viewport`.
    void RenderRoot(const QRectF& viewport);

private:
    void RenderElement(const Element& element, const Style& parentStyle);
    void RenderChildren(const Element& element, const Style& style);
    void RenderContent(const Element& element, const Style& style);
    void RenderViewport(const Element& element, const Style& style, const QRectF& rect, bool isRoot);
    void RenderUse(const Element& element, const Style& style);
    void RenderImage(const Element& element, const Style& style);
    void RenderText(const Element& element, const Style& style);

    // Draws `draw` at `opacity`: through a layer on a pixel device, so that overlapping parts do not show
    // through each other; on a vector device (PDF) by the painter's opacity, which keeps text as text.
    void WithOpacity(double opacity, const std::function<void()>& draw);
    bool ApplyClipPath(const Style& style, const QRectF& bounds);

    void DrawShape(const QPainterPath& path, const Style& style);
    // The brush of a paint for a shape of bounds `bounds` (in user units), or Qt::NoBrush.
    QBrush MakeBrush(const Paint& paint, double opacity, const Style& style, const QRectF& bounds) const;
    QBrush GradientBrush(const Element& gradient, double opacity, const Style& style, const QRectF& bounds) const;
    QPen MakePen(const Style& style, const QRectF& bounds) const;

    double X(const Element& element, const QString& name, double fallback = 0) const;
    double Y(const Element& element, const QString& name, double fallback = 0) const;
    double Diagonal(const Element& element, const QString& name, double fallback = 0) const;
    double LengthAttribute(const Element& element, const QString& name, double percentBase, double fallback) const;

    QPainter* m_painter;
    const Document& m_document;
    QString m_baseFile;
    std::vector<QSizeF> m_viewports;     // for percentages: the innermost last
    std::vector<const Element*> m_using; // the <use> elements being drawn, against reference loops
    double m_fontSize = 12;              // of the element being drawn, for em units in its attributes
};

} // namespace svg
