#include "placeholder_root.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderRoot::PlaceholderRoot(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("كورفي فارما - إدارة الصيدلية"), this);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
}
