/*
 * Centres a content widget by surrounding it with stretches on a padded page, which a resizable
 * scroll area then fits to its viewport.
 */
#include "korvi_centered_scroll.h"

#include <QBoxLayout>
#include <QScrollArea>
#include <QWidget>

namespace korvi::design {

QScrollArea *createCenteredScroll(QWidget *content, int padding, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);

    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(padding, padding, padding, padding);
    auto *centring = new QHBoxLayout;
    centring->addStretch(1);
    // With 1000 against 1 on each side, the content gets nearly all the width; the side stretches
    // grow only once it reaches its maximum width.
    centring->addWidget(content, 1000);
    centring->addStretch(1);
    pageLayout->addStretch(1);
    pageLayout->addLayout(centring);
    pageLayout->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

} // namespace korvi::design
