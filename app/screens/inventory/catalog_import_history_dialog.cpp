/*
 * Lists the catalogue-import jobs fetched over the API and lets the user open, apply or cancel
 * each one from its card. Only load() replaces m_jobs; it and cancel() set m_loading and m_error,
 * from which view() derives the state and showState() picks the page and rebuilds the cards.
 * m_loadSequence ties an answer to the newest request, and m_cancelling holds the ids whose cancel
 * is under way. The coroutines that touch members after a wait first check a QPointer, because the
 * dialog can be destroyed while they are suspended.
 */
#include "catalog_import_history_dialog.h"

#include "app/screens/inventory/catalog_import_apply_approval_dialog.h"
#include "app/screens/inventory/catalog_import_common.h"
#include "app/screens/inventory/catalog_import_details_dialog.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace ci = korvi::catalog_import;

namespace {

// Indexes into m_stack. QStackedWidget numbers its pages from 0 as they are added, so this order
// must match the addWidget calls in the constructor: spinner 0, error 1, empty state 2, job list
// 3.
enum Page {
    LoadingPage,
    FailedPage,
    EmptyPage,
    JobsPage,
};

// The button has no text, so the tooltip doubles as its accessible name. jobButton() finds a
// card's button by this same tooltip, so changing a tip changes what its callers must pass.
QPushButton *toolButton(const QString &icon, const QString &tip, QRgb color)
{
    auto *button = new QPushButton(KorviIcons::icon(icon, QColor::fromRgba(color), 20), QString());
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    KorviTheme::setRole(button, KorviTheme::Role::IconButton);
    // A QPushButton in a QDialog is auto-default unless told otherwise, and Enter could then press
    // it.
    button->setAutoDefault(false);
    return button;
}

QWidget *centred(QWidget *inner)
{
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->addStretch(1);
    column->addWidget(inner, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return holder;
}

} // namespace

// Builds the four pages, then starts the first load. showState() dereferences the refresh button,
// the error label, the stack and the list layout, so it may run only once all of them exist.
CatalogImportHistoryDialog::CatalogImportHistoryDialog(
    std::shared_ptr<korvi::services::PharmacyManagementApi> api, QWidget *parent)
    : QDialog(parent)
    , m_api(std::move(api))
{
    setObjectName(QStringLiteral("catalog-import-history"));
    setWindowTitle(QStringLiteral("سجل معاينات الاستيراد"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 16);
    column->setSpacing(12);
    QHBoxLayout *title = ci::titleRow(QStringLiteral("history"), QStringLiteral("سجل معاينات الاستيراد"));
    m_refresh = toolButton(QStringLiteral("refresh"), QStringLiteral("تحديث"), KorviTheme::primary);
    m_refresh->setObjectName(QStringLiteral("import-history-refresh"));
    // The continuation is empty because load() reports its outcome itself, through the members and
    // showState().
    connect(m_refresh, &QPushButton::clicked, this, [this] { QCoro::connect(load(), this, [] {}); });
    title->addWidget(m_refresh);
    column->addLayout(title);

    m_stack = new QStackedWidget;
    // One size for all pages, so the dialog does not jump as it moves from spinner to error or
    // list.
    m_stack->setFixedSize(contentWidth, contentHeight);
    m_stack->addWidget(centred(new KorviSpinner(36, QColor::fromRgba(KorviTheme::primary))));

    auto *failed = new QWidget;
    auto *failedColumn = new QVBoxLayout(failed);
    auto *cloud = new KorviLabel(KorviIcons::glyph(u"cloud_off"));
    cloud->setFont(KorviIcons::font(48));
    failedColumn->addStretch(1);
    failedColumn->addWidget(cloud, 0, Qt::AlignHCenter);
    m_errorText = new KorviLabel;
    m_errorText->setObjectName(QStringLiteral("import-history-error"));
    // The message can carry text from a failure; with automatic detection, text that looks like
    // markup would be rendered as such.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    KorviTypography::style(700, QColor::fromRgba(KorviTheme::onSurface), 14).applyTo(m_errorText);
    failedColumn->addWidget(m_errorText);
    m_retry = new QPushButton(KorviIcons::icon(u"refresh", QColor::fromRgba(KorviTheme::onPrimary), 20),
                              QStringLiteral("إعادة المحاولة"));
    KorviTheme::setRole(m_retry, KorviTheme::Role::FilledButton);
    m_retry->setAutoDefault(false);
    connect(m_retry, &QPushButton::clicked, this, [this] { QCoro::connect(load(), this, [] {}); });
    failedColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
    failedColumn->addStretch(1);
    m_stack->addWidget(failed);

    m_stack->addWidget(new KorviEmptyState(QStringLiteral("inbox"),
                                           QStringLiteral("لا توجد معاينات استيراد بعد."), QString()));

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 6, 0);
    m_listLayout->setSpacing(8);
    scroll->setWidget(m_list);
    m_stack->addWidget(scroll);
    column->addWidget(m_stack, 1);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("إغلاق"));
    KorviTheme::setRole(close, KorviTheme::Role::TextButton);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(close);
    column->addLayout(actions);

