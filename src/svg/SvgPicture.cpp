#include "SvgPicture.h"

#include "SvgDocument.h"
#include "SvgRender.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QRadialGradient>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace svg {

namespace {

// Nested <use> and <svg> deeper than this are a loop or an attack, not a picture.
constexpr std::size_t MaxUseDepth = 32;
// Pictures larger than this are refused rather than decoded into memory.
constexpr qint64 MaxPictureBytes = 64 * 1024 * 1024;

double NormalizedDiagonal(const QSizeF& size) {
    return std::sqrt((size.width() * size.width() + size.height() * size.height()) / 2.0);
}

std::optional<double> ParseOpacity(QStringView text) {
    const auto length = ParseLength(text);
    if (!length || (length->unit != LengthUnit::None && length->unit != LengthUnit::Percent))
        return std::nullopt;
    const double value = length->unit == LengthUnit::Percent ? length->value / 100.0 : length->value;
    return std::clamp(value, 0.0, 1.0);
}

QStringList ParseFamilies(const QString& text) {
    QStringList families;
    for (QString family : text.split(u',')) {
        family = family.trimmed();
        if (family.size() >= 2 && (family.startsWith(u'\'') || family.startsWith(u'"')) && family.back() == family[0])
            family = family.mid(1, family.size() - 2);
        if (!family.isEmpty())
            families << family;
    }
    return families;
}

std::optional<double> ParseFontSize(const QString& text, double parentSize) {
    static const QHash<QString, double> keywords{{QStringLiteral("xx-small"), 12.0 / 1.2 / 1.2 / 1.2},
                                                 {QStringLiteral("x-small"), 12.0 / 1.2 / 1.2},
                                                 {QStringLiteral("small"), 12.0 / 1.2},
                                                 {QStringLiteral("medium"), 12.0},
                                                 {QStringLiteral("large"), 12.0 * 1.2},
                                                 {QStringLiteral("x-large"), 12.0 * 1.2 * 1.2},
                                                 {QStringLiteral("xx-large"), 12.0 * 1.2 * 1.2 * 1.2}};
    if (const auto it = keywords.constFind(text); it != keywords.cend())
        return it.value();
    if (text == u"larger")
        return parentSize * 1.2;
    if (text == u"smaller")
        return parentSize / 1.2;
    const auto length = ParseLength(text);
    if (!length || length->value < 0)
        return std::nullopt;
    return length->ToUser(parentSize, parentSize);
}

std::optional<int> ParseFontWeight(const QString& text, int parent) {
    if (text == u"normal")
        return 400;
    if (text == u"bold")
        return 700;
    if (text == u"bolder")
        return parent < 350 ? 400 : parent < 550 ? 700 : 900;
    if (text == u"lighter")
        return parent < 550 ? 100 : parent < 750 ? 400 : 700;
    bool ok = false;
    const int weight = text.toInt(&ok);
    if (ok && weight >= 1 && weight <= 1000)
        return weight;
    return std::nullopt;
}

QString UrlId(QStringView text) {
    text = text.trimmed();
    if (!text.startsWith(u"url(") || !text.endsWith(u')'))
        return {};
    QStringView inner = text.mid(4, text.size() - 5).trimmed();
    if (inner.size() >= 2 && (inner.front() == u'"' || inner.front() == u'\'') && inner.back() == inner.front())
        inner = inner.mid(1, inner.size() - 2);
    const qsizetype hash = inner.indexOf(u'#');
    return hash < 0 ? QString() : inner.mid(hash + 1).toString();
}

// A rounded rectangle drawn as SVG draws it: from the end of the top left corner, clockwise, so that its dashes
// fall where they do in any other viewer (Qt's own starts elsewhere).
QPainterPath RoundedRect(const QRectF& r, double rx, double ry) {
    constexpr double Kappa = 0.5522847498; // a quarter circle as one cubic
    const double kx = rx * Kappa;
    const double ky = ry * Kappa;
    QPainterPath path;
    path.moveTo(r.left() + rx, r.top());
    path.lineTo(r.right() - rx, r.top());
    path.cubicTo(r.right() - rx + kx, r.top(), r.right(), r.top() + ry - ky, r.right(), r.top() + ry);
    path.lineTo(r.right(), r.bottom() - ry);
    path.cubicTo(r.right(), r.bottom() - ry + ky, r.right() - rx + kx, r.bottom(), r.right() - rx, r.bottom());
    path.lineTo(r.left() + rx, r.bottom());
    path.cubicTo(r.left() + rx - kx, r.bottom(), r.left(), r.bottom() - ry + ky, r.left(), r.bottom() - ry);
    path.lineTo(r.left(), r.top() + ry);
    path.cubicTo(r.left(), r.top() + ry - ky, r.left() + rx - kx, r.top(), r.left() + rx, r.top());
    path.closeSubpath();
    return path;
}

// "none", currentColor or a colour: what a paint may be besides a link, and what a link may fall back to.
std::optional<Paint> ParsePlainPaint(QStringView text) {
    Paint paint;
    if (text == u"none")
        return paint;
    if (text.compare(u"currentColor", Qt::CaseInsensitive) == 0) {
        paint.kind = Paint::Kind::CurrentColor;
        return paint;
    }
    const auto color = ParseColor(text);
    if (!color)
        return std::nullopt;
    paint.kind = Paint::Kind::Color;
    paint.color = *color;
    return paint;
}

} // namespace

