#include "ToolbarIcons.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QToolButton>
#include <QVariant>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>

namespace {

constexpr int IconSize = 32;

const QColor Navy(0, 0, 128);

using Painter = std::function<void(QPainter &)>;

QIcon DrawIcon(const Painter &paint) {
    QPixmap pixmap(IconSize, IconSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    p.end();
    return QIcon(pixmap);
}

void Pen(QPainter &p, const QColor &color, qreal width = 1.2) {
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// A sheet of paper with a folded corner; several images start from it.
void Paper(QPainter &p, const QRectF &r) {
    const qreal fold = 6;
    QPolygonF sheet;
    sheet << r.topLeft() << QPointF(r.right() - fold, r.top()) << QPointF(r.right(), r.top() + fold) << r.bottomRight()
          << r.bottomLeft();
    Pen(p, QColor(90, 90, 90));
    p.setBrush(Qt::white);
    p.drawPolygon(sheet);
    p.setBrush(QColor(210, 210, 210));
    p.drawPolygon(QPolygonF() << QPointF(r.right() - fold, r.top()) << QPointF(r.right() - fold, r.top() + fold)
                              << QPointF(r.right(), r.top() + fold));
}

void TextLines(QPainter &p, qreal x1, qreal x2, qreal y, int count, const QColor &color) {
    Pen(p, color, 1.5);
    for (int i = 0; i < count; ++i)
        p.drawLine(QPointF(x1, y + i * 4), QPointF(x2, y + i * 4));
}

// The usual arrow pointer, tip at (x, y).
void MousePointer(QPainter &p, qreal x, qreal y) {
    QPolygonF arrow;
    arrow << QPointF(0, 0) << QPointF(0, 14) << QPointF(3.5, 10.5) << QPointF(6, 16) << QPointF(8.5, 15)
          << QPointF(6, 9.5) << QPointF(10.5, 9.5);
    arrow.translate(x, y);
    Pen(p, Qt::black, 1.2);
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
}

void RoundBadge(QPainter &p, const QColor &fill) {
    QRadialGradient shade(QPointF(12, 10), 18);
    shade.setColorAt(0, fill.lighter(150));
    shade.setColorAt(1, fill);
    Pen(p, fill.darker(150), 1.2);
    p.setBrush(shade);
    p.drawEllipse(QRectF(2.5, 2.5, 27, 27));
}

void BadgeText(QPainter &p, const QString &text, int pixelSize) {
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(2.5, 2.5, 27, 27), Qt::AlignCenter, text);
}

void DrawHand(QPainter &p) {
    const QColor skin(246, 203, 160);
    const QColor edge(150, 95, 50);
    Pen(p, edge, 1.2);
    p.setBrush(skin);
    // Fingers first, so the palm covers their roots.
    const std::array<QRectF, 4> fingers{QRectF(9, 6, 4, 14), QRectF(13, 3, 4, 16), QRectF(17, 4, 4, 15),
                                        QRectF(21, 7, 4, 13)};
    for (const QRectF &finger : fingers)
        p.drawRoundedRect(finger, 2, 2);
    p.save();
    p.translate(9, 20);
    p.rotate(-40);
    p.drawRoundedRect(QRectF(-12, -2.2, 12, 4.6), 2.2, 2.2);
    p.restore();
    QPainterPath palm;
    palm.moveTo(9, 15);
    palm.lineTo(25, 15);
    palm.lineTo(25, 22);
    palm.cubicTo(25, 27, 22, 30, 17, 30);
    palm.cubicTo(12, 30, 9, 27, 9, 22);
    palm.closeSubpath();
    p.drawPath(palm);
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(9.7, 14, 14.6, 2.5));
}

void DrawAutomatic(QPainter &p) {
    const QColor green(30, 140, 50);
    // Three quarters of a circle with an arrow head: "goes round by itself".
    Pen(p, green, 3.2);
    p.setBrush(Qt::NoBrush);
    const QRectF ring(4, 4, 24, 24);
    p.drawArc(ring, 100 * 16, 290 * 16);
    const qreal angle = 100.0 * std::numbers::pi / 180.0;
    const QPointF end(16 + 12 * std::cos(angle), 16 - 12 * std::sin(angle));
    Pen(p, green, 1);
    p.setBrush(green);
    p.drawPolygon(QPolygonF() << end + QPointF(-1, -5.5) << end + QPointF(6.5, 0.5) << end + QPointF(-1, 6));
    // The play sign inside.
    p.setBrush(QColor(40, 170, 60));
    Pen(p, green.darker(130), 1);
    p.drawPolygon(QPolygonF() << QPointF(13, 10.5) << QPointF(22, 16) << QPointF(13, 21.5));
}

void DrawFormPaper(QPainter &p) {
    Paper(p, QRectF(3.5, 2.5, 20, 26));
    Pen(p, QColor(70, 110, 200), 1);
    p.setBrush(QColor(225, 235, 255));
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(11, 8.5 + i * 6, 10, 4));
    TextLines(p, 6.5, 9.5, 10.5, 1, QColor(90, 90, 90));
    TextLines(p, 6.5, 9.5, 16.5, 1, QColor(90, 90, 90));
    TextLines(p, 6.5, 9.5, 22.5, 1, QColor(90, 90, 90));
}

