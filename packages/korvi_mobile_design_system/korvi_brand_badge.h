#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace korvi::design {

// The brand mark in a square. The mark image has wide transparent margins, so
// it is drawn enlarged about the centre and clipped to the square; when the
// image cannot be loaded a pharmacy icon in the primary colour stands in.
class KorviBrandBadge final : public QWidget
{
    Q_OBJECT

public:
    // How much larger than the square the mark image is drawn.
    static constexpr qreal imageScale = 3.45;

    explicit KorviBrandBadge(int size, QWidget *parent = nullptr);

    // The package's own mark.
    static QString defaultImagePath();

    int badgeSize() const { return m_size; }

    // Draws another image in place of the package's mark (for example one
    // that does not exist, to show the fallback).
    void setImagePath(const QString &path);
    QString imagePath() const { return m_imagePath; }

    // True when the image could not be loaded and the icon stands in.
    bool showsFallback() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
    QString m_imagePath;
    QPixmap m_scaled;
};

} // namespace korvi::design
