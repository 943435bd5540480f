#pragma once

#include "app/pos/desktop_pos_cart.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QTimer>

class DesktopPosInvoiceActionStrip;
class DesktopPosLineTile;
class DesktopPosPanelHeader;
class DesktopPosTotalsStrip;
class KorviEmptyState;
class QScrollArea;
class QVBoxLayout;

// The invoice panel of the point of sale: its header, the action strip, the
// lines (one row each, 6 pixels apart, updated in place: a row is built when
// its line appears, changed only when its line changed and dropped when its
// line leaves), and the totals strip. Lower than 460 pixels the lines area
// is 185 high and the whole panel scrolls. The lines area never shows fewer
// than the first three rows whole: in a short panel the whole panel scrolls
// (the totals below them) rather than leaving a row and a half in view.
//
// A row takes a few milliseconds to build (ten widgets, each polished by
// the application's style sheet), and a scanned line waits for it. So one
// spare row is built, hidden, while the panel is idle, and the next new
// line takes it.
class DesktopPosInvoicePanel final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int lowHeight = 460;
    static constexpr int lowLinesMinHeight = 96;
    static constexpr int rowsInView = 3;
    static constexpr int spareFallbackMs = 250;

    explicit DesktopPosInvoicePanel(QWidget *parent = nullptr);

    // "N صنف • M قطعة".
    static QString subtitleFor(const DesktopPosCart &cart);

    void setCart(const DesktopPosCart &cart, const QString &selectedKey);
    void setSelectedKey(const QString &selectedKey);

    DesktopPosPanelHeader *header() const { return m_header; }
    DesktopPosInvoiceActionStrip *actionStrip() const { return m_strip; }
    DesktopPosTotalsStrip *totalsStrip() const { return m_totals; }
    KorviEmptyState *emptyState() const { return m_empty; }
    QScrollArea *linesArea() const { return m_linesArea; }
    // The rows in cart order.
    QList<DesktopPosLineTile *> tiles() const;
    DesktopPosLineTile *tileFor(const QString &key) const { return m_tiles.value(key); }
    bool isLow() const { return m_low; }
    // How many rows were put in place for new lines since the panel was
    // made (rows kept across edits are not built again).
    int rowsBuilt() const { return m_rowsBuilt; }
    // The row the next new line takes, hidden until then; null while none
    // is ready.
    DesktopPosLineTile *spareRow() const;

Q_SIGNALS:
    void stepRequested(const QString &key, int step);
    void quantityRequested(const QString &key);
    void priceRequested(const QString &key);
    void removeRequested(const QString &key);
    void selectRequested(const QString &key);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The spare row given this line, or a new row when none is ready.
    DesktopPosLineTile *takeRow(const DesktopPosLine &line);
    void prepareSpareRow();
    // Scrolls the lines so that the selected one is in view.
    void revealSelected();
    void applyHeight();
    // The height the first rows need, with the gaps between them.
    int firstRowsHeight() const;

    DesktopPosPanelHeader *m_header;
    DesktopPosInvoiceActionStrip *m_strip;
    QScrollArea *m_outer;
    QScrollArea *m_linesArea;
    QWidget *m_linesContent;
    QVBoxLayout *m_linesLayout;
    KorviEmptyState *m_empty;
    DesktopPosTotalsStrip *m_totals;
    QHash<QString, DesktopPosLineTile *> m_tiles;
    QStringList m_order;
    QString m_selectedKey;
    bool m_low = false;
    int m_rowsBuilt = 0;
    QPointer<DesktopPosLineTile> m_spare;
    // The row last given to a new line until its first paint, which starts
    // the next spare's making.
    // Held as a plain object: the panel's event filter compares it with a
    // row that may be half destroyed, which is no longer a line tile.
    QPointer<QObject> m_rowAwaitingPaint;
    // Makes the spare: at once after the frame that painted the last new
    // row, or spareFallbackMs after that row was given when it was not
    // painted by then.
    QTimer m_spareTimer;
};
