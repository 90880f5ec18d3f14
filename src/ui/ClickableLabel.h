#pragma once

#include "FittingLabel.h"

class QMouseEvent;

// A label that answers clicks like a button: clicked() on a left-button release inside the label that
// followed a press on it, doubleClicked() on a double click. A double click gives one clicked() (from the
// first click) and then doubleClicked(), never a second clicked(). It shows its value as FittingLabel does.
class ClickableLabel : public FittingLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget* parent = nullptr);

signals:
    void clicked();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};
