#pragma once

// What the stock receipt page's files share: the preview's texts, the
// green of a finished step, a row that turns into a column when narrow,
// and a captioned field.

#include <QBoxLayout>
#include <QJsonObject>
#include <QLatin1String>
#include <QRgb>
#include <QString>

class QWidget;

namespace korvi::stock_receipt {

inline constexpr QRgb doneGreen = 0xFF16A34A;

// A text of the preview, "" when absent or null.
QString textOf(const QJsonObject &record, QLatin1String key);
bool requiresSetup(const QJsonObject &line);
QWidget *captioned(const QString &caption, QWidget *field, QWidget *parent);

// A box that switches its layout between a row and a column at a width.
class WidthSwitch
{
public:
    WidthSwitch(QBoxLayout *layout, int minRowWidth)
        : m_layout(layout)
        , m_minRowWidth(minRowWidth)
    {}

    void apply(int width) const
    {
        const QBoxLayout::Direction direction =
            width >= m_minRowWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (m_layout->direction() != direction)
            m_layout->setDirection(direction);
    }

private:
    QBoxLayout *m_layout;
    int m_minRowWidth;
};

} // namespace korvi::stock_receipt
