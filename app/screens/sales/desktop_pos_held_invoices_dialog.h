#pragma once

#include "app/pos/desktop_pos_draft.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDialog>
#include <QList>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;
class QWidget;

namespace korvi::design {
class KorviLabel;
}

// The list of held invoices: the title with their number, one entry each
// (receipt icon, title, "N مادة • total • date", a delete button) or the
// empty state, and "إغلاق". Clicking an entry closes the list with it; the
// delete button removes it at once through the page and the list is shown
// again as the page reloaded it.
class DesktopPosHeldInvoicesDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int contentWidth = 660;
    static constexpr int contentHeight = 430;

    // Removes a held invoice and gives the held invoices as reloaded.
    using Deletion = std::function<QCoro::Task<QList<DesktopPosDraft>>(QString)>;

    DesktopPosHeldInvoicesDialog(const QList<DesktopPosDraft> &drafts, Deletion deletion, QWidget *parent = nullptr);

    // year/month/day hour:minute in local time, two digits each but the year.
    static QString formatDateTime(const QDateTime &time);
    static QString entryDetail(const DesktopPosDraft &draft);
    // What the empty list says.
    static QString emptyMessage();

    void setDrafts(const QList<DesktopPosDraft> &drafts);
    const QList<DesktopPosDraft> &drafts() const { return m_drafts; }
    QString countText() const;
    QList<QPushButton *> entryButtons() const { return m_entries; }
    QList<QPushButton *> deleteButtons() const { return m_deletes; }
    QPushButton *closeButton() const { return m_close; }
    std::optional<DesktopPosDraft> chosen() const { return m_chosen; }

    static QCoro::Task<std::optional<DesktopPosDraft>> pick(QWidget *parent, QList<DesktopPosDraft> drafts,
                                                            Deletion deletion);

private:
    QCoro::Task<> deleteDraft(QString id);

    QList<DesktopPosDraft> m_drafts;
    Deletion m_deletion;
    korvi::design::KorviLabel *m_count;
    QWidget *m_content;
    QVBoxLayout *m_list;
    QList<QPushButton *> m_entries;
    QList<QPushButton *> m_deletes;
    QPushButton *m_close;
    std::optional<DesktopPosDraft> m_chosen;
};
