#include "Program.h"
#include "AboutDialog.h"
#include "DialogPictures.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "SplashDialog.h"
#include "TemplateDesignerDialog.h"
#include "ThaiFonts.h"

#include <HeadlessAgent.h>
#include <ManagedSettings.h>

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
    // The administrator's settings come before any of the user's are read (the agent reads them itself).
    if (const auto managed = UseSystemManagedSettings(); managed->State() == ManagedState::SetAside)
        std::fprintf(stderr, "%s\n", ManagedSettingsSetAsideText(*managed).c_str());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VELUNAR Professional"));
    QApplication::setWindowIcon(MakeProgramIcon());
    InstallThaiFontSubstitutes();
    // Tool tips and dialogs use the application font; give them the window's Thai font.
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    QApplication::setFont(font);

    ShowSplash();

    MainWindow form;
    AboutDialog about(&form);
    TemplateDesignerDialog macro(form.SettingsPath, &form);
    OptionsDialog option(form.SettingsPath, &macro, &form);
    form.aboutDialog = &about;
    form.templateDesigner = &macro;
    form.optionsDialog = &option;
    option.ReaderNames = [&form] { return form.ReaderNames(); };
    form.show();
    return QApplication::exec();
}
