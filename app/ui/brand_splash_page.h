#pragma once

#include <QImage>
#include <QWidget>

class QVariantAnimation;

// The start-up splash: the full logo on a white card with the product's name
// and line under it, on the brand gradient. The group fades and grows in
// once, then breathes slowly until the page goes away.
class BrandSplashPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int entryDurationMs = 1050;
    static constexpr int pulseDurationMs = 1250;

    explicit BrandSplashPage(QWidget *parent = nullptr);
    ~BrandSplashPage() override;

    static QString title();
    static QString subtitle();

    // Null until the page is first shown.
    QVariantAnimation *entryAnimation() const { return m_entry; }
    QVariantAnimation *pulseAnimation() const { return m_pulse; }

    // The group's opacity and scale as the animations stand now.
    qreal contentOpacity() const;
    qreal contentScale() const;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void startAnimations();

    QVariantAnimation *m_entry = nullptr;
    QVariantAnimation *m_pulse = nullptr;
    qreal m_entryValue = 0;
    qreal m_pulseValue = 0;
    QImage m_logo;
};