void DrawFillForm(QPainter &p) {
    DrawFormPaper(p);
    MousePointer(p, 19, 14);
}

void DrawFillFormStop(QPainter &p) {
    DrawFormPaper(p);
    Pen(p, QColor(150, 0, 0), 1);
    p.setBrush(QColor(210, 30, 30));
    p.drawRoundedRect(QRectF(18.5, 18.5, 11, 11), 2, 2);
}

void DrawFloppy(QPainter &p) {
    Pen(p, QColor(20, 40, 110), 1.2);
    p.setBrush(QColor(50, 90, 190));
    QPainterPath body;
    body.moveTo(4, 4);
    body.lineTo(24, 4);
    body.lineTo(28, 8);
    body.lineTo(28, 28);
    body.lineTo(4, 28);
    body.closeSubpath();
    p.drawPath(body);
    // Shutter at the top, label at the bottom.
    p.setBrush(QColor(200, 205, 215));
    p.drawRect(QRectF(9, 4, 12, 8));
    p.setBrush(QColor(50, 90, 190));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(16, 5.5, 3, 5));
    Pen(p, QColor(20, 40, 110), 1);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 16, 16, 12));
    TextLines(p, 10, 22, 19.5, 3, QColor(150, 150, 150));
}

void DrawFolder(QPainter &p) {
    const QColor edge(170, 120, 20);
    Pen(p, edge, 1.2);
    p.setBrush(QColor(240, 190, 60));
    QPainterPath back;
    back.moveTo(3, 8);
    back.lineTo(12, 8);
    back.lineTo(14, 10);
    back.lineTo(27, 10);
    back.lineTo(27, 26);
    back.lineTo(3, 26);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(QColor(252, 215, 100));
    p.drawPolygon(QPolygonF() << QPointF(3, 26) << QPointF(7, 14) << QPointF(30, 14) << QPointF(27, 26));
}

void DrawDocument(QPainter &p) {
    Paper(p, QRectF(6.5, 3.5, 19, 25));
    TextLines(p, 9.5, 22.5, 11, 4, QColor(120, 120, 120));
}

void DrawCardPicture(QPainter &p, const QRectF &card) {
    QLinearGradient face(card.topLeft(), card.bottomRight());
    face.setColorAt(0, QColor(190, 225, 250));
    face.setColorAt(1, QColor(120, 175, 230));
    Pen(p, QColor(40, 80, 140), 1.2);
    p.setBrush(face);
    p.drawRoundedRect(card, 2.5, 2.5);
    const qreal w = card.width();
    const qreal h = card.height();
    // Chip, photo and text lines, in the places a Thai ID card has them.
    Pen(p, QColor(150, 110, 20), 0.8);
    p.setBrush(QColor(235, 190, 70));
    p.drawRoundedRect(QRectF(card.left() + w * 0.10, card.top() + h * 0.35, w * 0.18, h * 0.28), 1, 1);
    Pen(p, QColor(40, 80, 140), 0.8);
    p.setBrush(QColor(245, 245, 245));
    p.drawRect(QRectF(card.left() + w * 0.68, card.top() + h * 0.30, w * 0.22, h * 0.50));
    TextLines(p, card.left() + w * 0.34, card.left() + w * 0.62, card.top() + h * 0.38, 3, QColor(40, 80, 140));
    Pen(p, Navy, 1.5);
    p.drawLine(QPointF(card.left() + w * 0.10, card.top() + h * 0.17),
               QPointF(card.left() + w * 0.62, card.top() + h * 0.17));
}

void DrawCard(QPainter &p) {
    DrawCardPicture(p, QRectF(1.5, 7.5, 29, 18));
}

void DrawMagnifier(QPainter &p) {
    Pen(p, QColor(90, 60, 30), 4);
    p.drawLine(QPointF(19, 19), QPointF(27, 27));
    Pen(p, QColor(60, 60, 60), 2.2);
    p.setBrush(QColor(200, 230, 255, 200));
    p.drawEllipse(QRectF(4, 4, 17, 17));
}

void DrawClipboard(QPainter &p) {
    Pen(p, QColor(110, 70, 30), 1.2);
    p.setBrush(QColor(190, 140, 80));
    p.drawRoundedRect(QRectF(5.5, 4.5, 21, 25), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8.5, 8.5, 15, 18));
    p.setBrush(QColor(170, 170, 170));
    p.drawRoundedRect(QRectF(11.5, 2.5, 9, 5), 1.5, 1.5);
    TextLines(p, 10.5, 21.5, 13, 3, QColor(120, 120, 120));
}

