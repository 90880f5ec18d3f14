#include "SvgValues.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace svg {

namespace {

bool IsSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

void SkipSpaces(QStringView text, qsizetype& pos) {
    while (pos < text.size() && IsSpace(text[pos]))
        ++pos;
}

QStringView Trimmed(QStringView text) {
    return text.trimmed();
}

} // namespace

double Length::ToUser(double percentBase, double fontSize) const {
    switch (unit) {
    case LengthUnit::None:
    case LengthUnit::Px:
        return value;
    case LengthUnit::Pt:
        return value * UnitsPerInch / 72.0;
    case LengthUnit::Pc:
        return value * UnitsPerInch / 6.0;
    case LengthUnit::In:
        return value * UnitsPerInch;
    case LengthUnit::Cm:
        return value * UnitsPerInch / 2.54;
    case LengthUnit::Mm:
        return value * UnitsPerInch / 25.4;
    case LengthUnit::Em:
        return value * fontSize;
    case LengthUnit::Ex:
        return value * fontSize / 2.0;
    case LengthUnit::Percent:
        return value * percentBase / 100.0;
    }
    return value;
}

bool ReadNumber(QStringView text, qsizetype& pos, double& number) {
    qsizetype p = pos;
    const qsizetype start = p;
    if (p < text.size() && (text[p] == u'+' || text[p] == u'-'))
        ++p;
    bool digits = false;
    while (p < text.size() && IsDigit(text[p])) {
        ++p;
        digits = true;
    }
    if (p < text.size() && text[p] == u'.') {
        ++p;
        while (p < text.size() && IsDigit(text[p])) {
            ++p;
            digits = true;
        }
    }
    if (!digits)
        return false;
    // An exponent only when digits follow: "1em" is a number and a unit.
    if (p < text.size() && (text[p] == u'e' || text[p] == u'E')) {
        qsizetype e = p + 1;
        if (e < text.size() && (text[e] == u'+' || text[e] == u'-'))
            ++e;
        if (e < text.size() && IsDigit(text[e])) {
            while (e < text.size() && IsDigit(text[e]))
                ++e;
            p = e;
        }
    }
    bool ok = false;
    const double value = text.mid(start, p - start).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
    number = value;
    pos = p;
    return true;
}

void SkipSeparators(QStringView text, qsizetype& pos) {
    SkipSpaces(text, pos);
    if (pos < text.size() && text[pos] == u',') {
        ++pos;
        SkipSpaces(text, pos);
    }
}

std::optional<std::vector<double>> ParseNumberList(QStringView text) {
    std::vector<double> numbers;
    qsizetype pos = 0;
    SkipSpaces(text, pos);
    while (pos < text.size()) {
        double number = 0;
        if (!ReadNumber(text, pos, number))
            return std::nullopt;
        numbers.push_back(number);
        SkipSeparators(text, pos);
    }
    return numbers;
}

std::optional<double> ParseNumber(QStringView text) {
    text = Trimmed(text);
    qsizetype pos = 0;
    double number = 0;
    if (!ReadNumber(text, pos, number) || pos != text.size())
        return std::nullopt;
    return number;
}

