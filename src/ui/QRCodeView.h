#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QPaintEvent;

// The on-screen QR code of a clicked value. The text's UTF-8 bytes are encoded exactly as
// they are (8-bit data, case kept, level M) and drawn with whole pixels per module, a quiet
// zone around, centred on a white area. An empty text, or one too long for the area, leaves
// the area empty: a click before any read must not raise an error.
class QRCodeView : public QWidget {
    Q_OBJECT

public:
    static constexpr int QuietZoneModules = 4;

    explicit QRCodeView(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // Encodes again only when the text differs from the current one.
    void setText(const QString& text);

    // Modules per side of the symbol shown; 0 when the area is empty.
    int moduleCount() const { return m_modules; }

    QSize sizeHint() const override { return {156, 156}; }

signals:
    // A new text was encoded (the symbol, or its absence, changed).
    void codeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Encode();

    QString m_text;
    int m_modules = 0;
    std::vector<bool> m_dark; // row by row, m_modules × m_modules
};
