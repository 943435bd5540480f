/*
 * Stacks a logo and an empty-state note in one column and hands that column to a backdrop that
 * fills the widget.
 */
#include "placeholder_root.h"

#include "app/ui/korvi_brand_logo.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_page_backdrop.h"

#include <QVBoxLayout>

PlaceholderRoot::PlaceholderRoot(QWidget *parent)
    : QWidget(parent)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 48, 24, 24);
    column->setSpacing(0);
    column->addWidget(new KorviBrandLogo(KorviBrandLogo::Kind::FullLogo, 120), 0, Qt::AlignHCenter);
    // Stretch 1 gives the note the height the logo leaves.
    column->addWidget(new KorviEmptyState(QStringLiteral("local_pharmacy"),
                                          QStringLiteral("كورفي فارما - إدارة الصيدلية"),
                                          QStringLiteral("منصة الدواء العراقية")),
                      1);

    auto *layout = new QVBoxLayout(this);
    // Without margins the backdrop reaches the widget's edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new KorviPageBackdrop(content, this));
}