std::optional<Paint> ParsePaint(QStringView text) {
    text = text.trimmed();
    if (!text.startsWith(u"url("))
        return ParsePlainPaint(text);
    // A link without its closing parenthesis is no paint at all (the property is then ignored).
    const qsizetype close = text.indexOf(u')');
    if (close < 0)
        return std::nullopt;
    Paint paint;
    paint.kind = Paint::Kind::Url;
    paint.url = UrlId(text.left(close + 1));
    const QStringView fallback = text.mid(close + 1).trimmed();
    if (!fallback.isEmpty()) {
        if (const auto other = ParsePlainPaint(fallback)) {
            paint.fallbackKind = other->kind;
            paint.fallbackColor = other->color;
        }
    }
    return paint;
}

Style ComputeStyle(const Element& element, const Style& parent, const QSizeF& viewport) {
    Style s = parent;
    s.opacity = 1;
    s.displayed = true;
    s.stopColor = Qt::black;
    s.stopOpacity = 1;
    s.clipPath.clear();
    s.overflowVisible = false;
    if (element.HasAttribute(QStringLiteral("xml:space")))
        s.preserveSpace = element.Attribute(QStringLiteral("xml:space")) == u"preserve";

    const QHash<QString, QString>& p = element.properties;
    const auto get = [&p](const char* name) -> std::optional<QString> {
        const auto it = p.constFind(QLatin1String(name));
        if (it == p.cend())
            return std::nullopt;
        return it.value().trimmed();
    };
    // Inherited properties keep the parent's value on "inherit" by not being set; the others copy it.
    const auto value = [&get](const char* name) -> std::optional<QString> {
        auto v = get(name);
        if (v && *v == u"inherit")
            return std::nullopt;
        return v;
    };
    const auto inherits = [&get](const char* name) {
        const auto v = get(name);
        return v && *v == u"inherit";
    };

    if (const auto v = value("font-size"))
        if (const auto size = ParseFontSize(*v, parent.fontSize))
            s.fontSize = *size;
    const double diagonal = NormalizedDiagonal(viewport);
    const auto length = [&](const QString& text, double percentBase) -> std::optional<double> {
        const auto l = ParseLength(text);
        if (!l)
            return std::nullopt;
        return l->ToUser(percentBase, s.fontSize);
    };

    if (const auto v = value("color"))
        if (const auto c = ParseColor(*v))
            s.color = *c;
    if (const auto v = value("fill"))
        if (const auto paint = ParsePaint(*v))
            s.fill = *paint;
    if (const auto v = value("stroke"))
        if (const auto paint = ParsePaint(*v))
            s.stroke = *paint;
    if (const auto v = value("fill-opacity"))
        if (const auto o = ParseOpacity(*v))
            s.fillOpacity = *o;
    if (const auto v = value("stroke-opacity"))
        if (const auto o = ParseOpacity(*v))
            s.strokeOpacity = *o;
    if (const auto v = value("fill-rule"))
        s.fillRule = *v == u"evenodd" ? Qt::OddEvenFill : Qt::WindingFill;
    if (const auto v = value("clip-rule"))
        s.clipRule = *v == u"evenodd" ? Qt::OddEvenFill : Qt::WindingFill;
    if (const auto v = value("stroke-width"))
        if (const auto w = length(*v, diagonal); w && *w >= 0)
            s.strokeWidth = *w;
    if (const auto v = value("stroke-dasharray")) {
        if (*v == u"none") {
            s.dashes.clear();
        } else if (const auto list = ParseLengthList(*v)) {
            std::vector<double> dashes;
            bool valid = true;
            for (const Length& l : *list) {
                dashes.push_back(l.ToUser(diagonal, s.fontSize));
                valid = valid && dashes.back() >= 0;
            }
            if (valid)
                s.dashes = std::move(dashes);
        }
    }
    if (const auto v = value("stroke-dashoffset"))
        if (const auto o = length(*v, diagonal))
            s.dashOffset = *o;
    if (const auto v = value("stroke-linecap")) {
        if (*v == u"round")
            s.cap = Qt::RoundCap;
        else if (*v == u"square")
            s.cap = Qt::SquareCap;
        else if (*v == u"butt")
            s.cap = Qt::FlatCap;
    }
    if (const auto v = value("stroke-linejoin")) {
        if (*v == u"round")
            s.join = Qt::RoundJoin;
        else if (*v == u"bevel")
            s.join = Qt::BevelJoin;
        else if (v->startsWith(u"miter") || *v == u"arcs")
            s.join = Qt::SvgMiterJoin; // bevelled past the limit; Qt's MiterJoin would clip the miter instead
    }
    if (const auto v = value("stroke-miterlimit"))
        if (const auto m = ParseNumber(*v); m && *m >= 1)
            s.miterLimit = *m;
    if (const auto v = value("font-family")) {
        const QStringList families = ParseFamilies(*v);
        if (!families.isEmpty())
            s.fontFamilies = families;
    }
    if (const auto v = value("font-weight"))
        if (const auto w = ParseFontWeight(*v, parent.fontWeight))
            s.fontWeight = *w;
    if (const auto v = value("font-style"))
        s.italic = *v == u"italic" || *v == u"oblique";
    if (const auto v = value("letter-spacing"))
        s.letterSpacing = *v == u"normal" ? 0 : length(*v, s.fontSize).value_or(s.letterSpacing);
    if (const auto v = value("text-anchor")) {
        if (*v == u"middle")
            s.anchor = Anchor::Middle;
        else if (*v == u"end")
            s.anchor = Anchor::End;
        else if (*v == u"start")
            s.anchor = Anchor::Start;
    }
    if (const auto v = value("visibility"))
        s.visible = *v == u"visible";

    if (inherits("opacity"))
        s.opacity = parent.opacity;
    else if (const auto v = get("opacity"))
        s.opacity = ParseOpacity(*v).value_or(1);
    if (inherits("display"))
        s.displayed = parent.displayed;
    else if (const auto v = get("display"))
        s.displayed = *v != u"none";
    if (inherits("stop-color")) {
        s.stopColor = parent.stopColor;
    } else if (const auto v = get("stop-color")) {
        if (v->compare(u"currentColor", Qt::CaseInsensitive) == 0)
            s.stopColor = s.color;
        else if (const auto c = ParseColor(*v))
            s.stopColor = *c;
    }
    if (inherits("stop-opacity"))
        s.stopOpacity = parent.stopOpacity;
    else if (const auto v = get("stop-opacity"))
        s.stopOpacity = ParseOpacity(*v).value_or(1);
    if (const auto v = get("clip-path"))
        s.clipPath = UrlId(*v);
    if (const auto v = get("overflow"))
        s.overflowVisible = *v == u"visible" || *v == u"auto";
    return s;
}

