#pragma once

#include "app/services/desktop_stocktake_draft.h"

#include <QAbstractListModel>
#include <QRgb>
#include <QStyledItemDelegate>

#include <functional>

class QLineEdit;
namespace korvi::design {
class KorviLabel;
}

// The lines of a stocktake draft that match the search, one row each, in
// the draft's order. A new draft with the same rows changes only the rows
// whose line changed (dataChanged, never a reset), so the count field a
// user is typing in stays and keeps the focus; only a new search, or a draft
// with other lines, resets the rows.
class DesktopStocktakeListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        // The count as the field shows it: empty without one.
        CountTextRole,
        // "لم يُعد", "مطابق" or "الفرق " and the signed difference.
        StateRole,
        // True when the state is a difference (shown in amber).
        DifferenceRole,
    };

    explicit DesktopStocktakeListModel(QObject *parent = nullptr);

    void setDraft(const DesktopStocktakeDraft &draft);
    void setSearch(const QString &text);

    const DesktopStocktakeLine &lineAt(int row) const;
    int rowOfItem(qint64 itemId) const;

    static QString stateText(const DesktopStocktakeLine &line);
    // The largest count a line takes: no shelf holds more of one item, so a
    // longer number is a code a scanner typed into the field. A line whose
    // recorded stock is larger still takes that much.
    static constexpr qint64 countCeiling = 999999;
    static qint64 countLimit(const DesktopStocktakeLine &line);
    static QString countRefusedText();
    // The search rule: the trimmed, lower-cased text inside the lower-cased
    // name, a space and the barcode; an empty text matches every line.
    static bool matches(const DesktopStocktakeLine &line, const QString &search);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<DesktopStocktakeLine> shownLines(const DesktopStocktakeDraft &draft) const;

    DesktopStocktakeDraft m_draft;
    QString m_search;
    QList<DesktopStocktakeLine> m_rows;
};

// One line as a card: the name and barcode, the expected quantity, the
// count field and the state. The view keeps one open on every row.
class DesktopStocktakeCard final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int height = 76;
    static constexpr int countFieldWidth = 170;

    explicit DesktopStocktakeCard(QWidget *parent = nullptr);

    void showLine(const QModelIndex &index);
    qint64 itemId() const { return m_itemId; }
    QLineEdit *countField() const { return m_count; }
    // The state as the model gives it, without the display's direction marks.
    QString stateText() const;
    // Under the name: the barcode, or, while the line's applied difference
    // has no known outcome, pendingText.
    korvi::design::KorviLabel *detailLabel() const { return m_barcode; }
    // The line's name, as the stocktake sheet prints it, on one line.
    korvi::design::KorviLabel *nameLabel() const { return m_name; }
    static QString pendingText();

Q_SIGNALS:
    // The count text after a change by the user, digits only.
    void countEdited(qint64 itemId, const QString &text);
    // The field refused a count above the line's limit and shows again the
    // count it held before that typing began.
    void countRefused(qint64 itemId);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    qint64 m_itemId = 0;
    qint64 m_countLimit = DesktopStocktakeListModel::countCeiling;
    // The field's text when it took the focus: what a refused count goes
    // back to, since a scanner's code arrives one digit at a time and its
    // first digits already looked like a count.
    QString m_countBeforeTyping;
    // After a refusal the rest of the code's digits are dropped, until its
    // Enter, another key or the focus leaving the field.
    bool m_refusing = false;
    korvi::design::KorviLabel *m_name;
    korvi::design::KorviLabel *m_barcode;
    korvi::design::KorviLabel *m_expected;
    QLineEdit *m_count;
    korvi::design::KorviLabel *m_state;
    QRgb m_stateTint = 0;
    QString m_stateText;
    bool m_pendingShown = false;
};

// Makes the cards of the list view and hands their count changes on.
class DesktopStocktakeCardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using CountEdited = std::function<void(qint64 itemId, const QString &text)>;
    using CountRefused = std::function<void(qint64 itemId)>;

    explicit DesktopStocktakeCardDelegate(CountEdited onCountEdited, CountRefused onCountRefused,
                                          QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    CountEdited m_onCountEdited;
    CountRefused m_onCountRefused;
};
