#include "DialogPictures.h"

#include "SvgFileIcon.h"

namespace {

QString PictureFile(DialogPicture picture) {
    switch (picture) {
    case DialogPicture::SplashBackground:
        return QStringLiteral(":/icons/splash-background.svg");
    case DialogPicture::CardInReader:
        return QStringLiteral(":/icons/th.velunar.Velunar.svg");
    case DialogPicture::SupportBackground:
        return QStringLiteral(":/icons/support-background.svg");
    case DialogPicture::Heart:
        return QStringLiteral(":/icons/heart.svg");
    case DialogPicture::OpenBook:
        return QStringLiteral(":/icons/open-book.svg");
    }
    return {};
}

} // namespace

QIcon MakeProgramIcon() {
    return SvgFileIcon(PictureFile(DialogPicture::CardInReader));
}

QPixmap RenderDialogPicture(DialogPicture picture, QSize size, qreal devicePixelRatio) {
    // The SVG icon engine draws the file afresh at size × ratio; each file has the shape its label is given.
    return SvgFileIcon(PictureFile(picture)).pixmap(size, devicePixelRatio);
}
