#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

// Pictures of the splash, About, options and designer windows, drawn here so that the program needs no
// image files. All need a QGuiApplication.

// The program's window icon: a Thai ID card going into a reader.
QIcon MakeProgramIcon();

// The splash background: a soft blue field with faint card outlines.
QPixmap DrawSplashBackground(QSize size);

// A card in a reader, for the splash's lower right corner and the support page.
QPixmap DrawCardInReader(int size);

// The support page's background: a warm paper tone with faint lines.
QPixmap DrawSupportBackground(QSize size);

// A heart: the program is given away.
QPixmap DrawHeart(int size);

// An open book: questions are answered by the README.
QPixmap DrawOpenBook(int size);
