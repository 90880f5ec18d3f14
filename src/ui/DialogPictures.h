#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

// Pictures of the splash, About, options and designer windows: SVG files among the program's resources.
// All need a QGuiApplication.

// The program's window icon: a Thai ID card going into a reader. The same file is installed as the desktop
// entry's icon.
QIcon MakeProgramIcon();

enum class DialogPicture {
    SplashBackground,  // a soft blue field with faint card outlines
    CardInReader,      // the program's icon, for the splash's lower right corner
    SupportBackground, // a warm paper tone with faint lines
    Heart,             // the program is given away
    OpenBook,          // questions are answered by the README
};

// The picture drawn for a label of `size` on a screen of `devicePixelRatio`: size × ratio pixels, marked with
// the ratio, so that it stays sharp on a scaled screen.
QPixmap RenderDialogPicture(DialogPicture picture, QSize size, qreal devicePixelRatio);
