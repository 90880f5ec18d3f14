#include "ApiOptionsGroup.h"

#include <ApiSettings.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace {

template <typename Widget> Widget* Create(QWidget* parent, const char* name, const QRect& geometry) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QLabel* MakeLabel(QWidget* parent, const QRect& geometry, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    return label;
}

} // namespace

ApiOptionsGroup::ApiOptionsGroup(QWidget* parent) : QGroupBox(parent) {
    setObjectName(QStringLiteral("GroupBoxApi"));
    setTitle(QStringLiteral("เชื่อมต่อเว็บแอปพลิเคชัน (Web link)"));
    ckApi = Create<QCheckBox>(this, "ckApi", QRect(8, 20, 160, 24));
    ckApi->setText(QStringLiteral("เปิด / On"));
    MakeLabel(this, QRect(180, 20, 40, 24), QStringLiteral("พอร์ต"));
    edApiPort = Create<QSpinBox>(this, "edApiPort", QRect(220, 20, 76, 24));
    edApiPort->setRange(MinApiPort, MaxApiPort);
    MakeLabel(this, QRect(8, 48, 80, 24), QStringLiteral("อนุญาต"));
    edApiAllow = Create<QLineEdit>(this, "edApiAllow", QRect(88, 48, 208, 24));
    edApiAllow->setPlaceholderText(QStringLiteral("https://his.example.go.th"));
    MakeLabel(this, QRect(8, 76, 80, 24), QStringLiteral("ไม่อนุญาต"));
    edApiDeny = Create<QLineEdit>(this, "edApiDeny", QRect(88, 76, 208, 24));
}

void ApiOptionsGroup::Load(const std::filesystem::path& settingsPath) {
    const ApiSettings s = LoadApiSettings(settingsPath);
    ckApi->setChecked(s.Enabled);
    edApiPort->setValue(s.Port);
    edApiAllow->setText(QString::fromStdString(JoinOriginList(s.Allow)));
    edApiDeny->setText(QString::fromStdString(JoinOriginList(s.Deny)));
}

SaveResult ApiOptionsGroup::Save(const std::filesystem::path& settingsPath) const {
    ApiSettings s;
    s.Enabled = ckApi->isChecked();
    s.Port = edApiPort->value();
    s.Allow = SplitOriginList(edApiAllow->text().toStdString());
    s.Deny = SplitOriginList(edApiDeny->text().toStdString());
    return SaveApiSettings(settingsPath, s);
}
