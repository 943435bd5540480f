/*
 * Shows an import job with its rows and applies it to the stock once the job's phrase has been
 * typed. load reads the job into m_answer, and apply checks the phrase, sends the job and closes
 * the dialog on success. Both change a few members (m_loading, m_applying, m_error, m_answer) and
 * then call showState, which derives the whole view from them. Loading takes precedence over an
 * error, and an error over the rows. The static helpers turn a row's JSON into the texts that the
 * delegate paints.
 */
#include "catalog_import_apply_approval_dialog.h"

#include "app/screens/inventory/catalog_import_common.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_pill.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>

using korvi::catalog_import::Panel;
using korvi::design::KorviBusyButton;
using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace ci = korvi::catalog_import;

namespace {

// Page indexes of m_stack, in the order in which the constructor adds the pages; showState and
// emptyText rely on the match.
enum Page {
    LoadingPage,
    RowsPage,
    ErrorPage,
};

constexpr int rowHeight = 52;

} // namespace

// Counts what stands in the way of applying. The tests are independent, so one row can count
// twice. Take an invalid row without a decision, an invalid skipped row, and a valid row 7 to be
// created locally with a duplicate flag: rows is 3, undecided 1, invalidNotSkipped 1, and
// flaggedCreations holds 7.
CatalogImportApplyCounts CatalogImportApplyCounts::of(const QList<QJsonObject> &rows)
{
    CatalogImportApplyCounts counts;
    counts.rows = int(rows.size());
    for (const QJsonObject &row : rows) {
        const QString action = ci::textOf(row.value(QStringLiteral("decision_action")));
        if (action.isEmpty())
            ++counts.undecided;
        if (ci::textOf(row.value(QStringLiteral("validation_status"))) == QStringLiteral("invalid") &&
            action != ci::actionSkip)
            ++counts.invalidNotSkipped;
        // The row's number in the file is kept instead of a count, because the warning names the
        // rows to correct.
        if (action == ci::actionCreateLocal &&
            !ci::decodeList(row.value(QStringLiteral("duplicate_flags"))).isEmpty())
            counts.flaggedCreations.append(ci::intOf(row.value(QStringLiteral("row_number"))));
    }
    return counts;
}

QSize CatalogImportApplyRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The height is the same for any row, which is what lets the view treat its items as uniform.
    return {option.rect.width(), rowHeight};
}

void CatalogImportApplyRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    // The painter is shared with the view and the other rows, so font, pen and brush are put back
    // by the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A 52 high row leaves a box of 46, so title and subtitle get 23 each and the 30 high badge
    // fits in the middle.
    const QRect box = option.rect.adjusted(4, 3, -4, -3);
    const QRect badgeLogical(box.left(), box.center().y() - 15, 30, 30);
    // Positions are worked out left to right and then mirrored for Arabic. In a 400 wide row
    // starting at 0 the box runs from 4 to 395; the badge at 4 to 33 moves to 366 to 395.
    const QRect badge = QStyle::visualRect(option.direction, box, badgeLogical);
    painter->setBrush(QColor::fromRgba(KorviTheme::primaryContainer));
    painter->setPen(Qt::NoPen);
    painter->drawEllipse(badge);
    painter->setPen(QColor::fromRgba(KorviTheme::primary));
    painter->setFont(KorviTypography::font(800, 11));
    painter->drawText(badge, Qt::AlignCenter, index.data(NumberRole).toString());
    // The inset of 42 is the badge's 30 plus a gap of 12. It is mirrored too, so the gap stays on
    // the badge's side.
    const QRect texts = QStyle::visualRect(option.direction, box, box.adjusted(42, 0, 0, 0));
    // The painter follows the view's direction: leading is the right edge in Arabic.
    const Qt::Alignment start = Qt::AlignLeading | Qt::AlignVCenter;
    // The font is set before the text is shortened, because fontMetrics measures with the
    // painter's current font.
    painter->setFont(KorviTypography::font(800, 13));
    painter->setPen(QColor::fromRgba(KorviTheme::onSurface));
    const QRect title(texts.left(), texts.top(), texts.width(), texts.height() / 2);
    painter->drawText(title, start,
                      painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideRight, title.width()));
    painter->setFont(KorviTypography::font(500, 11));
    painter->setPen(QColor::fromRgba(KorviTheme::onSurfaceVariant));
    const QRect subtitle(texts.left(), texts.top() + texts.height() / 2, texts.width(), texts.height() / 2);
    painter->drawText(subtitle, start,
                      painter->fontMetrics().elidedText(index.data(SubtitleRole).toString(), Qt::ElideRight,
                                                        subtitle.width()));
    painter->setPen(QColor::fromRgba(KorviTheme::outline));
    // The line lies 2 below the box, within the 3 left free there, so it stays inside its own row
    // and the next one does not paint over it.
    painter->drawLine(box.bottomLeft() + QPoint(0, 2), box.bottomRight() + QPoint(0, 2));
    painter->restore();
}

