#pragma once

// An icon drawn from an SVG file by SvgPicture at whatever size and device pixel ratio it is asked for: the
// icons' path where Qt's own SVG icon engine is not built (Windows).

#include <QIconEngine>

#include <memory>

class SvgPicture;

class SvgIconEngine : public QIconEngine {
public:
    // `fileName` may be a resource (":/icons/…"). A file that cannot be read or parsed makes a null icon.
    explicit SvgIconEngine(const QString& fileName);
    ~SvgIconEngine() override;

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QIconEngine* clone() const override;
    QString key() const override;
    bool isNull() override;

private:
    SvgIconEngine(const SvgIconEngine& other) = default;

    QString m_fileName;
    std::shared_ptr<const SvgPicture> m_picture; // parsed once, shared by the clones
};