void DrawPrinter(QPainter &p) {
    const QColor edge(50, 50, 50);
    // Paper going in at the back, the body, then the printed sheet coming out.
    Paper(p, QRectF(9.5, 2.5, 13, 11));
    Pen(p, edge, 1.2);
    QLinearGradient body(0, 11, 0, 24);
    body.setColorAt(0, QColor(190, 190, 195));
    body.setColorAt(1, QColor(120, 120, 130));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(2.5, 11.5, 27, 13), 2.5, 2.5);
    p.setBrush(QColor(60, 200, 60));
    p.drawEllipse(QRectF(24, 14, 3, 3));
    p.setBrush(QColor(70, 70, 75));
    p.drawRect(QRectF(7.5, 19.5, 17, 3));
    Paper(p, QRectF(8.5, 21.5, 15, 8));
    TextLines(p, 10.5, 19.5, 24.5, 2, QColor(110, 110, 110));
}

void DrawPreview(QPainter &p) {
    DrawDocument(p);
    Pen(p, QColor(90, 60, 30), 3.2);
    p.drawLine(QPointF(20, 20), QPointF(27, 27));
    Pen(p, QColor(60, 60, 60), 1.8);
    p.setBrush(QColor(200, 230, 255, 220));
    p.drawEllipse(QRectF(11, 11, 11, 11));
}

void DrawGear(QPainter &p) {
    const QPointF centre(16, 16);
    const int teeth = 8;
    QPainterPath gear;
    for (int i = 0; i < teeth * 4; ++i) {
        // Each tooth: two points on the outer rim, two on the inner.
        const qreal radius = (i % 4 == 1 || i % 4 == 2) ? 14.0 : 10.5;
        const qreal angle = (i + 0.5) * 2.0 * std::numbers::pi / (teeth * 4);
        const QPointF point = centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
        if (i == 0)
            gear.moveTo(point);
        else
            gear.lineTo(point);
    }
    gear.closeSubpath();
    gear.addEllipse(centre, 4.5, 4.5);
    gear.setFillRule(Qt::OddEvenFill);
    QRadialGradient metal(QPointF(12, 11), 18);
    metal.setColorAt(0, QColor(200, 205, 215));
    metal.setColorAt(1, QColor(100, 110, 125));
    Pen(p, QColor(50, 55, 65), 1.2);
    p.setBrush(metal);
    p.drawPath(gear);
}

void DrawSliders(QPainter &p) {
    for (int i = 0; i < 3; ++i) {
        const qreal y = 8 + i * 8;
        Pen(p, QColor(90, 90, 90), 2);
        p.drawLine(QPointF(4, y), QPointF(28, y));
        Pen(p, QColor(30, 60, 120), 1);
        p.setBrush(QColor(80, 130, 210));
        p.drawRoundedRect(QRectF(i == 1 ? 18 : (i == 0 ? 7 : 12), y - 4, 5, 8), 1.5, 1.5);
    }
}

void DrawPortrait(QPainter &p) {
    Pen(p, Navy, 1.5);
    p.setBrush(QColor(225, 235, 250));
    p.drawRect(QRectF(4.5, 2.5, 23, 27));
    Pen(p, QColor(60, 60, 80), 1);
    p.setBrush(QColor(70, 90, 140));
    QPainterPath shoulders;
    shoulders.moveTo(7, 29.5);
    shoulders.cubicTo(7, 21, 12, 19.5, 16, 19.5);
    shoulders.cubicTo(20, 19.5, 25, 21, 25, 29.5);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
    p.setBrush(QColor(246, 203, 160));
    p.drawEllipse(QRectF(11, 6.5, 10, 12));
    p.setBrush(QColor(50, 40, 30));
    p.drawChord(QRectF(11, 6, 10, 8), 0, 180 * 16);
}

void DrawCamera(QPainter &p) {
    Pen(p, QColor(30, 30, 30), 1.2);
    p.setBrush(QColor(70, 70, 80));
    p.drawRoundedRect(QRectF(2.5, 9.5, 27, 18), 3, 3);
    p.drawRect(QRectF(10.5, 5.5, 10, 5));
    p.setBrush(QColor(180, 200, 230));
    p.drawEllipse(QRectF(10, 12, 12, 12));
    p.setBrush(QColor(40, 60, 100));
    p.drawEllipse(QRectF(13, 15, 6, 6));
    p.setBrush(QColor(250, 220, 90));
    p.drawRect(QRectF(5, 12, 3, 2));
}