CatalogImportApplyApprovalDialog::CatalogImportApplyApprovalDialog(
    std::shared_ptr<korvi::services::PharmacyManagementApi> api, qint64 jobId, QWidget *parent)
    : QDialog(parent)
    , m_api(std::move(api))
    , m_jobId(jobId)
{
    setObjectName(QStringLiteral("catalog-import-apply"));
    setWindowTitle(QStringLiteral("اعتماد تطبيق الاستيراد"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 16);
    column->setSpacing(12);
    column->addLayout(
        ci::titleRow(QStringLiteral("verified_user"), QStringLiteral("اعتماد تطبيق الاستيراد")));

    auto *content = new QWidget;
    content->setFixedSize(contentWidth, contentHeight);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(10);
    // The pages are added below as loading, rows, error, to match Page.
    m_stack = new QStackedWidget;
    auto *loading = new QWidget;
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(new KorviSpinner(36, QColor::fromRgba(KorviTheme::primary)), 0, Qt::AlignCenter);
    m_stack->addWidget(loading);

    auto *rows = new QWidget;
    auto *rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(8);
    rowsColumn->addWidget(
        new Panel(Panel::Kind::Notice, QStringLiteral("warning_amber"),
                  QStringLiteral("هذه العملية تكتب فعلياً إلى المخزون. سيتم إنشاء حركات مخزون "
                                 "للكمية الموجبة، وتُنشأ اقتراحات كتالوج للمواد المحلية.")));
    m_chips = new QHBoxLayout;
    m_chips->setSpacing(6);
    rowsColumn->addLayout(m_chips);
    m_flaggedPanel = new Panel(Panel::Kind::Error, QStringLiteral("report_problem"), QString());
    m_flaggedPanel->setObjectName(QStringLiteral("import-apply-flagged"));
    m_flaggedPanel->setVisible(false);
    rowsColumn->addWidget(m_flaggedPanel);
    // A second stack inside the rows page swaps the list for the empty line while the chips and
    // the warning stay in place.
    m_rowsStack = new QStackedWidget;
    m_empty = new KorviLabel(QStringLiteral("لا توجد صفوف للعرض."));
    m_empty->setAlignment(Qt::AlignCenter);
    KorviTypography::style(700, QColor::fromRgba(KorviTheme::onSurfaceVariant), 14).applyTo(m_empty);
    m_rowsStack->addWidget(m_empty);
    m_model = new QStandardItemModel(this);
    m_view = new QListView;
    m_view->setObjectName(QStringLiteral("import-apply-rows"));
    m_view->setModel(m_model);
    // setItemDelegate does not take ownership; the view is passed as parent so that the delegate
    // is deleted with it.
    m_view->setItemDelegate(new CatalogImportApplyRowDelegate(m_view));
    m_view->setUniformItemSizes(true);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_rowsStack->addWidget(m_view);
    rowsColumn->addWidget(m_rowsStack, 1);
    m_stack->addWidget(rows);

    auto *failed = new QWidget;
    auto *failedColumn = new QVBoxLayout(failed);
    failedColumn->setContentsMargins(0, 0, 0, 0);
    failedColumn->setSpacing(10);
    m_errorPanel = new Panel(Panel::Kind::Error, QStringLiteral("error_outline"), QString());
    failedColumn->addWidget(m_errorPanel);
    m_reload = new QPushButton(KorviIcons::icon(u"refresh", QColor::fromRgba(KorviTheme::onPrimary), 20),
                               QStringLiteral("إعادة التحميل"));
    m_reload->setObjectName(QStringLiteral("import-apply-reload"));
    KorviTheme::setRole(m_reload, KorviTheme::Role::FilledButton);
    m_reload->setAutoDefault(false);
    // The error page also appears after a wrong phrase or a failed apply. load clears m_error, so
    // this button leads back to the rows in those cases too.
    connect(m_reload, &QPushButton::clicked, this, [this] { QCoro::connect(load(), this, [] {}); });
    failedColumn->addWidget(m_reload, 0, Qt::AlignLeading);
    failedColumn->addStretch(1);
    m_stack->addWidget(failed);
    contentColumn->addWidget(m_stack, 1);

    // The confirmation box, under both the rows and the error view.
    m_confirmation = new QWidget;
    auto *box = new QVBoxLayout(m_confirmation);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    auto *ask = new KorviLabel(QStringLiteral("للتطبيق النهائي اكتب العبارة التالية:"));
    KorviTypography::style(600, QColor::fromRgba(KorviTheme::onSurface), 13).applyTo(ask);
    box->addWidget(ask);
    auto *phraseText = new KorviLabel(phrase());
    phraseText->setObjectName(QStringLiteral("import-apply-phrase"));
    // Plain text shows the phrase character for character, and the flags below let it be selected
    // and copied into the field.
    phraseText->setTextFormat(Qt::PlainText);
    phraseText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    KorviTypography::style(800, QColor::fromRgba(KorviTheme::onSurface), 15).applyTo(phraseText);
    box->addWidget(phraseText, 0, Qt::AlignLeading);
    auto *caption = new KorviLabel(QStringLiteral("عبارة التأكيد"));
    KorviTypography::style(700, QColor::fromRgba(KorviTheme::onSurfaceVariant), 12).applyTo(caption);
    box->addWidget(caption);
    m_phraseField = new QLineEdit;
    m_phraseField->setObjectName(QStringLiteral("import-apply-phrase-field"));
    // A fixed sample that shows the form. The phrase that counts comes from phrase() and depends
    // on the job.
    m_phraseField->setPlaceholderText(QStringLiteral("APPLY_IMPORT_JOB_123"));
    m_phraseField->setAccessibleName(QStringLiteral("عبارة التأكيد"));
    m_phraseField->setLayoutDirection(Qt::LeftToRight);
    box->addWidget(m_phraseField);
    contentColumn->addWidget(m_confirmation);
    column->addWidget(content, 1);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    actions->addStretch(1);
    m_close = new QPushButton(QStringLiteral("إغلاق"));
    KorviTheme::setRole(m_close, KorviTheme::Role::TextButton);
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(m_close);
    m_apply = new KorviBusyButton(QStringLiteral("تطبيق نهائي"), QStringLiteral("inventory"),
                                  QStringLiteral("جاري التطبيق..."), QColor::fromRgba(KorviTheme::onPrimary));
    m_apply->setObjectName(QStringLiteral("import-apply-button"));
    KorviTheme::setRole(m_apply, KorviTheme::Role::FilledButton);
    m_apply->setAutoDefault(false);
    connect(m_apply, &QPushButton::clicked, this, [this] { QCoro::connect(apply(), this, [] {}); });
    actions->addWidget(m_apply);
    // Enter in the phrase presses the button itself, so it answers only
    // while the button would (never twice, never while busy).
    connect(m_phraseField, &QLineEdit::returnPressed, m_apply, &QPushButton::click);
    column->addLayout(actions);

    // showState touches nearly every widget, so it can run only now that they have been built.
    showState();
    // The task runs at once up to its first wait and calls showState on the way, so it too has to
    // come after the widgets.
    QCoro::connect(load(), this, [] {});
    // Smaller than its set size only in a window without room for it.
    korvi::ui::fitContentInWindow(this, content, parent);
}

// The label, the check in apply and its error text all take the phrase from here, so they cannot
// differ from each other.
QString CatalogImportApplyApprovalDialog::phrase() const
{
    return korvi::services::PharmacyManagementApi::catalogImportApplyPhrase(m_jobId);
}

// The name is looked up in the decoded normalized payload, not in the row itself. A row without
// one gets a substitute text, so its line is not blank.
QString CatalogImportApplyApprovalDialog::rowTitle(const QJsonObject &row)
{
    const QString name = ci::textOf(
        ci::decodeMap(row.value(QStringLiteral("normalized_payload"))).value(QStringLiteral("name")));
    return name.isEmpty() ? QStringLiteral("صف بدون اسم") : name;
}

// An empty action is shown as undecided, in line with how the counts treat it. The duplicate part
// is added only when there are flags: two flags a and b end the line with "تكرار: a، b".
QString CatalogImportApplyApprovalDialog::rowSubtitle(const QJsonObject &row)
{
    const QString action = ci::textOf(row.value(QStringLiteral("decision_action")));
    const QString applied = ci::textOf(row.value(QStringLiteral("apply_status")));
    QString subtitle = QStringLiteral("قرار: ") +
                       (action.isEmpty() ? QStringLiteral("غير محسوم") : ci::actionLabel(action)) +
                       QStringLiteral(" • تطبيق: ") + ci::applyStatusLabel(applied);
    const QStringList flags = ci::decodeList(row.value(QStringLiteral("duplicate_flags")));
    if (!flags.isEmpty())
        subtitle += QStringLiteral(" • تكرار: ") + flags.join(QStringLiteral("، "));
    return subtitle;
}

// Rows 3 and 7 become "3، 7" in the sentence. An empty list gives an empty text, which showState
// sets on the panel it then hides.
QString CatalogImportApplyApprovalDialog::flaggedCreationsText(const QList<qint64> &rowNumbers)
{
    if (rowNumbers.isEmpty())
        return {};
    QStringList numbers;
    for (const qint64 number : rowNumbers)
        numbers.append(QString::number(number));
    return QStringLiteral(
               "الصفوف %1 مقرر إنشاؤها مواد محلية، لكن باركودها مكرر في الملف أو موجود في المخزون. "
               "لن يُطبَّق الملف حتى يُربط كل صف منها بمنتج أو يُتجاهل.")
        .arg(numbers.join(QStringLiteral("، ")));
}

QString CatalogImportApplyApprovalDialog::warningText() const
{
    // isVisibleTo ignores whether the dialog itself is open but does consider the pages between.
    // While the loading or error page is in front, the answer is therefore empty.
    return m_flaggedPanel->isVisibleTo(this) ? m_flaggedPanel->text() : QString();
}

QCoro::Task<> CatalogImportApplyApprovalDialog::load()
{
    const QPointer<CatalogImportApplyApprovalDialog> self(this);
    // Numbers this read. When the error page's button or another caller starts a newer one, the
    // older answer no longer matches m_loadSequence and is dropped.
    const int sequence = ++m_loadSequence;
    m_loading = true;
    m_error.reset();
    showState();
    // Holds the client for the length of the wait, whether or not the dialog survives it.
    const std::shared_ptr<korvi::services::PharmacyManagementApi> api = m_api;
    QJsonObject answer;
    std::exception_ptr failure;
    try {
        auto reading = api->getCatalogImportJob(m_jobId);
        answer = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    // The pointer is tested first, because m_loadSequence is a member and may not be read once the
    // dialog is gone.
    if (!self || sequence != m_loadSequence)
        co_return;
    m_loading = false;
    // A failure leaves the previous m_answer in place; the error page merely covers it.
    if (failure)
        m_error = ci::failureText(failure, QStringLiteral("تعذر تحميل ملف الاستيراد: "));
    else
        m_answer = answer;
    showState();
}

QCoro::Task<> CatalogImportApplyApprovalDialog::apply()
{
    // Without this guard a second call during the wait would send the job again. A call during a
    // load is ignored as well.
    if (m_loading || m_applying)
        co_return;
    const QString typed = m_phraseField->text().trimmed();
    // Spaces around the phrase do not matter for this comparison, but letter case does. On a
    // mismatch nothing is sent, and the field stays visible for another try because it lies
    // outside m_stack.
    if (typed != phrase()) {
        m_error = QStringLiteral("اكتب عبارة التأكيد كما هي: ") + phrase();
        showState();
        co_return;
    }
    const QPointer<CatalogImportApplyApprovalDialog> self(this);
    // Set before the request goes out, so that showState locks the close button and the phrase
    // field and marks the apply button as busy.
    m_applying = true;
    m_error.reset();
    showState();
    const std::shared_ptr<korvi::services::PharmacyManagementApi> api = m_api;
    QJsonObject answer;
    std::exception_ptr failure;
    try {
        auto applying = api->applyCatalogImportJob(m_jobId, m_phraseField->text());
        answer = co_await std::move(applying);
    } catch (...) {
        failure = std::current_exception();
    }
    // No sequence number is needed here: the guard at the top lets one apply run at a time.
    if (!self)
        co_return;
    m_applying = false;
    // The dialog stays open with its typed phrase and earlier answer, and with m_applying cleared
    // the button can be pressed again.
    if (failure) {
        m_error = ci::failureText(failure, QStringLiteral("فشل تطبيق الاستيراد: "));
        showState();
        co_return;
    }
    m_answer = answer;
    showState();
    // Comes last, after the members and the view hold the server's answer, since it ends the
    // dialog.
    accept();
}

QStringList CatalogImportApplyApprovalDialog::chipTexts() const
{
    QStringList texts;
    for (int i = 0; i < m_chips->count(); ++i) {
        // The stretch at the end has no widget; the cast gives null for it, so it is passed over.
        if (const auto *pill = qobject_cast<KorviPill *>(m_chips->itemAt(i)->widget()))
            texts.append(pill->label());
    }
    return texts;
}

QString CatalogImportApplyApprovalDialog::emptyText() const
{
    // Both stacks are checked, because m_rowsStack keeps its current widget while the loading or
    // error page covers it.
    return m_stack->currentIndex() == RowsPage && m_rowsStack->currentWidget() == m_empty ? m_empty->text()
                                                                                          : QString();
}

QPushButton *CatalogImportApplyApprovalDialog::applyButton() const
{
    return m_apply;
}

// Can be called again at any time after construction, since it reads members and replaces what it
// showed before. The early returns leave the rows page with its old contents, hidden behind the
// page in front.
void CatalogImportApplyApprovalDialog::showState()
{
    m_close->setEnabled(!m_applying);
    m_apply->setBusy(m_applying);
    // The button does not depend on the typed text; a wrong phrase is answered by apply with an
    // explanation instead.
    m_apply->setIdleEnabled(!m_loading);
    m_phraseField->setEnabled(!m_applying);
    // Hidden only during a load, so the phrase can also be typed under the error page.
    m_confirmation->setVisible(!m_loading);
    if (m_loading) {
        m_stack->setCurrentIndex(LoadingPage);
        return;
    }
    if (m_error) {
        m_errorPanel->setText(*m_error);
        m_stack->setCurrentIndex(ErrorPage);
        return;
    }
    // Without an answer an empty object stands in, which leads to no rows and counts of zero
    // instead of reading an absent value.
    const QJsonObject job = ci::mapOf(m_answer.value_or(QJsonObject()).value(QStringLiteral("data")));
    const QList<QJsonObject> rows = ci::rowsOf(m_answer.value_or(QJsonObject()));
    const CatalogImportApplyCounts counts = CatalogImportApplyCounts::of(rows);
    // The chips are built anew on each pass; left in place, the old ones would stand beside the
    // new.
    ci::clearLayout(m_chips);
    m_chips->addWidget(ci::chip(QStringLiteral("الحالة: ") +
                                ci::statusLabel(ci::textOf(job.value(QStringLiteral("status"))))));
    m_chips->addWidget(ci::chip(QStringLiteral("الصفوف: ") + QString::number(counts.rows)));
    m_chips->addWidget(ci::chip(QStringLiteral("غير محسوم: ") + QString::number(counts.undecided)));
    m_chips->addWidget(
        ci::chip(QStringLiteral("غير صالح غير متجاهل: ") + QString::number(counts.invalidNotSkipped)));
    m_chips->addStretch(1);
    m_flaggedPanel->setText(flaggedCreationsText(counts.flaggedCreations));
    m_flaggedPanel->setVisible(!counts.flaggedCreations.isEmpty());
    // Emptied first, because the loop appends and a second pass would otherwise list the rows
    // twice.
    m_model->clear();
    for (const QJsonObject &row : rows) {
        auto *item = new QStandardItem(rowTitle(row));
        // The badge's number is the row's own number from the data, not its position in the list,
        // so it agrees with the numbers in the warning.
        item->setData(QString::number(ci::intOf(row.value(QStringLiteral("row_number")))),
                      CatalogImportApplyRowDelegate::NumberRole);
        item->setData(rowSubtitle(row), CatalogImportApplyRowDelegate::SubtitleRole);
        item->setEditable(false);
        // The model takes ownership of the item here and deletes it on the next clear.
        m_model->appendRow(item);
    }
    // The cast gives both branches a common type, since a label and a list view pointer do not
    // convert to each other.
    m_rowsStack->setCurrentWidget(rows.isEmpty() ? static_cast<QWidget *>(m_empty) : m_view);
    // Brought to the front last, once chips, warning and list have been filled.
    m_stack->setCurrentIndex(RowsPage);
}
