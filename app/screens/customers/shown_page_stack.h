#pragma once

#include <QWidget>

class QVBoxLayout;

// Pages of which one shows at a time, the stack as tall as the shown page.
// A QStackedWidget is as tall as its tallest page for any width (the cash
// section, the customers laid one under another), so one search result or
// "لا توجد نتائج مطابقة" would stand in a screen-high box, the message in
// its middle far below; hidden pages here take no room at all.
class ShownPageStack final : public QWidget
{
    Q_OBJECT

public:
    explicit ShownPageStack(QWidget *parent = nullptr);

    void addWidget(QWidget *page);
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    int count() const { return int(m_pages.size()); }

private:
    QVBoxLayout *m_layout;
    QList<QWidget *> m_pages;
    int m_current = -1;
};