    showState();
    // QCoro tasks start at once, so load() runs up to its first suspension before the constructor
    // goes on.
    QCoro::connect(load(), this, [] {});
    // Smaller than its set size only in a window without room for it.
    korvi::ui::fitContentInWindow(this, m_stack, parent);
}

QString CatalogImportHistoryDialog::jobTitle(const QJsonObject &job)
{
    const QString source = ci::textOf(job.value(QStringLiteral("source_name")));
    return source.isEmpty() ? QStringLiteral("استيراد بدون اسم") : source;
}

QString CatalogImportHistoryDialog::jobSubtitle(const QJsonObject &job)
{
    QStringList parts;
    const QString file = ci::textOf(job.value(QStringLiteral("file_name")));
    if (!file.isEmpty())
        parts.append(file);
    const auto count = [&job](const char *key) {
        return QString::number(ci::intOf(job.value(QLatin1String(key))));
    };
    parts.append(QStringLiteral("الكل: ") + count("total_rows"));
    parts.append(QStringLiteral("جاهز: ") + count("valid_rows"));
    parts.append(QStringLiteral("غير صالح: ") + count("invalid_rows"));
    parts.append(QStringLiteral("مكرر: ") + count("duplicate_rows"));
    return parts.join(QStringLiteral(" • "));
}

// Any status other than these two counts as cancellable, even an empty or unknown one. A new final
// status has to be added here, or its cards keep the cancel button.
bool CatalogImportHistoryDialog::mayCancel(const QJsonObject &job)
{
    const QString status = ci::textOf(job.value(QStringLiteral("status")));
    return status != QStringLiteral("cancelled") && status != QStringLiteral("applied");
}

// Uses the parent only to create the dialog and touches nothing of it after the wait. The back
// button and Escape both reject, so both end in false.
QCoro::Task<bool> CatalogImportHistoryDialog::confirmCancel(QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("import-cancel-confirm"));
    dialog->setWindowTitle(QStringLiteral("إلغاء معاينة الاستيراد"));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(22, 18, 22, 16);
    column->setSpacing(14);
    column->addLayout(ci::titleRow(QStringLiteral("cancel"), QStringLiteral("إلغاء معاينة الاستيراد")));
    auto *text =
        new KorviLabel(QStringLiteral("سيتم إلغاء عملية الاستيراد فقط. لن تُحذف منتجات أو كميات من المخزون."));
    text->setWordWrap(true);
    KorviTypography::style(500, QColor::fromRgba(KorviTheme::onSurface), 14).applyTo(text);
    column->addWidget(text);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *back = new QPushButton(QStringLiteral("رجوع"));
    back->setObjectName(QStringLiteral("import-cancel-back"));
    KorviTheme::setRole(back, KorviTheme::Role::TextButton);
    back->setAutoDefault(false);
    QObject::connect(back, &QPushButton::clicked, dialog, &QDialog::reject);
    actions->addWidget(back);
    auto *confirm = new QPushButton(QStringLiteral("تأكيد الإلغاء"));
    confirm->setObjectName(QStringLiteral("import-cancel-confirm-button"));
    KorviTheme::setRole(confirm, KorviTheme::Role::FilledButton);
    confirm->setAutoDefault(false);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    actions->addWidget(confirm);
    column->addLayout(actions);
    dialog->setMinimumWidth(460);
    auto waiting = korvi::ui::openAndWait(dialog);
    const int result = co_await std::move(waiting);
    co_return result == QDialog::Accepted;
}

