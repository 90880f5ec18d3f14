#include "Program.h"
#include "MainWindow.h"
#include "ThaiFonts.h"

#include <QApplication>
#include <QFont>

int RunVelunar(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VELUNAR Professional"));
    InstallThaiFontSubstitutes();
    // Tool tips and dialogs use the application font; give them the window's Thai font.
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    QApplication::setFont(font);

    TForm1 form;
    form.show();
    return QApplication::exec();
}
