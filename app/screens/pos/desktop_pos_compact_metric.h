#pragma once

#include <QColor>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

// One figure of the invoice panel: a small label over a bold value on a
// tinted, rounded box. A changed value fades in and grows from 96 % to full
// size over 180 ms.
class DesktopPosCompactMetric final : public QWidget
{
    Q_OBJECT

public:
    enum class Tone {
        Plain,
        // The net: the primary colour.
        Highlight,
        // Something is still due.
        Warning,
    };

    static constexpr int changeDurationMs = 180;

    DesktopPosCompactMetric(const QString &label, const QString &value, Tone tone = Tone::Plain,
                            QWidget *parent = nullptr);

    QString label() const { return m_label; }
    QString value() const { return m_value; }
    Tone tone() const { return m_tone; }
    void setLabel(const QString &label);
    // Animates only when the value differs.
    void setValue(const QString &value);
    void setTone(Tone tone);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QString m_value;
    Tone m_tone;
    QVariantAnimation m_change;
    // Measured once per label and value: the layout asks for it many times.
    mutable QSize m_sizeHint;
};
