#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QSize>
#include <array>

namespace korvi::design {

// A plain-text label aligned by the layout direction. QLabel aligns a plain
// text by the direction of its first strong letter, so a text that begins
// with Latin letters or markup ("Panadol 500", "<b>") would stand at the
// left of a right-to-left page; this label keeps "leading" at the page's
// start whatever the text. Texts are never interpreted as HTML. A text that
// holds Arabic is an Arabic sentence on a right-to-left page even when it
// begins with a Latin word ("USB • طابعة افتراضية"): QLabel would lay it out
// left to right and put its parts in the wrong order, this label does not.
class KorviLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit KorviLabel(const QString &text = {}, QWidget *parent = nullptr);
    ~KorviLabel() override;

    // Alignment in terms of the layout direction (leading, trailing, centre).
    void setLogicalAlignment(Qt::Alignment alignment);
    Qt::Alignment logicalAlignment() const { return m_alignment; }

    // Layouts ask a wrapped text for its height at the same few widths many
    // times while a page is built, and QLabel lays the text out anew (shaping
    // it again) for each; the last heights are kept while the text and
    // everything they were measured with stay the same.
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // What a text's height for a width depends on besides the width.
    struct Measured
    {
        QString text;
        QFont font;
        Qt::Alignment alignment;
        Qt::TextFormat format = Qt::PlainText;
        bool wordWrap = false;
        int indent = -1;
        int margin = 0;
        int frameWidth = 0;
        QMargins contentsMargins;
        QSize minimumSize;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool hasBuddy = false;

        bool operator==(const Measured &) const = default;
    };

    void applyAlignment();
    Measured measured() const;

    Qt::Alignment m_alignment = Qt::AlignLeading | Qt::AlignVCenter;
    mutable Measured m_measured;
    // (width, height) pairs, the oldest replaced first; a width of -1 is empty.
    mutable std::array<std::pair<int, int>, 4> m_heights = {{{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}};
    mutable std::size_t m_nextHeight = 0;
};

} // namespace korvi::design