Renderer::Renderer(QPainter& painter, const Document& document, const QString& baseFile)
    : m_painter(&painter), m_document(document), m_baseFile(baseFile) {}

double Renderer::LengthAttribute(const Element& element, const QString& name, double percentBase,
                                 double fallback) const {
    const auto it = element.attributes.constFind(name);
    if (it == element.attributes.cend())
        return fallback;
    const auto length = ParseLength(it.value());
    return length ? length->ToUser(percentBase, m_fontSize) : fallback;
}

double Renderer::X(const Element& element, const QString& name, double fallback) const {
    return LengthAttribute(element, name, m_viewports.back().width(), fallback);
}

double Renderer::Y(const Element& element, const QString& name, double fallback) const {
    return LengthAttribute(element, name, m_viewports.back().height(), fallback);
}

double Renderer::Diagonal(const Element& element, const QString& name, double fallback) const {
    return LengthAttribute(element, name, NormalizedDiagonal(m_viewports.back()), fallback);
}

void Renderer::RenderRoot(const QRectF& viewport) {
    const Element* root = m_document.Root();
    m_viewports.push_back(viewport.size());
    const Style style = ComputeStyle(*root, Style{}, viewport.size());
    if (!style.displayed)
        return;
    m_painter->save();
    WithOpacity(style.opacity, [&] { RenderViewport(*root, style, viewport, true); });
    m_painter->restore();
}

// An svg element (the root, a nested one or a symbol) draws its children in a viewport of its own.
void Renderer::RenderViewport(const Element& element, const Style& style, const QRectF& rect, bool isRoot) {
    const auto box = ParseViewBox(element.Attribute(QStringLiteral("viewBox")));
    QSizeF unitsSize = rect.size();
    QTransform transform = QTransform::fromTranslate(rect.x(), rect.y());
    if (box) {
        transform =
            ViewBoxTransform(*box, rect, ParseAspectRatio(element.Attribute(QStringLiteral("preserveAspectRatio"))));
        unitsSize = QSizeF(box->width, box->height);
    } else if (isRoot) {
        // Without a viewBox, the root's own width and height are what the viewport shows.
        const double width = LengthAttribute(element, QStringLiteral("width"), rect.width(), rect.width());
        const double height = LengthAttribute(element, QStringLiteral("height"), rect.height(), rect.height());
        if (width > 0 && height > 0) {
            transform = ViewBoxTransform(ViewBox{0, 0, width, height}, rect,
                                         ParseAspectRatio(element.Attribute(QStringLiteral("preserveAspectRatio"))));
            unitsSize = QSizeF(width, height);
        }
    }
    m_painter->save();
    if (!style.overflowVisible)
        m_painter->setClipRect(rect, Qt::IntersectClip);
    m_painter->setTransform(transform, true);
    m_viewports.push_back(unitsSize);
    RenderChildren(element, style);
    m_viewports.pop_back();
    m_painter->restore();
}