namespace {

bool ReadLength(QStringView text, qsizetype& pos, Length& length) {
    if (!ReadNumber(text, pos, length.value))
        return false;
    struct Unit {
        const char16_t* name;
        LengthUnit unit;
    };
    static constexpr Unit Units[] = {{u"px", LengthUnit::Px}, {u"pt", LengthUnit::Pt}, {u"pc", LengthUnit::Pc},
                                     {u"in", LengthUnit::In}, {u"cm", LengthUnit::Cm}, {u"mm", LengthUnit::Mm},
                                     {u"em", LengthUnit::Em}, {u"ex", LengthUnit::Ex}, {u"%", LengthUnit::Percent}};
    length.unit = LengthUnit::None;
    for (const Unit& unit : Units) {
        const QStringView name(unit.name);
        if (text.mid(pos, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
            length.unit = unit.unit;
            pos += name.size();
            break;
        }
    }
    return true;
}

} // namespace

std::optional<Length> ParseLength(QStringView text) {
    text = Trimmed(text);
    qsizetype pos = 0;
    Length length;
    if (!ReadLength(text, pos, length) || pos != text.size())
        return std::nullopt;
    return length;
}

std::optional<std::vector<Length>> ParseLengthList(QStringView text) {
    std::vector<Length> lengths;
    qsizetype pos = 0;
    SkipSpaces(text, pos);
    while (pos < text.size()) {
        Length length;
        if (!ReadLength(text, pos, length))
            return std::nullopt;
        lengths.push_back(length);
        SkipSeparators(text, pos);
    }
    return lengths;
}

namespace {

int HexValue(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

std::optional<QColor> ParseHexColor(QStringView hex) {
    std::vector<int> digits;
    for (QChar c : hex) {
        const int value = HexValue(c);
        if (value < 0)
            return std::nullopt;
        digits.push_back(value);
    }
    if (digits.size() == 3 || digits.size() == 4) {
        QColor color(digits[0] * 17, digits[1] * 17, digits[2] * 17);
        if (digits.size() == 4)
            color.setAlpha(digits[3] * 17);
        return color;
    }
    if (digits.size() == 6 || digits.size() == 8) {
        QColor color(digits[0] * 16 + digits[1], digits[2] * 16 + digits[3], digits[4] * 16 + digits[5]);
        if (digits.size() == 8)
            color.setAlpha(digits[6] * 16 + digits[7]);
        return color;
    }
    return std::nullopt;
}

// rgb(…) and rgba(…): three channels as numbers (0–255) or percentages, and an optional alpha.
std::optional<QColor> ParseFunctionalColor(QStringView arguments) {
    std::vector<double> values;
    qsizetype pos = 0;
    SkipSpaces(arguments, pos);
    while (pos < arguments.size()) {
        double value = 0;
        if (!ReadNumber(arguments, pos, value))
            return std::nullopt;
        if (pos < arguments.size() && arguments[pos] == u'%') {
            ++pos;
            value = values.size() < 3 ? value * 255.0 / 100.0 : value / 100.0;
        }
        values.push_back(value);
        SkipSpaces(arguments, pos);
        if (pos < arguments.size() && (arguments[pos] == u',' || arguments[pos] == u'/'))
            ++pos;
        SkipSpaces(arguments, pos);
    }
    if (values.size() != 3 && values.size() != 4)
        return std::nullopt;
    const auto channel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
    QColor color(channel(values[0]), channel(values[1]), channel(values[2]));
    if (values.size() == 4)
        color.setAlphaF(static_cast<float>(std::clamp(values[3], 0.0, 1.0)));
    return color;
}

} // namespace

std::optional<QColor> ParseColor(QStringView text) {
    text = Trimmed(text);
    if (text.isEmpty())
        return std::nullopt;
    if (text.startsWith(u'#'))
        return ParseHexColor(text.mid(1));
    const qsizetype open = text.indexOf(u'(');
    if (open > 0) {
        const QStringView name = text.left(open).trimmed();
        if (!text.endsWith(u')'))
            return std::nullopt;
        if (name.compare(u"rgb", Qt::CaseInsensitive) == 0 || name.compare(u"rgba", Qt::CaseInsensitive) == 0)
            return ParseFunctionalColor(text.mid(open + 1, text.size() - open - 2));
        return std::nullopt;
    }
    for (QChar c : text)
        if (!c.isLetter())
            return std::nullopt;
    // Qt knows the same named colours as SVG and CSS, "transparent" among them.
    const QColor named = QColor::fromString(text.toString().toLower());
    if (!named.isValid())
        return std::nullopt;
    return named;
}

std::optional<QTransform> ParseTransform(QStringView text) {
    QTransform result;
    qsizetype pos = 0;
    SkipSpaces(text, pos);
    while (pos < text.size()) {
        const qsizetype nameStart = pos;
        while (pos < text.size() && text[pos].isLetter())
            ++pos;
        const QStringView name = text.mid(nameStart, pos - nameStart);
        SkipSpaces(text, pos);
        if (name.isEmpty() || pos >= text.size() || text[pos] != u'(')
            return std::nullopt;
        ++pos;
        std::vector<double> args;
        SkipSpaces(text, pos);
        while (pos < text.size() && text[pos] != u')') {
            double value = 0;
            if (!ReadNumber(text, pos, value))
                return std::nullopt;
            args.push_back(value);
            SkipSeparators(text, pos);
        }
        if (pos >= text.size())
            return std::nullopt;
        ++pos; // ')'

        QTransform t;
        const std::size_t n = args.size();
        if (name == u"matrix" && n == 6) {
            t = QTransform(args[0], args[1], args[2], args[3], args[4], args[5]);
        } else if (name == u"translate" && (n == 1 || n == 2)) {
            t.translate(args[0], n == 2 ? args[1] : 0.0);
        } else if (name == u"scale" && (n == 1 || n == 2)) {
            t.scale(args[0], n == 2 ? args[1] : args[0]);
        } else if (name == u"rotate" && (n == 1 || n == 3)) {
            if (n == 3)
                t.translate(args[1], args[2]);
            t.rotate(args[0]);
            if (n == 3)
                t.translate(-args[1], -args[2]);
        } else if (name == u"skewX" && n == 1) {
            t.shear(std::tan(qDegreesToRadians(args[0])), 0);
        } else if (name == u"skewY" && n == 1) {
            t.shear(0, std::tan(qDegreesToRadians(args[0])));
        } else {
            return std::nullopt;
        }
        // "a b" applies b first, then a: in Qt's row-vector order that is b * a.
        result = t * result;
        SkipSeparators(text, pos);
    }
    return result;
}

namespace {

// An elliptical arc from `from` to `to` as cubic Béziers, by the endpoint to centre conversion.
void ArcTo(QPainterPath& path, QPointF from, double rx, double ry, double angleDegrees, bool largeArc, bool sweep,
           QPointF to) {
    if (from == to)
        return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return;
    }
    const double phi = qDegreesToRadians(angleDegrees);
    const double cosPhi = std::cos(phi);
    const double sinPhi = std::sin(phi);
    const double dx = (from.x() - to.x()) / 2;
    const double dy = (from.y() - to.y()) / 2;
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = -sinPhi * dx + cosPhi * dy;
    // Radii too small to reach are scaled up until they just do.
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double coefficient = denominator > 0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0;
    if (largeArc == sweep)
        coefficient = -coefficient;
    const double cx1 = coefficient * rx * y1 / ry;
    const double cy1 = -coefficient * ry * x1 / rx;
    const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2;
    const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2;

