#pragma once

#include "app/pos/desktop_pos_line.h"

#include <QFrame>
#include <QPushButton>
#include <QToolButton>
#include <QVariantAnimation>

class QHBoxLayout;

namespace korvi::design {
class KorviLabel;
}

// One row of the invoice: the quantity in a square, the product name (on at
// most two lines) over
// "barcode • unit • متوفر N", a stepper, the price box (unit price over the
// line total) and a delete button. Clicking elsewhere on the row selects it.
// The row is updated in place when its line changes.
class DesktopPosLineTile final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int highlightMs = 170;
    // Narrower than this beside the controls, the controls go under the name.
    static constexpr int minimumNameWidth = 170;
    static constexpr int maxNameLines = 2;

    explicit DesktopPosLineTile(const DesktopPosLine &line, QWidget *parent = nullptr);

    // The whole units of the line's unit in its stock (0 without stock).
    static qint64 unitsInStock(const DesktopPosLine &line);
    // "barcode • unit • متوفر N", with "بدون باركود" for a line without one.
    static QString detailText(const DesktopPosLine &line);

    const DesktopPosLine &line() const { return m_line; }
    QString key() const { return m_line.key(); }
    void setLine(const DesktopPosLine &line);
    // Whether the cart lets the line go up, or down, by one: the stock left
    // after the item's other lines, and the unit's minimum order.
    void setStepLimits(bool canRaise, bool canLower);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // The highlight has reached the selection's look (no fade under way).
    bool highlightSettled() const { return m_highlightAnimation.state() == QAbstractAnimation::Stopped; }

    QString quantityText() const;
    QString detail() const;
    // The product name as the row shows it, its lines joined by "\n".
    QString shownName() const;
    QString priceText() const;
    QString totalText() const;
    QAbstractButton *minusButton() const { return m_minus; }
    QAbstractButton *plusButton() const { return m_plus; }
    QAbstractButton *quantityButton() const { return m_quantityButton; }
    QAbstractButton *priceButton() const { return m_priceButton; }
    QAbstractButton *deleteButton() const { return m_delete; }
    // True while the controls stand on a row of their own under the name.
    bool controlsBelow() const { return m_twoRows; }
    // The price box on a row of its own, under the stepper: the tile is
    // too narrow for it beside them.
    bool priceBelow() const { return m_priceAlone; }

Q_SIGNALS:
    void stepRequested(const QString &key, int step);
    void quantityRequested(const QString &key);
    void priceRequested(const QString &key);
    void removeRequested(const QString &key);
    void selectRequested(const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void refreshSteps();
    void elide();
    void placeControls();
    void fitQuantity();
    void updateMinimumHeight();

    DesktopPosLine m_line;
    bool m_selected = false;
    bool m_canRaise = false;
    bool m_canLower = false;
    qreal m_highlight = 0;
    QVariantAnimation m_highlightAnimation;
    korvi::design::KorviLabel *m_square;
    korvi::design::KorviLabel *m_name;
    korvi::design::KorviLabel *m_detail;
    QToolButton *m_minus;
    QToolButton *m_quantityButton;
    QToolButton *m_plus;
    QPushButton *m_priceButton;
    QToolButton *m_delete;
    QWidget *m_controls = nullptr;
    QHBoxLayout *m_top = nullptr;
    QHBoxLayout *m_bottom = nullptr;
    QHBoxLayout *m_priceRow = nullptr;
    bool m_twoRows = false;
    bool m_priceAlone = false;
    bool m_deleteUp = false;
    // What the name and the detail were last fitted to: a resize that
    // leaves their widths (a new height, the row shown) fits nothing again.
    QString m_wrappedName;
    int m_wrappedWidth = -1;
    Qt::LayoutDirection m_wrappedDirection = Qt::LayoutDirectionAuto;
    QString m_fittedDetail;
    int m_fittedDetailWidth = -1;
};
