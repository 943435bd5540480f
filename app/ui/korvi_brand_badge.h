#pragma once

#include <QWidget>

namespace korvi::design {
class KorviBrandBadge;
}

// The application's brand badge: the design package's badge of the same size.
class KorviBrandBadge final : public QWidget
{
    Q_OBJECT

public:
    explicit KorviBrandBadge(int size, QWidget *parent = nullptr);

    korvi::design::KorviBrandBadge *badge() const { return m_badge; }

private:
    korvi::design::KorviBrandBadge *m_badge;
};