void Renderer::RenderChildren(const Element& element, const Style& style) {
    if (element.name == u"switch") {
        // The first child that can be drawn; conditions on language and features are not ours to test.
        for (const Child& child : element.children)
            if (child.element && !child.element->HasAttribute(QStringLiteral("requiredExtensions"))) {
                RenderElement(*child.element, style);
                return;
            }
        return;
    }
    for (const Child& child : element.children)
        if (child.element)
            RenderElement(*child.element, style);
}

void Renderer::RenderElement(const Element& element, const Style& parentStyle) {
    static const QSet<QString> drawn{QStringLiteral("g"),        QStringLiteral("a"),       QStringLiteral("svg"),
                                     QStringLiteral("switch"),   QStringLiteral("use"),     QStringLiteral("rect"),
                                     QStringLiteral("circle"),   QStringLiteral("ellipse"), QStringLiteral("line"),
                                     QStringLiteral("polyline"), QStringLiteral("polygon"), QStringLiteral("path"),
                                     QStringLiteral("text"),     QStringLiteral("image")};
    if (!drawn.contains(element.name))
        return; // defs, symbol, gradients, clip paths, style, title, desc, metadata and what we do not draw
    const Style style = ComputeStyle(element, parentStyle, m_viewports.back());
    if (!style.displayed)
        return;
    const double savedFontSize = m_fontSize;
    m_fontSize = style.fontSize;

    m_painter->save();
    if (element.HasAttribute(QStringLiteral("transform"))) {
        const auto transform = ParseTransform(element.Attribute(QStringLiteral("transform")));
        if (transform)
            m_painter->setTransform(*transform, true);
    }
    WithOpacity(style.opacity, [&] { RenderContent(element, style); });
    m_painter->restore();
    m_fontSize = savedFontSize;
}

void Renderer::RenderContent(const Element& element, const Style& style) {
    const QString& name = element.name;
    if (name == u"g" || name == u"a" || name == u"switch") {
        if (!ApplyClipPath(style, QRectF()))
            return;
        RenderChildren(element, style);
        return;
    }
    if (name == u"svg") {
        const QRectF rect(X(element, QStringLiteral("x")), Y(element, QStringLiteral("y")),
                          X(element, QStringLiteral("width"), m_viewports.back().width()),
                          Y(element, QStringLiteral("height"), m_viewports.back().height()));
        if (rect.width() > 0 && rect.height() > 0 && m_using.size() < MaxUseDepth) {
            m_using.push_back(&element);
            RenderViewport(element, style, rect, false);
            m_using.pop_back();
        }
        return;
    }
    if (name == u"use") {
        RenderUse(element, style);
        return;
    }
    if (name == u"image") {
        RenderImage(element, style);
        return;
    }
    if (name == u"text") {
        RenderText(element, style);
        return;
    }

    QPainterPath path;
    if (name == u"rect") {
        const double w = X(element, QStringLiteral("width"));
        const double h = Y(element, QStringLiteral("height"));
        if (!(w > 0 && h > 0))
            return;
        const QRectF rect(X(element, QStringLiteral("x")), Y(element, QStringLiteral("y")), w, h);
        double rx = X(element, QStringLiteral("rx"), -1);
        double ry = Y(element, QStringLiteral("ry"), -1);
        if (rx < 0 && ry >= 0)
            rx = ry;
        if (ry < 0 && rx >= 0)
            ry = rx;
        rx = std::clamp(rx, 0.0, w / 2);
        ry = std::clamp(ry, 0.0, h / 2);
        if (rx > 0 && ry > 0)
            path = RoundedRect(rect, rx, ry);
        else
            path.addRect(rect);
    } else if (name == u"circle") {
        const double r = Diagonal(element, QStringLiteral("r"));
        if (!(r > 0))
            return;
        path.addEllipse(QPointF(X(element, QStringLiteral("cx")), Y(element, QStringLiteral("cy"))), r, r);
    } else if (name == u"ellipse") {
        double rx = X(element, QStringLiteral("rx"), -1);
        double ry = Y(element, QStringLiteral("ry"), -1);
        if (rx < 0)
            rx = ry;
        if (ry < 0)
            ry = rx;
        if (!(rx > 0 && ry > 0))
            return;
        path.addEllipse(QPointF(X(element, QStringLiteral("cx")), Y(element, QStringLiteral("cy"))), rx, ry);
    } else if (name == u"line") {
        path.moveTo(X(element, QStringLiteral("x1")), Y(element, QStringLiteral("y1")));
        path.lineTo(X(element, QStringLiteral("x2")), Y(element, QStringLiteral("y2")));
    } else if (name == u"polyline" || name == u"polygon") {
        const std::vector<QPointF> points = ParsePoints(element.Attribute(QStringLiteral("points")));
        if (points.size() < 2)
            return;
        path.moveTo(points[0]);
        for (std::size_t i = 1; i < points.size(); ++i)
            path.lineTo(points[i]);
        if (name == u"polygon")
            path.closeSubpath();
    } else if (name == u"path") {
        path = ParsePathData(element.Attribute(QStringLiteral("d")));
    }
    if (path.isEmpty())
        return;
    if (!ApplyClipPath(style, path.boundingRect()))
        return;
    DrawShape(path, style);
}

