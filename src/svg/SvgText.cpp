// Text runs: the characters of a <text> and its tspans, their positions and anchoring, laid out and drawn by
// QTextLayout, so that HarfBuzz shapes them (Thai vowels and tone marks stacked on their consonant) and a PDF
// keeps them as text.
#include "SvgRender.h"

#include <QFont>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace svg {

namespace {

// Text is laid out at this pixel size and scaled to its own: QFont sizes are whole pixels, and an unhinted
// layout this large keeps the advances of a 2.7 mm line as exact as the font has them.
constexpr int LayoutPixelSize = 256;

bool IsXmlSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// As librsvg reads white space: with xml:space="default" new lines go, tabs become blanks, the text is trimmed
// where no element stands beside it, and blanks in a row become one; with "preserve" every new line and tab is
// a blank.
QString NormalizeSpace(const QString& text, bool preserve, bool elementBefore, bool elementAfter) {
    QString out;
    out.reserve(text.size());
    if (preserve) {
        for (QChar c : text)
            out += c == u'\n' || c == u'\r' || c == u'\t' ? QChar(u' ') : c;
        return out;
    }
    qsizetype begin = 0;
    qsizetype end = text.size();
    if (!elementBefore)
        while (begin < end && IsXmlSpace(text[begin]))
            ++begin;
    if (!elementAfter)
        while (end > begin && IsXmlSpace(text[end - 1]))
            --end;
    for (qsizetype i = begin; i < end; ++i) {
        QChar c = text[i];
        if (c == u'\n' || c == u'\r')
            continue;
        if (c == u'\t')
            c = u' ';
        if (c == u' ' && out.endsWith(u' '))
            continue;
        out += c;
    }
    return out;
}

// The characters of one text element, each with its style and any position given for it.
struct Characters {
    QString text;
    std::vector<int> style; // per UTF-16 unit, into `styles`
    std::vector<Style> styles;
    std::vector<std::optional<double>> x, y;
    std::vector<double> dx, dy;
    std::vector<bool> positioned;
};

struct Positioning {
    const Element* element = nullptr;
    qsizetype begin = 0;
    qsizetype end = 0;
};

struct Run {
    qsizetype begin = 0;
    qsizetype end = 0;
    int style = 0;
    QPointF origin; // of the baseline, before anchoring
    double advance = 0;
    std::unique_ptr<QTextLayout> layout;
    double ascent = 0;
    double descent = 0;
};

QFont MakeFont(const Style& style, double scale) {
    QFont font;
    QFont::StyleHint hint = QFont::AnyStyle;
    for (const QString& family : style.fontFamilies) {
        const QString name = family.toLower();
        if (hint != QFont::AnyStyle)
            break;
        if (name == u"serif")
            hint = QFont::Serif;
        else if (name == u"sans-serif")
            hint = QFont::SansSerif;
        else if (name == u"monospace")
            hint = QFont::Monospace;
        else if (name == u"cursive")
            hint = QFont::Cursive;
        else if (name == u"fantasy")
            hint = QFont::Fantasy;
    }
    // The families in order, each standing in for the characters the ones before it lack.
    font.setFamilies(style.fontFamilies);
    font.setStyleHint(hint, QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferAntialias));
    font.setPixelSize(LayoutPixelSize);
    font.setWeight(static_cast<QFont::Weight>(std::clamp(style.fontWeight, 1, 1000)));
    font.setItalic(style.italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    if (style.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing / scale);
    return font;
}

// The outlines of a laid-out line's glyphs, its baseline at `baseline`.
QPainterPath GlyphOutlines(const QTextLayout& layout, QPointF baseline) {
    QPainterPath outline;
    outline.setFillRule(Qt::WindingFill);
    for (const QGlyphRun& glyphs : layout.glyphRuns()) {
        const QRawFont font = glyphs.rawFont();
        const QList<quint32> indexes = glyphs.glyphIndexes();
        const QList<QPointF> positions = glyphs.positions();
        for (qsizetype g = 0; g < indexes.size() && g < positions.size(); ++g)
            outline.addPath(font.pathForGlyph(indexes[g]).translated(positions[g] + baseline));
    }
    return outline;
}

// Qt's PDF writer tells a reader which characters a glyph stands for by the font's character map alone, so a
// glyph that shaping put in place of others (a Thai tone mark lowered, sara am split in two, a ligature) reads
// back wrong or not at all. Each grapheme whose glyphs are its characters' own is written as text; any other is
// drawn as outlines under an invisible copy of its characters' own glyphs, so that the page reads as it looks.
void DrawPdfText(QPainter& painter, const QTextLayout& layout, const QString& text, QPointF baseline,
                 const QBrush& fill) {
    struct Unit {
        qsizetype from = 0;
        qsizetype to = 0;
        QList<QGlyphRun> glyphs;
    };
    const auto glyphCount = [](const QList<QGlyphRun>& runs) {
        qsizetype count = 0;
        for (const QGlyphRun& run : runs)
            count += run.glyphIndexes().size();
        return count;
    };
    const QList<QGlyphRun> all = layout.glyphRuns();
    std::vector<Unit> units;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    qsizetype counted = 0;
    bool clean = true;
    for (qsizetype to = finder.toNextBoundary(); to > 0 && to <= text.size(); to = finder.toNextBoundary()) {
        Unit unit{from, to, layout.glyphRuns(static_cast<int>(from), static_cast<int>(to - from))};
        const qsizetype count = glyphCount(unit.glyphs);
        clean = clean && (count > 0 || text.mid(from, to - from).trimmed().isEmpty());
        counted += count;
        units.push_back(std::move(unit));
        from = to;
    }
    // Shaping that joined graphemes (a ligature) leaves no clean split: the run is then one unit.
    if (!clean || counted != glyphCount(all) || from != text.size())
        units = {Unit{0, text.size(), all}};

    const QColor invisible(0, 0, 0, 0);
    for (const Unit& unit : units) {
        const QString characters = text.mid(unit.from, unit.to - unit.from);
        bool own = true;
        for (const QGlyphRun& run : unit.glyphs) {
            const QList<quint32> nominal = run.rawFont().glyphIndexesForString(characters);
            for (quint32 glyph : run.glyphIndexes())
                own = own && nominal.contains(glyph);
        }
        if (own) {
            for (const QGlyphRun& run : unit.glyphs)
                painter.drawGlyphRun(baseline, run);
            continue;
        }
        QPainterPath outline;
        QPointF start(std::numeric_limits<double>::max(), 0);
        for (const QGlyphRun& run : unit.glyphs) {
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < indexes.size() && g < positions.size(); ++g) {
                outline.addPath(run.rawFont().pathForGlyph(indexes[g]).translated(positions[g] + baseline));
                if (positions[g].x() < start.x())
                    start = positions[g];
            }
        }
        painter.fillPath(outline, fill);
        if (unit.glyphs.isEmpty())
            continue;
        QGlyphRun readable;
        const QRawFont font = unit.glyphs.front().rawFont();
        const QList<quint32> nominal = font.glyphIndexesForString(characters);
        const QList<QPointF> advances = font.advancesForGlyphIndexes(nominal);
        QList<QPointF> positions;
        QPointF pen = start;
        for (const QPointF& advance : advances) {
            positions << pen;
            pen += advance;
        }
        readable.setRawFont(font);
        readable.setGlyphIndexes(nominal);
        readable.setPositions(positions);
        painter.save();
        painter.setPen(invisible);
        painter.drawGlyphRun(baseline, readable);
        painter.restore();
    }
}

} // namespace

