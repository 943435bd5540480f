/*
 * Shows held invoices as clickable rows and hands the picked draft to a waiting coroutine.
 * setDrafts() rebuilds the whole list from the drafts it is given, once at construction and again
 * after a deletion that succeeds. Clicking a row stores its draft and accepts the dialog, and
 * pick() copies the draft out at that moment. The delete button goes through deleteDraft(), which
 * passes the id to the caller's callback and shows the list it returns; the dialog does not take
 * entries off its own list.
 */
#include "desktop_pos_held_invoices_dialog.h"

#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

// Members are initialised in the order the class declares them, so m_content has to stay declared
// before m_list, which is built on it.
DesktopPosHeldInvoicesDialog::DesktopPosHeldInvoicesDialog(const QList<DesktopPosDraft> &drafts,
                                                           Deletion deletion, QWidget *parent)
    : QDialog(parent)
    , m_deletion(std::move(deletion))
    , m_count(new KorviLabel)
    , m_content(new QWidget)
    , m_list(new QVBoxLayout(m_content))
    , m_close(new QPushButton(QStringLiteral("إغلاق")))
{
    setObjectName(QStringLiteral("pos-held-invoices"));
    setWindowTitle(QStringLiteral("الفواتير المعلقة"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 16);
    column->setSpacing(12);
    auto *titleRow = new QHBoxLayout;
    auto *title = new KorviLabel(QStringLiteral("الفواتير المعلقة"));
    title->setFont(KorviTypography::font(800, 17));
    titleRow->addWidget(title, 1);
    m_count->setFont(KorviTypography::font(800, 14));
    m_count->setObjectName(QStringLiteral("pos-held-count"));
    titleRow->addWidget(m_count);
    column->addLayout(titleRow);

    auto *scroll = new QScrollArea;
    // The content follows the width of the view. With the horizontal bar off, anything wider would
    // be out of reach.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedSize(contentWidth, contentHeight);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    scroll->setWidget(m_content);
    column->addWidget(scroll);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    KorviTheme::setRole(m_close, KorviTheme::Role::TextButton);
    m_close->setAutoDefault(false);
    buttons->addWidget(m_close);
    column->addLayout(buttons);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it fills m_list and then gives the content its tab place, which needs the
    // close button to be in the dialog already.
    setDrafts(drafts);
}

QString DesktopPosHeldInvoicesDialog::formatDateTime(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

QString DesktopPosHeldInvoicesDialog::entryDetail(const DesktopPosDraft &draft)
{
    qint64 pieces = 0;
    qint64 total = 0;
    // A draft whose totals cannot be worked out still gets its entry, with 0 pieces and a total of
    // 0, so it can be picked or deleted like the others.
    if (const std::optional<DesktopPosTotals> totals = draft.cart().tryTotals()) {
        pieces = totals->itemsCount;
        total = totals->totalIqd;
    }
    return QString::number(pieces) + QStringLiteral(" مادة • ") + iqFormat(total) + QStringLiteral(" • ") +
           formatDateTime(draft.savedAt());
}

QString DesktopPosHeldInvoicesDialog::countText() const
{
    return m_count->text();
}

QString DesktopPosHeldInvoicesDialog::emptyMessage()
{
    // Names the key that holds an invoice, the way into this list.
    return QStringLiteral("استخدم ") + korvi::ui::leftToRightRun(QStringLiteral("F6")) +
           QStringLiteral(" لتعليق الفاتورة الحالية واستعادتها لاحقاً.");
}

void DesktopPosHeldInvoicesDialog::setDrafts(const QList<DesktopPosDraft> &drafts)
{
    m_drafts = drafts;
    // These lists hold plain pointers to buttons that are about to be deleted, so they are emptied
    // together with the rows.
    m_entries.clear();
    m_deletes.clear();
    // takeAt() hands over the layout item but not its widget, so both are disposed of here; the
    // stretch has no widget. The widget is hidden at once because deleteLater() acts later and the
    // old row would show until then. Its deletion is deferred because a rebuild can stem from the
    // click of a button inside that very row.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_count->setText(QString::number(drafts.size()));
    // The empty state stands alone: this path returns before the stretch and the tab order, which
    // concern the rows.
    if (drafts.isEmpty()) {
        m_list->addWidget(new KorviEmptyState(QStringLiteral("pause_circle"),
                                              QStringLiteral("لا توجد فواتير معلقة"), emptyMessage()));
        return;
    }
    for (int index = 0; index < drafts.size(); ++index) {
        const DesktopPosDraft &draft = drafts.at(index);
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(6);
        // The entry, read from the start like any list row: the receipt
        // icon, then the title in bold over its figures. A click takes it up.
        auto *entry = new QPushButton;
        entry->setObjectName(QStringLiteral("pos-held-entry-") + draft.id());
        KorviTheme::setRole(entry, KorviTheme::Role::TextButton);
        entry->setAccessibleName(draft.title() + QStringLiteral(" • ") + entryDetail(draft));
        entry->setToolTip(draft.title());
        entry->setAutoDefault(false);
        entry->setCursor(Qt::PointingHandCursor);
        entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *inside = new QHBoxLayout(entry);
        inside->setContentsMargins(10, 8, 10, 8);
        inside->setSpacing(12);
        auto *icon = new KorviLabel(KorviIcons::glyph(u"receipt"));
        icon->setFont(KorviIcons::font(24));
        QPalette accent = icon->palette();
        accent.setColor(QPalette::WindowText, QColor::fromRgba(KorviTheme::primary));
        icon->setPalette(accent);
        inside->addWidget(icon, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(2);
        auto *title = new KorviLabel(draft.title());
        title->setObjectName(QStringLiteral("pos-held-title"));
        title->setFont(KorviTypography::font(800, 14));
        // An ignored width hint lets the layout decide the width, so a long title cannot push the
        // row wider than the view.
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *detail = new KorviLabel(entryDetail(draft));
        detail->setObjectName(QStringLiteral("pos-held-detail"));
        detail->setFont(KorviTypography::font(500, 12));
        detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QPalette muted = detail->palette();
        muted.setColor(QPalette::WindowText, QColor::fromRgba(KorviTheme::onSurfaceVariant));
        detail->setPalette(muted);
        texts->addWidget(title);
        texts->addWidget(detail);
        inside->addLayout(texts, 1);
        // A button sizes itself by its own text, not by what it holds, and
        // its style sheet's minimum height wins over one set here: the row
        // gives it the height of its texts instead.
        row->setMinimumHeight(std::max(60, inside->sizeHint().height()) + 8);
        // The texts only show; the button under them takes the clicks.
        for (QWidget *part :
             {static_cast<QWidget *>(icon), static_cast<QWidget *>(title), static_cast<QWidget *>(detail)})
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The draft is captured by value, since the reference points into a list that may be gone
        // by the time of the click. m_chosen is set before accept() because pick() reads it while
        // accepted is being emitted.
        connect(entry, &QPushButton::clicked, this, [this, draft] {
            m_chosen = draft;
            accept();
        });
        line->addWidget(entry, 1);
        auto *remove = new QPushButton(
            KorviIcons::icon(QStringLiteral("delete_outline"), QColor::fromRgba(KorviTheme::error), 20),
            QString());
        remove->setToolTip(QStringLiteral("حذف"));
        remove->setObjectName(QStringLiteral("pos-held-delete-") + draft.id());
        KorviTheme::setRole(remove, KorviTheme::Role::IconButton);
        remove->setAutoDefault(false);
        const QString id = draft.id();
        // The click handler returns while the deletion is still under way. The empty callback is
        // there because deleteDraft() updates the list itself.
        connect(remove, &QPushButton::clicked, this,
                [this, id] { QCoro::connect(deleteDraft(id), this, [] {}); });
        line->addWidget(remove);
        m_list->addWidget(row);
        m_entries.append(entry);
        m_deletes.append(remove);
        // Dividers go between rows and not after the last: three drafts get two.
        if (index + 1 < drafts.size()) {
            auto *divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            m_list->addWidget(divider);
        }
    }
    // Takes up the spare height, so a few rows stay together at the top instead of spreading over
    // the view.
    m_list->addStretch(1);
    // Tab goes down the entries before the close button under them.
    korvi::ui::takeTabPlace(m_content);
}

// The id is taken by value so that the coroutine owns it across the wait, whatever happens to the
// button and the lambda it came from.
QCoro::Task<> DesktopPosHeldInvoicesDialog::deleteDraft(QString id)
{
    // Calling an empty std::function would throw, so without a callback the delete button does
    // nothing.
    if (!m_deletion)
        co_return;
    // The dialog can be closed and destroyed during the wait; after it, members may be touched
    // only if this pointer is still set.
    const QPointer<DesktopPosHeldInvoicesDialog> self(this);
    // The local copy keeps the callable and what it captured alive until the deletion ends, even
    // if the dialog and its m_deletion go first.
    const Deletion deletion = m_deletion;
    std::optional<QList<DesktopPosDraft>> reloaded;
    try {
        auto deleting = deletion(id);
        reloaded = co_await std::move(deleting);
    } catch (...) {
        // The page reports the failure; the list stays as it was.
    }
    // An empty list is still a result: after the last invoice is deleted, reloaded holds a list of
    // size 0 and the empty state appears. Only a failure leaves reloaded without a value.
    if (self && reloaded)
        setDrafts(*reloaded);
}

// Gives the clicked draft, or nullopt when the list is closed without a choice. Deletions made
// before closing stand either way, so nullopt does not mean that the held invoices are unchanged.
QCoro::Task<std::optional<DesktopPosDraft>>
DesktopPosHeldInvoicesDialog::pick(QWidget *parent, QList<DesktopPosDraft> drafts, Deletion deletion)
{
    auto *dialog = new DesktopPosHeldInvoicesDialog(drafts, std::move(deletion), parent);
    // Shared by the lambda and the coroutine, so the chosen draft outlives the dialog it is copied
    // from.
    auto chosen = std::make_shared<std::optional<DesktopPosDraft>>();
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, chosen] { *chosen = dialog->chosen(); });
    auto waiting = korvi::ui::openAndWait(dialog);
    const int result = co_await std::move(waiting);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *chosen;
}