void Renderer::RenderUse(const Element& element, const Style& style) {
    QString href = element.Href().trimmed();
    if (!href.startsWith(u'#') || m_using.size() >= MaxUseDepth)
        return;
    const Element* target = m_document.ById(href.mid(1));
    if (target == nullptr || std::find(m_using.begin(), m_using.end(), target) != m_using.end())
        return;
    // A use of one of its own ancestors would draw itself for ever.
    for (const Element* ancestor = element.parent; ancestor != nullptr; ancestor = ancestor->parent)
        if (ancestor == target)
            return;
    if (!ApplyClipPath(style, QRectF()))
        return;
    m_using.push_back(target);
    m_painter->save();
    m_painter->translate(X(element, QStringLiteral("x")), Y(element, QStringLiteral("y")));
    if (target->name == u"symbol" || target->name == u"svg") {
        const Style targetStyle = ComputeStyle(*target, style, m_viewports.back());
        if (targetStyle.displayed || target->name == u"symbol") {
            const double width =
                X(element, QStringLiteral("width"), X(*target, QStringLiteral("width"), m_viewports.back().width()));
            const double height =
                Y(element, QStringLiteral("height"), Y(*target, QStringLiteral("height"), m_viewports.back().height()));
            if (width > 0 && height > 0)
                WithOpacity(targetStyle.opacity,
                            [&] { RenderViewport(*target, targetStyle, QRectF(0, 0, width, height), false); });
        }
    } else {
        RenderElement(*target, style);
    }
    m_painter->restore();
    m_using.pop_back();
}

