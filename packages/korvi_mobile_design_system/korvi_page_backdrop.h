#pragma once

#include <QPointer>
#include <QWidget>

namespace korvi::design {

// The background of the signed-out pages: a pale vertical gradient with two
// faint coloured glows at the top end and the start side. The child covers
// the whole area above them and should leave its own background unpainted.
class KorviPageBackdrop final : public QWidget
{
    Q_OBJECT

public:
    explicit KorviPageBackdrop(QWidget *child = nullptr, QWidget *parent = nullptr);

    // Replaces the child; the backdrop takes ownership, the old child is deleted.
    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> m_child;
};

} // namespace korvi::design