// Say load 2, from the refresh button, is still waiting when a cancel finishes and starts load 3.
// When 2 answers it finds m_loadSequence at 3 and leaves without touching anything, not even
// m_loading, which load 3 will clear.
QCoro::Task<> CatalogImportHistoryDialog::load()
{
    const QPointer<CatalogImportHistoryDialog> self(this);
    const int sequence = ++m_loadSequence;
    m_loading = true;
    m_error.reset();
    showState();
    // The copy lives in the coroutine frame and keeps the API object alive through the request
    // even if the dialog goes away.
    const std::shared_ptr<korvi::services::PharmacyManagementApi> api = m_api;
    QList<QJsonObject> jobs;
    std::exception_ptr failure;
    try {
        auto listing = api->listCatalogImportJobs();
        jobs = co_await std::move(listing);
    } catch (...) {
        // Kept for later, so that a failure passes the same checks as a success before it may
        // change the dialog.
        failure = std::current_exception();
    }
    // The order matters: with the dialog gone, reading m_loadSequence would touch freed memory.
    if (!self || sequence != m_loadSequence)
        co_return;
    m_loading = false;
    // A failure leaves the former m_jobs in place, but view() reports Failed for as long as
    // m_error is set.
    if (failure)
        m_error = ci::failureText(failure, QStringLiteral("تعذر تحميل سجل المعاينات: "));
    else
        m_jobs = std::move(jobs);
    showState();
}

// The job is taken by value so that the coroutine owns it; a reference into m_jobs could dangle
// after a reload. A job without a positive id makes the click do nothing. No member is read after
// the wait, so no QPointer is needed.
QCoro::Task<> CatalogImportHistoryDialog::showDetails(QJsonObject job)
{
    const qint64 id = ci::intOf(job.value(QStringLiteral("id")));
    if (id <= 0)
        co_return;
    auto waiting = korvi::ui::openAndWait(new CatalogImportDetailsDialog(m_api, id, this));
    co_await std::move(waiting);
}

// The list is reloaded however the approval dialog ends, so the cards show the server's current
// status. Only an accepted dialog adds the id to m_applied, which keeps it across reloads.
QCoro::Task<> CatalogImportHistoryDialog::openApplyApproval(QJsonObject job)
{
    const qint64 id = ci::intOf(job.value(QStringLiteral("id")));
    if (id <= 0)
        co_return;
    const QPointer<CatalogImportHistoryDialog> self(this);
    auto waiting = korvi::ui::openAndWait(new CatalogImportApplyApprovalDialog(m_api, id, this));
    const int result = co_await std::move(waiting);
    if (!self)
        co_return;
    if (result == QDialog::Accepted)
        m_applied.insert(id);
    auto reloading = load();
    co_await std::move(reloading);
}

