#pragma once

#include <QList>
#include <QString>
#include <QWidget>

// One bar of KorviDesktopBarList: its label, its magnitude and the text the
// caller formatted for it.
struct KorviDesktopBarItem
{
    QString label;
    double value = 0;
    QString valueText;
};

// Labelled horizontal bars scaled to the largest value, as wide as the
// parent allows and as high as its rows. With no value above 0 it shows the
// empty message alone. Values that are not numbers, infinite or not above 0
// draw as empty bars.
class KorviDesktopBarList final : public QWidget
{
    Q_OBJECT

public:
    KorviDesktopBarList(const QList<KorviDesktopBarItem> &items, const QString &emptyMessage,
                        QWidget *parent = nullptr);

    bool showsEmptyMessage() const { return m_empty; }
    // How full each row's bar is, from 0 to 1, in item order.
    const QList<double> &fractions() const { return m_fractions; }

    // The fractions for a list of items (0 everywhere when nothing is above 0).
    static QList<double> fractionsFor(const QList<KorviDesktopBarItem> &items);

private:
    QList<double> m_fractions;
    bool m_empty = false;
};