void Renderer::WithOpacity(double opacity, const std::function<void()>& draw) {
    if (opacity >= 1) {
        draw();
        return;
    }
    if (opacity <= 0)
        return;
    QPaintDevice* device = m_painter->device();
    const bool pixels = m_painter->paintEngine() != nullptr &&
                        m_painter->paintEngine()->type() == QPaintEngine::Raster && device != nullptr;
    if (!pixels) {
        m_painter->save();
        m_painter->setOpacity(m_painter->opacity() * opacity);
        draw();
        m_painter->restore();
        return;
    }
    const qreal ratio = device->devicePixelRatio();
    QImage layer(static_cast<int>(std::ceil(device->width() * ratio)),
                 static_cast<int>(std::ceil(device->height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        // The clip applies when the layer is drawn back.
        layerPainter.setRenderHints(m_painter->renderHints());
        layerPainter.setWorldTransform(m_painter->worldTransform());
        QPainter* saved = m_painter;
        m_painter = &layerPainter;
        draw();
        m_painter = saved;
    }
    m_painter->save();
    m_painter->resetTransform();
    m_painter->setOpacity(m_painter->opacity() * opacity);
    m_painter->drawImage(QPointF(0, 0), layer);
    m_painter->restore();
}

// Narrows the painter's clip to the element's clip-path. False when that leaves nothing to draw.
bool Renderer::ApplyClipPath(const Style& style, const QRectF& bounds) {
    if (style.clipPath.isEmpty())
        return true;
    const Element* clip = m_document.ById(style.clipPath);
    if (clip == nullptr || clip->name != u"clipPath")
        return true; // a reference to nothing clips nothing
    QTransform units;
    if (clip->Attribute(QStringLiteral("clipPathUnits")) == u"objectBoundingBox") {
        if (bounds.isEmpty())
            return true;
        units = QTransform(bounds.width(), 0, 0, bounds.height(), bounds.x(), bounds.y());
    }
    if (const auto t = ParseTransform(clip->Attribute(QStringLiteral("transform"))))
        units = *t * units;
    QPainterPath area;
    area.setFillRule(Qt::WindingFill);
    const Style clipStyle = ComputeStyle(*clip, style, m_viewports.back());
    for (const Child& child : clip->children) {
        if (!child.element)
            continue;
        const Element& shape = *child.element;
        const Style shapeStyle = ComputeStyle(shape, clipStyle, m_viewports.back());
        if (!shapeStyle.displayed)
            continue;
        QPainterPath path;
        const QString& name = shape.name;
        if (name == u"rect") {
            path.addRect(X(shape, QStringLiteral("x")), Y(shape, QStringLiteral("y")),
                         X(shape, QStringLiteral("width")), Y(shape, QStringLiteral("height")));
        } else if (name == u"circle") {
            const double r = Diagonal(shape, QStringLiteral("r"));
            path.addEllipse(QPointF(X(shape, QStringLiteral("cx")), Y(shape, QStringLiteral("cy"))), r, r);
        } else if (name == u"ellipse") {
            path.addEllipse(QPointF(X(shape, QStringLiteral("cx")), Y(shape, QStringLiteral("cy"))),
                            X(shape, QStringLiteral("rx")), Y(shape, QStringLiteral("ry")));
        } else if (name == u"path") {
            path = ParsePathData(shape.Attribute(QStringLiteral("d")));
        } else if (name == u"polygon") {
            const std::vector<QPointF> points = ParsePoints(shape.Attribute(QStringLiteral("points")));
            if (points.size() >= 3)
                path.addPolygon(QPolygonF(QList<QPointF>(points.begin(), points.end())));
        } else {
            continue;
        }
        path.setFillRule(shapeStyle.clipRule);
        // Each shape alone with its own rule, then the union of them all.
        QPainterPath simple = path.simplified();
        if (const auto t = ParseTransform(shape.Attribute(QStringLiteral("transform"))))
            simple = t->map(simple);
        area = area.united(simple);
    }
    m_painter->setClipPath(units.map(area), Qt::IntersectClip);
    return !area.isEmpty();
}

QBrush Renderer::GradientBrush(const Element& gradient, double opacity, const Style& style,
                               const QRectF& bounds) const {
    // The attributes and stops may come from the gradients that this one links to.
    std::vector<const Element*> chain{&gradient};
    while (chain.size() < 16) {
        const QString href = chain.back()->Href();
        const Element* next = href.startsWith(u'#') ? m_document.ById(href.mid(1)) : nullptr;
        if (next == nullptr || std::find(chain.begin(), chain.end(), next) != chain.end() ||
            (next->name != u"linearGradient" && next->name != u"radialGradient"))
            break;
        chain.push_back(next);
    }
    const auto attribute = [&chain](const QString& name) -> std::optional<QString> {
        for (const Element* e : chain)
            if (e->HasAttribute(name))
                return e->Attribute(name);
        return std::nullopt;
    };
    const Element* stopsOwner = nullptr;
    for (const Element* e : chain) {
        for (const Child& child : e->children)
            if (child.element && child.element->name == u"stop") {
                stopsOwner = e;
                break;
            }
        if (stopsOwner != nullptr)
            break;
    }
    if (stopsOwner == nullptr)
        return Qt::NoBrush;

    QGradientStops stops;
    const Style gradientStyle = ComputeStyle(*stopsOwner, style, m_viewports.back());
    double lastOffset = 0;
    for (const Child& child : stopsOwner->children) {
        if (!child.element || child.element->name != u"stop")
            continue;
        const Element& stop = *child.element;
        const Style stopStyle = ComputeStyle(stop, gradientStyle, m_viewports.back());
        const auto offset = ParseLength(stop.Attribute(QStringLiteral("offset")));
        double at = offset ? (offset->unit == LengthUnit::Percent ? offset->value / 100.0 : offset->value) : 0;
        at = std::clamp(std::max(at, lastOffset), 0.0, 1.0);
        // Qt keeps one stop per offset: a hard edge needs the second a hair further on.
        if (!stops.isEmpty() && at <= stops.back().first)
            at = std::min(1.0, stops.back().first + 1e-9);
        lastOffset = at;
        QColor color = stopStyle.stopColor;
        color.setAlphaF(static_cast<float>(color.alphaF() * stopStyle.stopOpacity * opacity));
        stops.append({at, color});
    }
    if (stops.isEmpty())
        return Qt::NoBrush;
    if (stops.size() == 1)
        return QBrush(stops.front().second);

    const bool boundingBox = attribute(QStringLiteral("gradientUnits")).value_or(QString()) != u"userSpaceOnUse";
    if (boundingBox && (bounds.width() <= 0 || bounds.height() <= 0))
        return Qt::NoBrush;
    const QSizeF viewport = m_viewports.back();
    const auto coordinate = [&](const QString& name, const char* fallback, double base) {
        const auto length = ParseLength(attribute(name).value_or(QString::fromLatin1(fallback)));
        if (!length)
            return 0.0;
        if (boundingBox)
            return length->unit == LengthUnit::Percent ? length->value / 100.0 : length->value;
        return length->ToUser(base, m_fontSize);
    };
    const double diagonal = NormalizedDiagonal(viewport);

    QGradient qgradient;
    if (gradient.name == u"linearGradient") {
        qgradient = QLinearGradient(coordinate(QStringLiteral("x1"), "0%", viewport.width()),
                                    coordinate(QStringLiteral("y1"), "0%", viewport.height()),
                                    coordinate(QStringLiteral("x2"), "100%", viewport.width()),
                                    coordinate(QStringLiteral("y2"), "0%", viewport.height()));
    } else {
        const double cx = coordinate(QStringLiteral("cx"), "50%", viewport.width());
        const double cy = coordinate(QStringLiteral("cy"), "50%", viewport.height());
        const double r = coordinate(QStringLiteral("r"), "50%", diagonal);
        double fx = attribute(QStringLiteral("fx")) ? coordinate(QStringLiteral("fx"), "50%", viewport.width()) : cx;
        double fy = attribute(QStringLiteral("fy")) ? coordinate(QStringLiteral("fy"), "50%", viewport.height()) : cy;
        if (!(r > 0))
            return QBrush(stops.back().second);
        // A focus outside the circle is brought onto its edge.
        const double distance = std::hypot(fx - cx, fy - cy);
        if (distance > r * 0.999) {
            fx = cx + (fx - cx) * r * 0.999 / distance;
            fy = cy + (fy - cy) * r * 0.999 / distance;
        }
        qgradient = QRadialGradient(QPointF(cx, cy), r, QPointF(fx, fy));
    }
    qgradient.setStops(stops);
    const QString spread = attribute(QStringLiteral("spreadMethod")).value_or(QString());
    qgradient.setSpread(spread == u"reflect"  ? QGradient::ReflectSpread
                        : spread == u"repeat" ? QGradient::RepeatSpread
                                              : QGradient::PadSpread);
    QTransform transform;
    if (const auto t = ParseTransform(attribute(QStringLiteral("gradientTransform")).value_or(QString())))
        transform = *t;
    if (boundingBox)
        transform = transform * QTransform(bounds.width(), 0, 0, bounds.height(), bounds.x(), bounds.y());
    QBrush brush(qgradient);
    brush.setTransform(transform);
    return brush;
}

QBrush Renderer::MakeBrush(const Paint& paint, double opacity, const Style& style, const QRectF& bounds) const {
    const auto solid = [opacity](QColor color) {
        color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
        return QBrush(color);
    };
    switch (paint.kind) {
    case Paint::Kind::None:
        return Qt::NoBrush;
    case Paint::Kind::Color:
        return solid(paint.color);
    case Paint::Kind::CurrentColor:
        return solid(style.color);
    case Paint::Kind::Url: {
        const Element* target = m_document.ById(paint.url);
        if (target != nullptr && (target->name == u"linearGradient" || target->name == u"radialGradient"))
            return GradientBrush(*target, opacity, style, bounds);
        if (paint.fallbackKind == Paint::Kind::Color)
            return solid(paint.fallbackColor);
        if (paint.fallbackKind == Paint::Kind::CurrentColor)
            return solid(style.color);
        return Qt::NoBrush;
    }
    }
    return Qt::NoBrush;
}

QPen Renderer::MakePen(const Style& style, const QRectF& bounds) const {
    if (!(style.strokeWidth > 0))
        return Qt::NoPen;
    const QBrush brush = MakeBrush(style.stroke, style.strokeOpacity, style, bounds);
    if (brush.style() == Qt::NoBrush)
        return Qt::NoPen;
    QPen pen(brush, style.strokeWidth, Qt::SolidLine, style.cap, style.join);
    // With SvgMiterJoin Qt reads the limit as SVG does: the miter's length over the stroke width.
    pen.setMiterLimit(style.miterLimit);
    double total = 0;
    for (double dash : style.dashes)
        total += dash;
    if (total > 0) {
        QList<qreal> pattern;
        for (int round = 0; round < (style.dashes.size() % 2 == 1 ? 2 : 1); ++round)
            for (double dash : style.dashes)
                pattern << dash / style.strokeWidth; // Qt measures dashes in stroke widths
        pen.setDashPattern(pattern);
        pen.setDashOffset(style.dashOffset / style.strokeWidth);
    }
    return pen;
}

void Renderer::DrawShape(const QPainterPath& shape, const Style& style) {
    if (!style.visible)
        return;
    QPainterPath path = shape;
    path.setFillRule(style.fillRule);
    const QRectF bounds = path.boundingRect();
    const QBrush brush = MakeBrush(style.fill, style.fillOpacity, style, bounds);
    if (brush.style() != Qt::NoBrush)
        m_painter->fillPath(path, brush);
    const QPen pen = MakePen(style, bounds);
    if (pen.style() != Qt::NoPen)
        m_painter->strokePath(path, pen);
}

namespace {

// The bytes of a data: URI; false when it is not one that we can read.
bool DecodeDataUri(const QString& uri, QByteArray& bytes) {
    const qsizetype comma = uri.indexOf(u',');
    if (comma < 0)
        return false;
    const QString header = uri.left(comma);
    const QByteArray payload = uri.mid(comma + 1).toLatin1();
    if (header.endsWith(QStringLiteral(";base64"), Qt::CaseInsensitive)) {
        QByteArray compact;
        compact.reserve(payload.size());
        for (char c : payload)
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                compact += c;
        const auto decoded = QByteArray::fromBase64Encoding(compact);
        if (!decoded)
            return false;
        bytes = *decoded;
    } else {
        bytes = QByteArray::fromPercentEncoding(payload);
    }
    return true;
}

} // namespace

void Renderer::RenderImage(const Element& element, const Style& style) {
    if (!style.visible)
        return;
    const QString href = element.Href().trimmed();
    if (href.isEmpty())
        return;
    QByteArray bytes;
    if (href.startsWith(QStringLiteral("data:"), Qt::CaseInsensitive)) {
        if (!DecodeDataUri(href.mid(5), bytes))
            return;
    } else {
        // As librsvg allows: a file in the template's folder or below it, never the network, nothing without a
        // template file to start from.
        if (m_baseFile.isEmpty())
            return;
        const QFileInfo base(m_baseFile);
        const QUrl link = href.size() > 2 && href[1] == u':' && href[0].isLetter()
                              ? QUrl::fromLocalFile(href) // a Windows drive, not a scheme
                              : QUrl(href);
        const QUrl resolved = QUrl::fromLocalFile(base.absoluteFilePath()).resolved(link);
        if (!resolved.isLocalFile())
            return;
        const QString path = QFileInfo(resolved.toLocalFile()).canonicalFilePath();
        const QString folder = base.absoluteDir().canonicalPath();
        if (path.isEmpty() || folder.isEmpty() || !path.startsWith(folder + u'/'))
            return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > MaxPictureBytes)
            return;
        bytes = file.readAll();
    }
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull())
        return;

    const double width = X(element, QStringLiteral("width"), image.width());
    const double height = Y(element, QStringLiteral("height"), image.height());
    if (!(width > 0 && height > 0))
        return;
    const QRectF rect(X(element, QStringLiteral("x")), Y(element, QStringLiteral("y")), width, height);
    const AspectRatio ratio = ParseAspectRatio(element.Attribute(QStringLiteral("preserveAspectRatio")));
    const QTransform fit = ViewBoxTransform(ViewBox{0, 0, double(image.width()), double(image.height())}, rect, ratio);
    if (!ApplyClipPath(style, rect))
        return;
    m_painter->save();
    if (ratio.slice)
        m_painter->setClipRect(rect, Qt::IntersectClip);
    m_painter->setTransform(fit, true);
    m_painter->drawImage(QRectF(0, 0, image.width(), image.height()), image);
    m_painter->restore();
}

} // namespace svg

