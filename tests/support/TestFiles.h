#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The whole content of a file the program wrote (the data log, a photograph, the settings); empty
// when it cannot be read.
inline QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The data log in a data folder, where the program keeps it.
inline QString DataLogPath(const QString& dataFolder) {
    return dataFolder + QStringLiteral("/VELUNAR/Data.txt");
}
