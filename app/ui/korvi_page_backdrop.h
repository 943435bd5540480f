#pragma once

#include <QWidget>

namespace korvi::design {
class KorviPageBackdrop;
}

// The application's page backdrop: the design package's backdrop around the
// child.
class KorviPageBackdrop final : public QWidget
{
    Q_OBJECT

public:
    explicit KorviPageBackdrop(QWidget *child = nullptr, QWidget *parent = nullptr);

    void setChild(QWidget *child);
    QWidget *child() const;

    korvi::design::KorviPageBackdrop *backdrop() const { return m_backdrop; }

private:
    korvi::design::KorviPageBackdrop *m_backdrop;
};
