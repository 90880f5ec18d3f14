#pragma once

#include <SettingsFile.h>

#include <QGroupBox>

#include <filesystem>

class QCheckBox;
class QLineEdit;
class QSpinBox;

// The options window's section for the local web link: on/off, the port, and the origins allowed and
// denied (comma-separated, as the clerk's answers left them).
class ApiOptionsGroup : public QGroupBox {
public:
    explicit ApiOptionsGroup(QWidget* parent = nullptr);

    void Load(const std::filesystem::path& settingsPath);
    SaveResult Save(const std::filesystem::path& settingsPath) const;

    QCheckBox* ckApi = nullptr;
    QSpinBox* edApiPort = nullptr;
    QLineEdit* edApiAllow = nullptr;
    QLineEdit* edApiDeny = nullptr;
};
