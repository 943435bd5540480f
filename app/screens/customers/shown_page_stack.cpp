/*
 * Keeps the pages in one vertical layout without margins and switches by hiding one and showing
 * another, as Qt layouts skip hidden widgets.
 */
#include "shown_page_stack.h"

#include <QVBoxLayout>

ShownPageStack::ShownPageStack(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void ShownPageStack::addWidget(QWidget *page)
{
    m_layout->addWidget(page);
    m_pages.append(page);
    if (m_current < 0)
        m_current = 0;
    // The first page gets index 0 and shows; later ones start hidden.
    page->setVisible(m_pages.size() - 1 == m_current);
}

void ShownPageStack::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_pages.size() || index == m_current)
        return;
    m_pages.at(m_current)->hide();
    m_current = index;
    m_pages.at(m_current)->show();
}