void DrawQrCode(QPainter &p) {
    p.fillRect(QRectF(3, 3, 26, 26), Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // Three finder squares and a fixed scatter of modules.
    for (const QPointF corner : {QPointF(4, 4), QPointF(20, 4), QPointF(4, 20)}) {
        p.setBrush(Qt::black);
        p.drawRect(QRectF(corner, QSizeF(8, 8)));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(corner + QPointF(1.5, 1.5), QSizeF(5, 5)));
        p.setBrush(Qt::black);
        p.drawRect(QRectF(corner + QPointF(3, 3), QSizeF(2, 2)));
    }
    const std::array<QPoint, 12> modules{QPoint(14, 4),  QPoint(16, 7),  QPoint(14, 10), QPoint(14, 14),
                                         QPoint(18, 14), QPoint(22, 16), QPoint(26, 14), QPoint(16, 18),
                                         QPoint(20, 20), QPoint(24, 22), QPoint(16, 24), QPoint(22, 26)};
    for (const QPoint &m : modules)
        p.drawRect(QRectF(m, QSizeF(2.2, 2.2)));
}

void DrawCheck(QPainter &p) {
    Pen(p, QColor(20, 140, 40), 4.5);
    p.drawPolyline(QPolygonF() << QPointF(5, 17) << QPointF(13, 25) << QPointF(27, 7));
}

void DrawCross(QPainter &p) {
    Pen(p, QColor(200, 30, 30), 4.5);
    p.drawLine(QPointF(7, 7), QPointF(25, 25));
    p.drawLine(QPointF(25, 7), QPointF(7, 25));
}

void DrawQuestion(QPainter &p) {
    RoundBadge(p, QColor(30, 90, 200));
    BadgeText(p, QStringLiteral("?"), 20);
}

void DrawInfo(QPainter &p) {
    RoundBadge(p, QColor(30, 90, 200));
    BadgeText(p, QStringLiteral("i"), 21);
}

void DrawRefresh(QPainter &p) {
    const QColor blue(30, 90, 200);
    Pen(p, blue, 3);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(5, 5, 22, 22), 30 * 16, 150 * 16);
    p.drawArc(QRectF(5, 5, 22, 22), 210 * 16, 150 * 16);
    Pen(p, blue, 1);
    p.setBrush(blue);
    p.drawPolygon(QPolygonF() << QPointF(21, 4) << QPointF(28, 10) << QPointF(19, 12));
    p.drawPolygon(QPolygonF() << QPointF(11, 28) << QPointF(4, 22) << QPointF(13, 20));
}

void DrawExit(QPainter &p) {
    Pen(p, QColor(110, 70, 30), 1.2);
    p.setBrush(QColor(170, 110, 60));
    p.drawRect(QRectF(5.5, 3.5, 14, 25));
    p.setBrush(QColor(240, 200, 60));
    p.drawEllipse(QRectF(15, 15, 2.5, 2.5));
    const QColor red(200, 30, 30);
    Pen(p, red, 3);
    p.drawLine(QPointF(18, 16), QPointF(28, 16));
    Pen(p, red, 1);
    p.setBrush(red);
    p.drawPolygon(QPolygonF() << QPointF(24, 11) << QPointF(30, 16) << QPointF(24, 21));
}

} // namespace

std::vector<QIcon> MakeToolbarIcons() {
    // In image-list order; the indexes in ToolImage point into this table.
    const std::array<Painter, ToolImage::Count> painters{
        DrawHand,         // 0 manual reading
        DrawAutomatic,    // 1 automatic reading
        DrawFillForm,     // 2 fill form
        DrawFillFormStop, // 3
        DrawFloppy,       // 4 save
        DrawFolder,       // 5
        DrawDocument,     // 6
        DrawCard,         // 7
        DrawMagnifier,    // 8
        DrawClipboard,    // 9
        DrawPrinter,      // 10 print
        DrawPreview,      // 11
        DrawGear,         // 12 options
        DrawSliders,      // 13
        DrawPortrait,     // 14 photograph
        DrawCamera,       // 15
        DrawQrCode,       // 16
        DrawCheck,        // 17
        DrawCross,        // 18
        DrawRefresh,      // 19
        DrawInfo,         // 20 about
        DrawQuestion,     // 21
        DrawExit,         // 22
    };

    std::vector<QIcon> icons;
    icons.reserve(painters.size());
    for (const Painter &paint : painters)
        icons.push_back(DrawIcon(paint));
    return icons;
}

QIcon MakeReadCardIcon() {
    return DrawIcon(DrawCard);
}

void SetToolImage(QToolButton *button, const std::vector<QIcon> &images, int index) {
    if (button == nullptr)
        return;
    const bool known = index >= 0 && static_cast<std::size_t>(index) < images.size();
    button->setIcon(known ? images[static_cast<std::size_t>(index)] : QIcon());
    button->setProperty("ImageIndex", known ? index : -1);
}
