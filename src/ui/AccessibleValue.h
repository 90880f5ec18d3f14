#pragma once

#include <QString>

class QLabel;

// A value label as assistive technology reads it (Orca through AT-SPI, Narrator through UI Automation): its name is
// its caption, Thai and English, and its value is its accessible text, so that a screen reader says which value is
// which. A plain label would be named by its value alone.
void SetAccessibleCaption(QLabel* value, const QString& caption);
