#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

// The application's brand image at a given height: the full logo or the mark
// alone. When the image cannot be loaded, an amber pharmacy icon of the same
// height stands in. For assistive technology it is the image "كورفي فارما".
class KorviBrandLogo final : public QWidget
{
    Q_OBJECT

public:
    enum class Kind {
        FullLogo,
        Mark,
    };

    // fit: KeepAspectRatio contains the image in the widget, ...ByExpanding
    // covers it (cropping), IgnoreAspectRatio stretches it.
    explicit KorviBrandLogo(Kind kind = Kind::FullLogo, int height = 56,
                            Qt::AspectRatioMode fit = Qt::KeepAspectRatio, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    int logoHeight() const { return m_height; }

    // Draws another image in place of the application's (for example one that
    // does not exist, to show the fallback).
    void setImagePath(const QString &path);
    QString imagePath() const { return m_imagePath; }

    bool showsFallback() const { return m_image.isNull(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    int m_height;
    Qt::AspectRatioMode m_fit;
    QString m_imagePath;
    QImage m_image;
    QPixmap m_scaled;
};