SvgPicture::SvgPicture(const QByteArray& svg, const QString& baseFile) : m_baseFile(baseFile) {
    auto document = std::make_unique<svg::Document>();
    if (document->Parse(svg, m_error))
        m_document = std::move(document);
}

SvgPicture::~SvgPicture() = default;
SvgPicture::SvgPicture(SvgPicture&&) noexcept = default;
SvgPicture& SvgPicture::operator=(SvgPicture&&) noexcept = default;

std::optional<QSizeF> SvgPicture::SizeInPoints() const {
    if (!m_document)
        return std::nullopt;
    const svg::Element& root = *m_document->Root();
    const auto width = svg::ParseLength(root.Attribute(QStringLiteral("width")));
    const auto height = svg::ParseLength(root.Attribute(QStringLiteral("height")));
    if (!width || !height || !width->IsAbsolute() || !height->IsAbsolute())
        return std::nullopt;
    // User units are points at our 72 dpi.
    return QSizeF(width->ToUser(0, 12), height->ToUser(0, 12));
}

QSizeF SvgPicture::DefaultSize() const {
    if (const auto size = SizeInPoints(); size && size->width() > 0 && size->height() > 0)
        return *size;
    if (m_document)
        if (const auto box = svg::ParseViewBox(m_document->Root()->Attribute(QStringLiteral("viewBox"))))
            return QSizeF(box->width, box->height);
    return QSizeF(100, 100);
}

void SvgPicture::Render(QPainter& painter, const QRectF& viewport) const {
    if (!m_document || !(viewport.width() > 0 && viewport.height() > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    svg::Renderer renderer(painter, *m_document, m_baseFile);
    renderer.RenderRoot(viewport);
    painter.restore();
}
