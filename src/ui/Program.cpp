#include "Program.h"
#include "AboutWindow.h"
#include "DialogPictures.h"
#include "MainWindow.h"
#include "OptionsWindow.h"
#include "SplashWindow.h"
#include "TemplateDesigner.h"
#include "ThaiFonts.h"

#include <HeadlessAgent.h>

#include <QApplication>
#include <QFont>

#include <cstdio>
#include <cstring>

int RunVelunar(int argc, char** argv) {
    // The agent needs no display: it is decided before anything of the windows starts.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--agent") == 0) {
            return RunAgent(argc, argv);
        }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VELUNAR Professional"));
    QApplication::setWindowIcon(MakeProgramIcon());
    InstallThaiFontSubstitutes();
    // Tool tips and dialogs use the application font; give them the window's Thai font.
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    QApplication::setFont(font);

    ShowSplash();

    TForm1 form;
    TfrmAbout about(&form);
    TfrmMacro macro(form.SettingsPath, &form);
    TfrmOption option(form.SettingsPath, &macro, &form);
    form.frmAbout = &about;
    form.frmMacro = &macro;
    form.frmOption = &option;
    option.ReaderNames = [&form] { return form.ReaderNames(); };
    form.show();
    return QApplication::exec();
}
