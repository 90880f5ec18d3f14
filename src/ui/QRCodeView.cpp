#include "QRCodeView.h"

#include <QByteArray>
#include <QPainter>

#include <qrencode.h>

#include <algorithm>
#include <memory>

QRCodeView::QRCodeView(QWidget* parent) : QWidget(parent), m_text(QStringLiteral("VELUNAR")) {
    Encode();
}

void QRCodeView::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    Encode();
    update();
    emit codeChanged();
}

void QRCodeView::Encode() {
    m_modules = 0;
    m_dark.clear();
    const QByteArray bytes = m_text.toUtf8();
    if (bytes.isEmpty())
        return; // libqrencode refuses empty data
    // encodeData keeps every byte; encodeString in 8-bit mode would upper-case a to z.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return; // longer than any symbol holds
    m_modules = code->width;
    m_dark.resize(static_cast<std::size_t>(m_modules) * static_cast<std::size_t>(m_modules));
    for (std::size_t i = 0; i < m_dark.size(); ++i)
        m_dark[i] = (code->data[i] & 1) != 0;
}

void QRCodeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (m_modules == 0)
        return;
    const int side = std::min(width(), height());
    // Whole pixels per module keep every module edge sharp for a scanner; the quiet zone
    // shrinks only when a long text would otherwise not fit at one pixel per module.
    const int scale = std::max(1, side / (m_modules + 2 * QuietZoneModules));
    const int extent = m_modules * scale;
    if (extent > side)
        return;
    const int left = (width() - extent) / 2;
    const int top = (height() - extent) / 2;
    for (int row = 0; row < m_modules; ++row)
        for (int column = 0; column < m_modules; ++column)
            if (m_dark[static_cast<std::size_t>(row * m_modules + column)])
                painter.fillRect(left + column * scale, top + row * scale, scale, scale, Qt::black);
}
