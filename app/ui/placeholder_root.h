#pragma once

#include <QWidget>

// The signed-in root until the start-up flow exists: the brand logo and a
// short note on the page backdrop.
class PlaceholderRoot final : public QWidget
{
    Q_OBJECT

public:
    explicit PlaceholderRoot(QWidget *parent = nullptr);
};
