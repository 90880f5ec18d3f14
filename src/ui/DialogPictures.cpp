#include "DialogPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

const QColor Navy(0x00, 0x00, 0x80);

QPixmap Transparent(QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void Pen(QPainter& p, const QColor& color, qreal width = 1.0) {
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// A Thai ID card face: chip at the left, photograph at the right, text lines between.
void DrawCard(QPainter& p, const QRectF& card) {
    QLinearGradient face(card.topLeft(), card.bottomRight());
    face.setColorAt(0, QColor(205, 232, 252));
    face.setColorAt(1, QColor(130, 185, 235));
    Pen(p, QColor(40, 80, 140), card.width() / 40);
    p.setBrush(face);
    p.drawRoundedRect(card, card.width() / 14, card.width() / 14);
    const qreal w = card.width();
    const qreal h = card.height();
    Pen(p, QColor(150, 110, 20), w / 80);
    p.setBrush(QColor(235, 190, 70));
    p.drawRoundedRect(QRectF(card.left() + w * 0.09, card.top() + h * 0.36, w * 0.17, h * 0.27), w / 60, w / 60);
    Pen(p, QColor(40, 80, 140), w / 80);
    p.setBrush(QColor(248, 248, 248));
    p.drawRect(QRectF(card.left() + w * 0.69, card.top() + h * 0.30, w * 0.21, h * 0.52));
    Pen(p, Navy, w / 45);
    p.drawLine(QPointF(card.left() + w * 0.09, card.top() + h * 0.17),
               QPointF(card.left() + w * 0.62, card.top() + h * 0.17));
    Pen(p, QColor(60, 100, 160), w / 70);
    for (int i = 0; i < 3; ++i) {
        const qreal y = card.top() + h * (0.42 + 0.14 * i);
        p.drawLine(QPointF(card.left() + w * 0.32, y), QPointF(card.left() + w * 0.62, y));
    }
}

// A desk reader seen from the front, with the card half inserted from the top.
void DrawReaderWithCard(QPainter& p, const QRectF& box) {
    const qreal s = box.width();
    DrawCard(p, QRectF(box.left() + s * 0.14, box.top() + s * 0.02, s * 0.72, s * 0.46));
    QLinearGradient body(box.topLeft() + QPointF(0, s * 0.40), box.bottomLeft());
    body.setColorAt(0, QColor(95, 95, 105));
    body.setColorAt(1, QColor(40, 40, 48));
    Pen(p, QColor(25, 25, 30), s / 40);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(box.left() + s * 0.06, box.top() + s * 0.40, s * 0.88, s * 0.52), s / 12, s / 12);
    // Slot and the green light that says "card present".
    p.setBrush(QColor(15, 15, 18));
    p.drawRoundedRect(QRectF(box.left() + s * 0.12, box.top() + s * 0.44, s * 0.76, s * 0.05), s / 50, s / 50);
    Pen(p, QColor(20, 110, 30), s / 60);
    p.setBrush(QColor(70, 220, 90));
    p.drawEllipse(QPointF(box.left() + s * 0.80, box.top() + s * 0.78), s * 0.05, s * 0.05);
}

} // namespace

QIcon MakeProgramIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap = Transparent(QSize(size, size));
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        DrawReaderWithCard(p, QRectF(0, 0, size, size));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap DrawSplashBackground(QSize size) {
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient field(0, 0, 0, size.height());
    field.setColorAt(0, QColor(250, 252, 255));
    field.setColorAt(1, QColor(210, 226, 245));
    p.fillRect(pixmap.rect(), field);
    // Faint card outlines along the right, lighter the further they lie.
    for (int i = 0; i < 4; ++i) {
        Pen(p, QColor(120, 160, 210, 45 - i * 9), 2);
        p.setBrush(Qt::NoBrush);
        const QRectF card(size.width() - 190 + i * 26, 18 + i * 22, 150, 95);
        p.drawRoundedRect(card, 10, 10);
    }
    // A navy band under the title.
    p.fillRect(QRectF(0, 44, size.width(), 3), QColor(0, 0, 128, 90));
    p.end();
    return pixmap;
}

QPixmap DrawCardInReader(int size) {
    QPixmap pixmap = Transparent(QSize(size, size));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawReaderWithCard(p, QRectF(0, 0, size, size));
    p.end();
    return pixmap;
}

QPixmap DrawSupportBackground(QSize size) {
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    QLinearGradient paper(0, 0, size.width(), size.height());
    paper.setColorAt(0, QColor(255, 248, 236));
    paper.setColorAt(1, QColor(250, 232, 210));
    p.fillRect(pixmap.rect(), paper);
    Pen(p, QColor(220, 190, 160, 70), 1);
    for (int y = 24; y < size.height(); y += 24)
        p.drawLine(0, y, size.width(), y);
    p.end();
    return pixmap;
}

QPixmap DrawHeart(int size) {
    QPixmap pixmap = Transparent(QSize(size, size));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath heart;
    heart.moveTo(s * 0.5, s * 0.88);
    heart.cubicTo(s * 0.10, s * 0.60, s * 0.02, s * 0.38, s * 0.14, s * 0.22);
    heart.cubicTo(s * 0.26, s * 0.06, s * 0.46, s * 0.10, s * 0.5, s * 0.28);
    heart.cubicTo(s * 0.54, s * 0.10, s * 0.74, s * 0.06, s * 0.86, s * 0.22);
    heart.cubicTo(s * 0.98, s * 0.38, s * 0.90, s * 0.60, s * 0.5, s * 0.88);
    QRadialGradient red(QPointF(s * 0.35, s * 0.32), s * 0.7);
    red.setColorAt(0, QColor(255, 120, 120));
    red.setColorAt(1, QColor(190, 20, 30));
    Pen(p, QColor(130, 10, 20), s / 32);
    p.setBrush(red);
    p.drawPath(heart);
    p.end();
    return pixmap;
}

QPixmap DrawOpenBook(int size) {
    QPixmap pixmap = Transparent(QSize(size, size));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    Pen(p, QColor(60, 60, 90), s / 32);
    p.setBrush(QColor(40, 70, 150));
    p.drawRoundedRect(QRectF(s * 0.06, s * 0.22, s * 0.88, s * 0.62), s / 20, s / 20);
    p.setBrush(Qt::white);
    for (const qreal left : {0.10, 0.52}) {
        QPainterPath page;
        page.moveTo(s * left, s * 0.24);
        page.quadTo(s * (left + 0.19), s * 0.16, s * (left + 0.38), s * 0.24);
        page.lineTo(s * (left + 0.38), s * 0.78);
        page.quadTo(s * (left + 0.19), s * 0.70, s * left, s * 0.78);
        page.closeSubpath();
        p.drawPath(page);
        Pen(p, QColor(150, 150, 160), s / 48);
        for (int i = 0; i < 4; ++i) {
            const qreal y = s * (0.34 + 0.10 * i);
            p.drawLine(QPointF(s * (left + 0.05), y), QPointF(s * (left + 0.33), y));
        }
        Pen(p, QColor(60, 60, 90), s / 32);
    }
    p.end();
    return pixmap;
}
