#include "ClipboardActions.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace {

QClipboard* Clipboard() {
    return qGuiApp != nullptr ? QGuiApplication::clipboard() : nullptr;
}

QMimeData* SecretMimeData() {
    auto* data = new QMimeData;
    MarkClipboardSecret(*data);
    return data;
}

} // namespace

bool PerformClipboardAction(const FillAction& action) {
    switch (action.kind) {
    case FillAction::Kind::ClearClipboard:
        if (QClipboard* clipboard = Clipboard())
            clipboard->clear();
        return true;
    case FillAction::Kind::SetClipboardText:
        if (QClipboard* clipboard = Clipboard()) {
            QMimeData* data = SecretMimeData();
            data->setText(QString::fromStdString(action.text));
            clipboard->setMimeData(data); // the clipboard owns it from here
        }
        return true;
    case FillAction::Kind::SetClipboardPicture:
        if (QClipboard* clipboard = Clipboard()) {
            QImage picture;
            if (picture.loadFromData(action.picture.data(), static_cast<int>(action.picture.size()))) {
                QMimeData* data = SecretMimeData();
                data->setImageData(picture);
                clipboard->setMimeData(data);
            } else {
                clipboard->clear();
            }
        }
        return true;
    case FillAction::Kind::Wait:
        return true; // the engine's timer waits, with the event loop running
    case FillAction::Kind::Paste:
    case FillAction::Kind::PressKey:
        return false;
    }
    return false;
}
