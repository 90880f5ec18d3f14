#pragma once

#include "TextFit.h"

#include <QLabel>

// A one-line value label that shows its whole text: in a smaller font when it would not fit (down to
// FitFontFloor of the label's font), cut with "…" only past that. text() always holds the whole value,
// and the whole value is the tooltip unless the label was given a tooltip of its own. Word-wrapped and
// rich-text labels paint as a plain QLabel does.
class FittingLabel : public QLabel {
    Q_OBJECT
public:
    explicit FittingLabel(QWidget* parent = nullptr);

    // How the text is drawn at the label's present size and font.
    FittedText Fitted() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool Fits() const;
    QRect TextArea() const;
};
