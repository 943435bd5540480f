#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace korvi::design {

// One line of plain text that never wraps: when it does not fit, it is cut
// with an ellipsis or faded out at its end. Optionally the line box is a
// fixed factor of the font size, as in the kit's tight word mark, instead of
// the font's own (tall, for Arabic) line spacing. The text colour is the
// palette's window text.
class KorviTextLine final : public QWidget
{
    Q_OBJECT

public:
    enum class Overflow {
        Ellipsis,
        Fade,
    };

    explicit KorviTextLine(const QString &text = {}, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    Overflow overflow() const { return m_overflow; }
    void setOverflow(Overflow overflow);

    // Horizontal alignment; leading and trailing follow the layout direction.
    void setAlignment(Qt::Alignment alignment);

    // Line box height as a factor of the font size; 0 for the font's own.
    void setLineHeight(qreal factor);

    // True when the text is wider than the widget and is being cut or faded.
    bool isTruncated() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int lineBoxHeight() const;
    // The whole text's advance, shaped once per text and font: layouts ask
    // for the size hint many times while a page is built.
    qreal textAdvance() const;

    QString m_text;
    Overflow m_overflow = Overflow::Ellipsis;
    Qt::Alignment m_alignment = Qt::AlignLeading;
    qreal m_lineHeight = 0;
    mutable std::optional<qreal> m_advance;
};

} // namespace korvi::design
