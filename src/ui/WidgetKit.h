#pragma once

// The few helpers every window uses to build its widgets by hand, at the places and in the
// fonts of the original layout.
#include "DialogPictures.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

// The windows' font; on Linux a substitute with Thai glyphs stands in for it (ThaiFonts.h).
inline QFont Tahoma(int pixelSize, bool bold = false) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

template <typename Widget> Widget* Create(QWidget* parent, const char* name) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

template <typename Widget> Widget* Create(QWidget* parent, const char* name, const QRect& geometry) {
    auto* widget = Create<Widget>(parent, name);
    widget->setGeometry(geometry);
    return widget;
}

// The tip of a control whose setting the administrator locked.
inline QString ManagedTip() {
    return QStringLiteral("ผู้ดูแลระบบกำหนดค่านี้ (Set by the administrator)");
}

// A control whose setting the administrator locked shows the value in force and cannot be changed.
inline void ShowLocked(QWidget* control, bool locked) {
    if (!locked)
        return;
    control->setEnabled(false);
    control->setToolTip(ManagedTip());
}

inline void SetTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// A dialog of fixed size with a title bar and a close button, the program's icon and its font.
inline void SetUpFixedDialog(QDialog* dialog, const char* name, const QString& title, QSize size, int fontPixels) {
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setWindowTitle(title);
    dialog->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dialog->setFixedSize(size);
    dialog->setWindowIcon(MakeProgramIcon());
    dialog->setFont(Tahoma(fontPixels));
}