// Marks the id, asks, sends the request and reloads. While the dialog lives, the id must leave
// m_cancelling on every way out: declined, failed or done.
QCoro::Task<> CatalogImportHistoryDialog::cancel(QJsonObject job)
{
    const qint64 id = ci::intOf(job.value(QStringLiteral("id")));
    if (id <= 0 || m_cancelling.contains(id))
        co_return;
    const QPointer<CatalogImportHistoryDialog> self(this);
    // Held from the first click: a second click while the confirmation or
    // the request is open must not send the cancel twice.
    m_cancelling.insert(id);
    // Rebuilds the cards; jobCard() reads m_cancelling and disables this job's cancel button.
    showState();
    auto asking = confirmCancel(this);
    const bool confirmed = co_await std::move(asking);
    if (!self)
        co_return;
    if (!confirmed) {
        // Nothing was sent. Without this release the job's cancel button would stay disabled until
        // the dialog is closed.
        m_cancelling.remove(id);
        showState();
        co_return;
    }
    const std::shared_ptr<korvi::services::PharmacyManagementApi> api = m_api;
    std::exception_ptr failure;
    try {
        auto cancelling = api->cancelCatalogImportJob(id);
        co_await std::move(cancelling);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Released before the reload, so that the new cards offer the cancel again if the job's status
    // still allows it.
    m_cancelling.remove(id);
    if (failure) {
        // Makes a load still under way stale, so its late answer cannot replace this error. That
        // load will then return without clearing m_loading, so the flag is cleared here; otherwise
        // the spinner would stay.
        ++m_loadSequence;
        m_loading = false;
        m_error = ci::failureText(failure, QStringLiteral("تعذر إلغاء المعاينة: "));
        showState();
        co_return;
    }
    auto reloading = load();
    co_await std::move(reloading);
}

// Loading wins over an error, and an error over the list. With three jobs held, m_loading false
// and m_error set, the result is Failed.
CatalogImportHistoryDialog::View CatalogImportHistoryDialog::view() const
{
    if (m_loading)
        return View::Loading;
    if (m_error)
        return View::Failed;
    return m_jobs.isEmpty() ? View::Empty : View::Jobs;
}

// isVisibleTo(m_list) asks whether the button would show if the list did, so the lookup also works
// while the list page or the dialog is hidden.
QPushButton *CatalogImportHistoryDialog::jobButton(qint64 jobId, const QString &tooltip) const
{
    for (QPushButton *button : m_list->findChildren<QPushButton *>()) {
        if (button->isVisibleTo(m_list) && button->property("importJobId").toLongLong() == jobId &&
            button->toolTip() == tooltip)
            return button;
    }
    return nullptr;
}

// Must follow each change to m_loading, m_error, m_jobs or m_cancelling. Only the Jobs case
// rebuilds the cards; the others return early and leave the old ones on the page that is not
// shown.
void CatalogImportHistoryDialog::showState()
{
    m_refresh->setEnabled(!m_loading);
    m_errorText->setText(m_error.value_or(QString()));
    switch (view()) {
    case View::Loading:
        m_stack->setCurrentIndex(LoadingPage);
        return;
    case View::Failed:
        m_stack->setCurrentIndex(FailedPage);
        return;
    case View::Empty:
        m_stack->setCurrentIndex(EmptyPage);
        return;
    case View::Jobs:
        break;
    }
    // Without this, each call would append the whole list again.
    ci::clearLayout(m_listLayout);
    for (const QJsonObject &job : std::as_const(m_jobs))
        m_listLayout->addWidget(jobCard(job));
    // Takes up the spare height, so that a few cards stay at the top instead of spreading over the
    // page.
    m_listLayout->addStretch(1);
    m_stack->setCurrentIndex(JobsPage);
}

// The click handlers capture their own copy of the job, since the reference points into m_jobs,
// which load() replaces.
QWidget *CatalogImportHistoryDialog::jobCard(const QJsonObject &job)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("import-job"));
    // The object name in the selector keeps the border on the card; a bare QFrame rule would also
    // match frames inside it, and a QLabel is a QFrame.
    card->setStyleSheet(
        QStringLiteral("QFrame#import-job { background-color: %1; border: 1px solid %2; "
                       "border-radius: 14px; }")
            .arg(QColor::fromRgba(KorviTheme::surface).name(), QColor::fromRgba(KorviTheme::outline).name()));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new KorviLabel(jobTitle(job));
    title->setTextFormat(Qt::PlainText);
    KorviTypography::style(800, QColor::fromRgba(KorviTheme::onSurface), 14).applyTo(title);
    texts->addWidget(title);
    auto *subtitle = new KorviLabel(jobSubtitle(job));
    subtitle->setTextFormat(Qt::PlainText);
    KorviTypography::style(500, QColor::fromRgba(KorviTheme::onSurfaceVariant), 12).applyTo(subtitle);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    row->addWidget(ci::chip(ci::statusLabel(ci::textOf(job.value(QStringLiteral("status"))))), 0,
                   Qt::AlignVCenter);

    const qint64 id = ci::intOf(job.value(QStringLiteral("id")));
    auto *details =
        toolButton(QStringLiteral("visibility"), QStringLiteral("عرض التفاصيل"), KorviTheme::primary);
    // Together with the tooltip, this property is how jobButton() tells one card's buttons from
    // another's.
    details->setProperty("importJobId", id);
    connect(details, &QPushButton::clicked, this,
            [this, job] { QCoro::connect(showDetails(job), this, [] {}); });
    row->addWidget(details);
    auto *apply =
        toolButton(QStringLiteral("fact_check"), QStringLiteral("قرارات وتطبيق نهائي"), KorviTheme::primary);
    apply->setProperty("importJobId", id);
    connect(apply, &QPushButton::clicked, this,
            [this, job] { QCoro::connect(openApplyApproval(job), this, [] {}); });
    row->addWidget(apply);
    // A cancelled or applied job gets no cancel button; one whose cancel is under way gets a
    // disabled one, also after the cards are rebuilt.
    if (mayCancel(job)) {
        auto *cancelButton =
            toolButton(QStringLiteral("cancel"), QStringLiteral("إلغاء المعاينة"), KorviTheme::error);
        cancelButton->setProperty("importJobId", id);
        cancelButton->setEnabled(!m_cancelling.contains(id));
        connect(cancelButton, &QPushButton::clicked, this,
                [this, job] { QCoro::connect(cancel(job), this, [] {}); });
        row->addWidget(cancelButton);
    }
    return card;
}
