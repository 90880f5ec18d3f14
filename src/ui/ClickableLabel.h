#pragma once

#include "FittingLabel.h"

class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

// A label that answers clicks like a button: clicked() on a left-button release inside the label that
// followed a press on it, doubleClicked() on a double click. A double click gives one clicked() (from the
// first click) and then doubleClicked(), never a second clicked(). It shows its value as FittingLabel does.
// Given a focus policy, it takes the keyboard too: Space or Enter while it has the focus gives keyActivated(),
// and clicked() with it, and the focus shows as a dotted frame.
class ClickableLabel : public FittingLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget* parent = nullptr);

signals:
    void clicked();
    void doubleClicked();
    void keyActivated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_pressed = false;
};