void Renderer::RenderText(const Element& textElement, const Style& textStyle) {
    Characters chars;
    std::vector<Positioning> positionings;

    // Gathers the characters in document order; positions are applied after, outer elements first, so that a
    // tspan's own positions win over its text element's for the characters it holds.
    std::function<void(const Element&, int)> gather = [&](const Element& element, int styleIndex) {
        const std::size_t record = positionings.size();
        positionings.push_back({&element, chars.text.size(), 0});
        const bool preserve = chars.styles[static_cast<std::size_t>(styleIndex)].preserveSpace;
        for (std::size_t i = 0; i < element.children.size(); ++i) {
            const Child& child = element.children[i];
            if (!child.element) {
                const bool before = i > 0 && element.children[i - 1].element != nullptr;
                const bool after = i + 1 < element.children.size() && element.children[i + 1].element != nullptr;
                const QString text = NormalizeSpace(child.text, preserve, before, after);
                chars.text += text;
                chars.style.insert(chars.style.end(), static_cast<std::size_t>(text.size()), styleIndex);
                continue;
            }
            const Element& inner = *child.element;
            if (inner.name != u"tspan" && inner.name != u"a")
                continue; // textPath and the rest are not drawn
            Style innerStyle =
                ComputeStyle(inner, chars.styles[static_cast<std::size_t>(styleIndex)], m_viewports.back());
            if (!innerStyle.displayed)
                continue;
            chars.styles.push_back(innerStyle);
            gather(inner, static_cast<int>(chars.styles.size() - 1));
        }
        positionings[record].end = chars.text.size();
    };
    chars.styles.push_back(textStyle);
    gather(textElement, 0);
    if (chars.text.isEmpty())
        return;

    const std::size_t count = static_cast<std::size_t>(chars.text.size());
    chars.x.assign(count, std::nullopt);
    chars.y.assign(count, std::nullopt);
    chars.dx.assign(count, 0);
    chars.dy.assign(count, 0);
    chars.positioned.assign(count, false);
    const QSizeF viewport = m_viewports.back();
    for (const Positioning& p : positionings) {
        const Style& style = chars.styles[static_cast<std::size_t>(
            chars.style[static_cast<std::size_t>(std::min<qsizetype>(p.begin, chars.text.size() - 1))])];
        const auto list = [&](const char* name, double base) {
            std::vector<double> values;
            if (const auto lengths = ParseLengthList(p.element->Attribute(QLatin1String(name))))
                for (const Length& l : *lengths)
                    values.push_back(l.ToUser(base, style.fontSize));
            return values;
        };
        const std::vector<double> xs = list("x", viewport.width());
        const std::vector<double> ys = list("y", viewport.height());
        const std::vector<double> dxs = list("dx", viewport.width());
        const std::vector<double> dys = list("dy", viewport.height());
        // Only the first value of each counts, for the element's first character: librsvg, which draws our
        // pages on Linux, reads no more, and a template must print alike on both.
        if (p.begin >= p.end)
            continue;
        const auto at = static_cast<std::size_t>(p.begin);
        if (!xs.empty())
            chars.x[at] = xs.front();
        if (!ys.empty())
            chars.y[at] = ys.front();
        if (!dxs.empty())
            chars.dx[at] = dxs.front();
        if (!dys.empty())
            chars.dy[at] = dys.front();
        chars.positioned[at] = chars.positioned[at] || !xs.empty() || !ys.empty() || !dxs.empty() || !dys.empty();
    }

    // Runs of one style with no position given inside; each is shaped as a whole.
    std::vector<Run> runs;
    for (qsizetype i = 0; i < chars.text.size(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (runs.empty() || chars.style[at] != runs.back().style || chars.positioned[at]) {
            Run run;
            run.begin = i;
            run.style = chars.style[at];
            runs.push_back(std::move(run));
        }
        runs.back().end = i + 1;
    }

    // Each run after the one before it; a run with an absolute x or y starts an anchored chunk.
    struct Chunk {
        std::size_t first = 0;
        std::size_t last = 0; // one past
        double start = 0;
        double end = 0;
    };
    std::vector<Chunk> chunks;
    QPointF pen;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        Run& run = runs[r];
        const auto at = static_cast<std::size_t>(run.begin);
        const Style& style = chars.styles[static_cast<std::size_t>(run.style)];
        const bool absolute = chars.x[at].has_value() || chars.y[at].has_value();
        if (chars.x[at])
            pen.setX(*chars.x[at]);
        if (chars.y[at])
            pen.setY(*chars.y[at]);
        if (absolute || chunks.empty())
            chunks.push_back({r, r, pen.x(), pen.x()});
        pen += QPointF(chars.dx[at], chars.dy[at]);
        run.origin = pen;

        const double scale = style.fontSize / LayoutPixelSize;
        if (scale > 0) {
            run.layout =
                std::make_unique<QTextLayout>(chars.text.mid(run.begin, run.end - run.begin), MakeFont(style, scale));
            QTextOption option;
            option.setWrapMode(QTextOption::NoWrap);
            option.setFlags(QTextOption::IncludeTrailingSpaces);
            run.layout->setTextOption(option);
            run.layout->setCacheEnabled(true);
            run.layout->beginLayout();
            QTextLine line = run.layout->createLine();
            if (line.isValid()) {
                line.setNumColumns(static_cast<int>(run.end - run.begin));
                line.setPosition(QPointF(0, 0));
                // Qt spaces letters after each one, the last too; librsvg (Pango) only between them, and a run
                // that follows starts that much earlier.
                run.advance = line.horizontalAdvance() * scale - style.letterSpacing;
                run.ascent = line.ascent() * scale;
                run.descent = line.descent() * scale;
            }
            run.layout->endLayout();
        }
        pen.rx() += run.advance;
        chunks.back().last = r + 1;
        chunks.back().end = pen.x();
    }
    for (const Chunk& chunk : chunks) {
        const Anchor anchor = chars.styles[static_cast<std::size_t>(runs[chunk.first].style)].anchor;
        const double width = chunk.end - chunk.start;
        const double shift = anchor == Anchor::Middle ? -width / 2 : anchor == Anchor::End ? -width : 0;
        for (std::size_t r = chunk.first; r < chunk.last; ++r)
            runs[r].origin.rx() += shift;
    }

    // The whole text's box, for gradients in bounding box units and clip paths.
    QRectF bounds;
    for (const Run& run : runs)
        bounds |= QRectF(run.origin.x(), run.origin.y() - run.ascent, run.advance, run.ascent + run.descent);
    if (!ApplyClipPath(textStyle, bounds))
        return;

    for (const Run& run : runs) {
        const Style& style = chars.styles[static_cast<std::size_t>(run.style)];
        if (!run.layout || !style.visible || run.layout->lineCount() == 0)
            continue;
        const double scale = style.fontSize / LayoutPixelSize;
        const QTransform toUser =
            QTransform::fromScale(scale, scale) * QTransform::fromTranslate(run.origin.x(), run.origin.y());
        const QTransform fromUser = toUser.inverted();
        const QTextLine line = run.layout->lineAt(0);
        const QPointF baseline(0, -line.ascent());

        m_painter->save();
        m_painter->setTransform(toUser, true);
        QBrush fill = MakeBrush(style.fill, style.fillOpacity, style, bounds);
        if (fill.style() != Qt::NoBrush) {
            fill.setTransform(fill.transform() * fromUser);
            m_painter->setPen(QPen(fill, 0));
            m_painter->setBrush(Qt::NoBrush);
            if (m_painter->paintEngine() != nullptr && m_painter->paintEngine()->type() == QPaintEngine::Pdf)
                DrawPdfText(*m_painter, *run.layout, chars.text.mid(run.begin, run.end - run.begin), baseline, fill);
            else
                // In pixels the glyphs' own outlines: a font engine would fit them to the pixel grid at the size
                // they come out (Windows' GDI does, whatever the hinting asked), narrowing them under the
                // unhinted advances of the layout.
                m_painter->fillPath(GlyphOutlines(*run.layout, baseline), fill);
        }
        QPen stroke = MakePen(style, bounds);
        if (stroke.style() != Qt::NoPen) {
            QBrush brush = stroke.brush();
            brush.setTransform(brush.transform() * fromUser);
            stroke.setBrush(brush);
            stroke.setWidthF(stroke.widthF() / scale);
            m_painter->strokePath(GlyphOutlines(*run.layout, baseline), stroke);
        }
        m_painter->restore();
    }
}

} // namespace svg