    const auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    if (!sweep && delta > 0)
        delta -= 2 * M_PI;
    else if (sweep && delta < 0)
        delta += 2 * M_PI;

    const int segments = static_cast<int>(std::ceil(std::abs(delta) / (M_PI / 2) - 1e-9));
    const double step = delta / std::max(segments, 1);
    const double kappa = 4.0 / 3.0 * std::tan(step / 4);
    const auto point = [&](double t) {
        const double ex = rx * std::cos(t);
        const double ey = ry * std::sin(t);
        return QPointF(cosPhi * ex - sinPhi * ey + cx, sinPhi * ex + cosPhi * ey + cy);
    };
    const auto tangent = [&](double t) {
        const double ex = -rx * std::sin(t);
        const double ey = ry * std::cos(t);
        return QPointF(cosPhi * ex - sinPhi * ey, sinPhi * ex + cosPhi * ey);
    };
    double t = theta1;
    for (int i = 0; i < segments; ++i) {
        const double next = t + step;
        const QPointF p0 = point(t);
        const QPointF p3 = i + 1 == segments ? to : point(next);
        path.cubicTo(p0 + kappa * tangent(t), point(next) - kappa * tangent(next), p3);
        t = next;
    }
}

bool ReadFlag(QStringView text, qsizetype& pos, bool& flag) {
    SkipSpaces(text, pos);
    if (pos >= text.size() || (text[pos] != u'0' && text[pos] != u'1'))
        return false;
    flag = text[pos] == u'1';
    ++pos;
    SkipSeparators(text, pos);
    return true;
}

bool ReadCoordinates(QStringView text, qsizetype& pos, double* values, int count) {
    for (int i = 0; i < count; ++i) {
        SkipSpaces(text, pos);
        if (!ReadNumber(text, pos, values[i]))
            return false;
        SkipSeparators(text, pos);
    }
    return true;
}

int ArgumentCount(QChar command) {
    switch (command.toUpper().unicode()) {
    case u'M':
    case u'L':
    case u'T':
        return 2;
    case u'H':
    case u'V':
        return 1;
    case u'C':
        return 6;
    case u'S':
    case u'Q':
        return 4;
    case u'A':
        return 7;
    case u'Z':
        return 0;
    default:
        return -1;
    }
}

} // namespace

QPainterPath ParsePathData(QStringView text, bool* complete) {
    QPainterPath path;
    if (complete != nullptr)
        *complete = false;
    qsizetype pos = 0;
    QPointF current;
    QPointF subpathStart;
    QPointF lastControl; // the last cubic or quadratic control point, for S and T
    QChar previous;
    QChar command;
    SkipSpaces(text, pos);
    while (pos < text.size()) {
        if (ArgumentCount(text[pos]) >= 0) {
            command = text[pos];
            ++pos;
            SkipSpaces(text, pos);
        } else if (command.isNull() || command == u'z' || command == u'Z') {
            return path; // numbers with no command to repeat
        } else if (command == u'M') {
            command = u'L'; // the pairs after a moveto are linetos
        } else if (command == u'm') {
            command = u'l';
        }
        if (path.elementCount() == 0 && command.toUpper() != u'M')
            return path; // path data must begin with a moveto

        const bool relative = command.isLower();
        const QPointF base = relative ? current : QPointF();
        double v[7] = {};
        const int count = ArgumentCount(command);
        if (command.toUpper() == u'A') {
            bool large = false;
            bool sweep = false;
            if (!ReadCoordinates(text, pos, v, 3) || !ReadFlag(text, pos, large) || !ReadFlag(text, pos, sweep) ||
                !ReadCoordinates(text, pos, v + 5, 2))
                return path;
            const QPointF to = base + QPointF(v[5], v[6]);
            ArcTo(path, current, v[0], v[1], v[2], large, sweep, to);
            current = to;
        } else if (!ReadCoordinates(text, pos, v, count)) {
            return path;
        } else {
            switch (command.toUpper().unicode()) {
            case u'M':
                current = base + QPointF(v[0], v[1]);
                path.moveTo(current);
                subpathStart = current;
                break;
            case u'L':
                current = base + QPointF(v[0], v[1]);
                path.lineTo(current);
                break;
            case u'H':
                current.setX((relative ? current.x() : 0) + v[0]);
                path.lineTo(current);
                break;
            case u'V':
                current.setY((relative ? current.y() : 0) + v[0]);
                path.lineTo(current);
                break;
            case u'C': {
                const QPointF c1 = base + QPointF(v[0], v[1]);
                const QPointF c2 = base + QPointF(v[2], v[3]);
                current = base + QPointF(v[4], v[5]);
                path.cubicTo(c1, c2, current);
                lastControl = c2;
                break;
            }
            case u'S': {
                const bool follows = previous.toUpper() == u'C' || previous.toUpper() == u'S';
                const QPointF c1 = follows ? 2 * current - lastControl : current;
                const QPointF c2 = base + QPointF(v[0], v[1]);
                current = base + QPointF(v[2], v[3]);
                path.cubicTo(c1, c2, current);
                lastControl = c2;
                break;
            }
            case u'Q': {
                const QPointF c = base + QPointF(v[0], v[1]);
                current = base + QPointF(v[2], v[3]);
                path.quadTo(c, current);
                lastControl = c;
                break;
            }
            case u'T': {
                const bool follows = previous.toUpper() == u'Q' || previous.toUpper() == u'T';
                const QPointF c = follows ? 2 * current - lastControl : current;
                current = base + QPointF(v[0], v[1]);
                path.quadTo(c, current);
                lastControl = c;
                break;
            }
            case u'Z':
                path.closeSubpath();
                current = subpathStart;
                // A command after Z without a moveto starts from the closed subpath's start.
                path.moveTo(current);
                break;
            }
        }
        previous = command;
        SkipSeparators(text, pos);
    }
    if (complete != nullptr)
        *complete = true;
    return path;
}

std::vector<QPointF> ParsePoints(QStringView text) {
    std::vector<QPointF> points;
    qsizetype pos = 0;
    SkipSpaces(text, pos);
    while (pos < text.size()) {
        double xy[2] = {};
        if (!ReadCoordinates(text, pos, xy, 2))
            break;
        points.emplace_back(xy[0], xy[1]);
    }
    return points;
}

std::optional<ViewBox> ParseViewBox(QStringView text) {
    const auto numbers = ParseNumberList(text);
    if (!numbers || numbers->size() != 4 || !((*numbers)[2] > 0) || !((*numbers)[3] > 0))
        return std::nullopt;
    return ViewBox{(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]};
}

AspectRatio ParseAspectRatio(QStringView text) {
    AspectRatio ratio;
    const QList<QStringView> words = Trimmed(text).split(u' ', Qt::SkipEmptyParts);
    qsizetype i = 0;
    if (i < words.size() && words[i] == u"defer")
        ++i;
    if (i >= words.size())
        return ratio;
    const QStringView align = words[i++];
    if (align == u"none") {
        ratio.none = true;
    } else if (align.size() == 8 && align.startsWith(u"x") && align.mid(4, 1) == u"Y") {
        const auto axis = [](QStringView word) {
            if (word == u"Min")
                return 0;
            if (word == u"Max")
                return 2;
            return 1;
        };
        ratio.alignX = axis(align.mid(1, 3));
        ratio.alignY = axis(align.mid(5, 3));
    }
    if (i < words.size() && words[i] == u"slice")
        ratio.slice = true;
    return ratio;
}

QTransform ViewBoxTransform(const ViewBox& box, const QRectF& viewport, const AspectRatio& ratio) {
    double sx = viewport.width() / box.width;
    double sy = viewport.height() / box.height;
    double tx = viewport.x();
    double ty = viewport.y();
    if (!ratio.none) {
        const double s = ratio.slice ? std::max(sx, sy) : std::min(sx, sy);
        sx = sy = s;
        tx += (viewport.width() - box.width * s) * ratio.alignX / 2.0;
        ty += (viewport.height() - box.height * s) * ratio.alignY / 2.0;
    }
    QTransform t;
    t.translate(tx, ty);
    t.scale(sx, sy);
    t.translate(-box.x, -box.y);
    return t;
}

} // namespace svg
