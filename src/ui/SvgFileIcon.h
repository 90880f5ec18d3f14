#pragma once

#include <QIcon>
#include <QString>

#ifdef VELUNAR_OWN_SVG_ICONS
#include <SvgIconEngine.h>
#endif

// The icon of an SVG file among the program's resources, drawn afresh at each size and device pixel ratio: by
// Qt's SVG icon engine, or where Qt is built without it (Windows) by our own.
inline QIcon SvgFileIcon(const QString& file) {
#ifdef VELUNAR_OWN_SVG_ICONS
    return QIcon(new SvgIconEngine(file));
#else
    return QIcon(file);
#endif
}
