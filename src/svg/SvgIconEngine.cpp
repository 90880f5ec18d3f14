#include "SvgIconEngine.h"

#include "SvgPicture.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

namespace {

std::shared_ptr<const SvgPicture> LoadPicture(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    auto picture = std::make_shared<SvgPicture>(file.readAll(), fileName);
    if (!picture->IsValid())
        return nullptr;
    return picture;
}

} // namespace

SvgIconEngine::SvgIconEngine(const QString& fileName) : m_fileName(fileName), m_picture(LoadPicture(fileName)) {}

SvgIconEngine::~SvgIconEngine() = default;

// The picture's own proportions inside the size asked for, as Qt's SVG icon engine gives them.
QSize SvgIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
    if (!m_picture)
        return {};
    const QSizeF own = m_picture->DefaultSize();
    return own.scaled(QSizeF(size), Qt::KeepAspectRatio).toSize().boundedTo(size);
}

QPixmap SvgIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    const QSize actual = actualSize(size, mode, state);
    if (actual.isEmpty())
        return {};
    const QString key = QStringLiteral("velunar-svg:%1:%2x%3:%4")
                            .arg(m_fileName)
                            .arg(actual.width())
                            .arg(actual.height())
                            .arg(static_cast<int>(mode));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    QImage image(actual, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        m_picture->Render(painter, QRectF(QPointF(0, 0), QSizeF(actual)));
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    if (mode != QIcon::Normal) {
        // A disabled or selected icon as the application's style makes it from the normal one.
        const QPixmap styled = QIcon(pixmap).pixmap(actual, 1.0, mode, state);
        if (!styled.isNull())
            pixmap = styled;
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QPixmap SvgIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) {
    return pixmap(size, mode, state); // drawn afresh at the device pixels asked for, never enlarged
}

void SvgIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) {
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
    QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
    if (drawn.isNull())
        return;
    drawn.setDevicePixelRatio(ratio);
    const QSizeF shown = QSizeF(drawn.size()) / ratio;
    painter->drawPixmap(
        QRectF(QPointF(rect.x() + (rect.width() - shown.width()) / 2, rect.y() + (rect.height() - shown.height()) / 2),
               shown),
        drawn, QRectF(QPointF(0, 0), QSizeF(drawn.size())));
}

QIconEngine* SvgIconEngine::clone() const {
    return new SvgIconEngine(*this);
}

QString SvgIconEngine::key() const {
    return QStringLiteral("velunar-svg");
}

bool SvgIconEngine::isNull() {
    return !m_picture;
}
