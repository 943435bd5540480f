#pragma once

#include <QLabel>

namespace korvi::design {

// A plain-text label aligned by the layout direction. QLabel aligns a plain
// text by the direction of its first strong letter, so a text that begins
// with Latin letters or markup ("Panadol 500", "<b>") would stand at the
// left of a right-to-left page; this label keeps "leading" at the page's
// start whatever the text. Texts are never interpreted as HTML.
class KorviLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit KorviLabel(const QString &text = {}, QWidget *parent = nullptr);

    // Alignment in terms of the layout direction (leading, trailing, centre).
    void setLogicalAlignment(Qt::Alignment alignment);
    Qt::Alignment logicalAlignment() const { return m_alignment; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyAlignment();

    Qt::Alignment m_alignment = Qt::AlignLeading | Qt::AlignVCenter;
};

} // namespace korvi::design
