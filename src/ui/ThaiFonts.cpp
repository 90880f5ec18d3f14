#include "ThaiFonts.h"

#include <QFont>
#include <QStringList>

void InstallThaiFontSubstitutes() {
    // Loma (fonts-thai-tlwg) is the closest to Tahoma's shapes; the others only stand in when it is missing.
    const QStringList thaiSans{QStringLiteral("Loma"), QStringLiteral("Garuda"), QStringLiteral("Waree")};
    // Families already in the list are not added twice, so a second call changes nothing.
    for (const QString& family : {QStringLiteral("Tahoma"), QStringLiteral("Arial")})
        QFont::insertSubstitutions(family, thaiSans);
}
