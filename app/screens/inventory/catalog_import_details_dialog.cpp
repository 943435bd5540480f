/*
 * Loads one import job from the server and shows its status, counts and rows, with a way to change
 * a row's decision. The answer passes from load() to showState(), which fills the chips and hands
 * the row records to the model; the model turns them into ready-made texts, and the delegate
 * paints those as cards. A click on a card's button or an activated row leads through editRowAt()
 * to editRowDecision(), and an accepted decision starts a fresh load, so the cards change only by
 * what the server returns. The sizing, painting and click test of a card work from the same
 * constants and have to stay in step.
 */
#include "catalog_import_details_dialog.h"

#include "app/screens/inventory/catalog_import_common.h"
#include "app/screens/inventory/catalog_import_row_decision_dialog.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_pill.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace ci = korvi::catalog_import;

namespace {

// Shared by cardHeight(), buttonRect() and paint(). A change to a line's height has to reach all
// three, or the drawn button and the area that takes the click drift apart.
constexpr int cardMargin = 4;
constexpr int cardPadding = 14;
constexpr int titleHeight = 26;
constexpr int lineHeight = 22;
constexpr int buttonHeight = 34;
constexpr int buttonWidth = 150;

// The height paint() needs for this row. The error and duplicate lines take room only when they
// have text, so heights differ from row to row.
int cardHeight(const CatalogImportRowView &row)
{
    // 8 + 28 + 26 + 22 + 34 gives 118 pixels for a plain row, 140 with errors or duplicates, and
    // 162 with both.
    return 2 * cardMargin + 2 * cardPadding + titleHeight + lineHeight + buttonHeight +
           (row.errors.isEmpty() ? 0 : lineHeight) + (row.duplicates.isEmpty() ? 0 : lineHeight);
}

// A rectangle given from the start side, placed for the layout direction.
QRect placed(const QRect &box, const QRect &logical, Qt::LayoutDirection direction)
{
    // Left-to-right gives the rectangle back unchanged; right-to-left mirrors it inside the box
    // and keeps its width, height and vertical position.
    return QStyle::visualRect(direction, box, logical);
}

} // namespace

// Returned by editRefusal() and shown in the snack bar by editRowDecision().
const QString CatalogImportDetailsDialog::closedRowMessage =
    QStringLiteral("لا يمكن تعديل قرار صف مطبق أو ملف مغلق.");

// --- rows -------------------------------------------------------------------

CatalogImportRowView CatalogImportRowView::of(const QJsonObject &record)
{
    // Missing fields do not fail here: the lenient readers turn them into 0, an empty text or an
    // empty list, so an incomplete record still gives a card.
    CatalogImportRowView row;
    // The whole record is kept because the decision dialog is opened with it, and editRefusal()
    // reads its apply status from it.
    row.record = record;
    row.rowNumber = ci::intOf(record.value(QStringLiteral("row_number")));
    row.statusLabel = ci::statusLabel(ci::textOf(record.value(QStringLiteral("validation_status"))));
    // The payload may come as a map or as JSON text. QJsonObject walks its keys in sorted order,
    // so the values follow the key names and not the order of the file's columns.
    const QJsonObject payload = ci::decodeMap(record.value(QStringLiteral("normalized_payload")));
    QStringList parts;
    QStringList shownParts;
    for (auto it = payload.constBegin(); it != payload.constEnd(); ++it) {
        parts.append(it.key() + QStringLiteral(": ") + ci::textOf(it.value()));
        // Each value is isolated on its own before the join. Wrapping only the finished line would
        // let an Arabic value reorder the keys and bullets next to it.
        shownParts.append(it.key() + QStringLiteral(": ") + korvi::ui::isolatedRun(ci::textOf(it.value())));
    }
    row.payloadLine = parts.join(QStringLiteral(" • "));
    // An empty payload stays a truly empty string instead of a wrapper around nothing.
    row.payloadShown =
        shownParts.isEmpty() ? QString() : korvi::ui::leftToRightRun(shownParts.join(QStringLiteral(" • ")));
    // The caption tells whether a decision exists: a record without a decision_action offers to
    // set one, any other offers to change it.
    row.decisionCaption = ci::textOf(record.value(QStringLiteral("decision_action"))).isEmpty()
                              ? QStringLiteral("تحديد القرار")
                              : QStringLiteral("تعديل القرار");
    row.errors = ci::decodeList(record.value(QStringLiteral("validation_errors")));
    row.duplicates = ci::decodeList(record.value(QStringLiteral("duplicate_flags")));
    return row;
}

// Replaces the whole list. The reset makes the view drop its indexes and item sizes, which is
// needed because both the number of rows and their heights may change.
void CatalogImportRowsModel::setRows(const QList<QJsonObject> &records)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(records.size());
    for (const QJsonObject &record : records)
        m_rows.append(CatalogImportRowView::of(record));
    endResetModel();
}

int CatalogImportRowsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CatalogImportRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const CatalogImportRowView &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // The card is painted from rows() and not from this text, which serves accessibility and
        // other readers of the model. Row 7 reads as "صف 7 • " followed by its status label.
        return QString(QStringLiteral("صف ") + QString::number(row.rowNumber) + QStringLiteral(" • ") +
                       row.statusLabel);
    case RowViewRole:
        // Gives the row's position as an int, not the view structure itself; the structure is
        // reached through rows().
        return QVariant::fromValue(index.row());
    default:
        return {};
    }
}

// Used by both paint() and editorEvent(), so that the click area is the drawn button. The card
// edges worked out here already include the padding, unlike the card in paint().
QRect CatalogImportRowDelegate::buttonRect(const QRect &item, Qt::LayoutDirection direction)
{
    const QRect card =
        item.adjusted(2 + cardPadding, cardMargin + cardPadding, -2 - cardPadding, -cardMargin);
    // QRect::right() is the last column inside the rectangle, hence the + 1. For an item at 0,0
    // that is 1000 wide, the inner right edge is 983, so the button spans 834 to 983 and starts at
    // y = 4 + 14 + 26 + 22 = 66. In a right-to-left view it is mirrored to 16 to 165.
    const QRect logical(card.right() - buttonWidth + 1, card.top() + titleHeight + lineHeight, buttonWidth,
                        buttonHeight - 4);
    return placed(item, logical, direction);
}

// Depends on the view showing a CatalogImportRowsModel directly. With another model, such as a
// proxy in between, the cast gives null, the default size is used here and paint() draws nothing.
QSize CatalogImportRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const CatalogImportRowsModel *>(index.model());
    if (model == nullptr || index.row() >= model->rows().size())
        return QStyledItemDelegate::sizeHint(option, index);
    return {option.rect.width(), cardHeight(model->rows().at(index.row()))};
}

void CatalogImportRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const auto *model = qobject_cast<const CatalogImportRowsModel *>(index.model());
    if (model == nullptr || index.row() >= model->rows().size())
        return;
    const CatalogImportRowView &row = model->rows().at(index.row());
    const Qt::LayoutDirection direction = option.direction;
    // The font, pen and render hint set below belong to the view's painter; the restore at the end
    // keeps them from leaking into the next item.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(2, cardMargin, -2, -cardMargin);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter->fillPath(outline, QColor::fromRgba(KorviTheme::surface));
    // The outline is the mark of the current row for keyboard users, since the view has selection
    // turned off.
    painter->setPen(QColor::fromRgba((option.state & QStyle::State_HasFocus) != 0 ? KorviTheme::primary
                                                                                  : KorviTheme::outline));
    painter->drawPath(outline);

    const QRect inner = card.adjusted(cardPadding, cardPadding, -cardPadding, -cardPadding);
    // The painter follows the view's direction: leading is the right edge in Arabic.
    const Qt::Alignment start = Qt::AlignLeading | Qt::AlignVCenter;
    // The top of the next line. It moves down by the same heights that cardHeight() adds up, in
    // the same order.
    int y = inner.top();

    // Line 1: the row number, and its validation chip at the far end.
    painter->setFont(KorviTypography::font(800, 14));
    painter->setPen(QColor::fromRgba(KorviTheme::onSurface));
    painter->drawText(QRect(inner.left(), y, inner.width(), titleHeight), start,
                      QStringLiteral("صف ") + QString::number(row.rowNumber));
    // The font has to be set before the label is measured, because fontMetrics() describes the
    // painter's current font.
    painter->setFont(KorviTypography::font(800, 11));
    // Leaves 11 pixels on each side of the text. A label 58 pixels wide gives a chip of 80 by 22,
    // and the radius of half its height makes the ends fully round.
    const int chipWidth = painter->fontMetrics().horizontalAdvance(row.statusLabel) + 22;
    const QRect chip =
        placed(inner, QRect(inner.right() - chipWidth + 1, y + 1, chipWidth, titleHeight - 4), direction);
    QPainterPath chipPath;
    chipPath.addRoundedRect(QRectF(chip), chip.height() / 2.0, chip.height() / 2.0);
    QColor chipFill = QColor::fromRgba(KorviTheme::primary);
    chipFill.setAlpha(28);
    painter->fillPath(chipPath, chipFill);
    painter->setPen(QColor::fromRgba(KorviTheme::primary));
    painter->drawText(chip, Qt::AlignCenter, row.statusLabel);
    y += titleHeight;

    // Line 2: the normalized values.
    painter->setFont(KorviTypography::font(500, 12));
    painter->setPen(QColor::fromRgba(KorviTheme::onSurfaceVariant));
    const QRect payload(inner.left(), y, inner.width(), lineHeight);
    // Shortened with an ellipsis to the card's inner width, so a long payload stays on its one
    // line.
    painter->drawText(payload, start,
                      painter->fontMetrics().elidedText(row.payloadShown, Qt::ElideRight, payload.width()));
    y += lineHeight;

    // Line 3: the decision button at the end side.
    const QRect button = buttonRect(option.rect, direction);
    QPainterPath buttonPath;
    buttonPath.addRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter->setPen(QColor::fromRgba(KorviTheme::primary));
    painter->drawPath(buttonPath);
    painter->setFont(KorviTypography::font(700, 12));
    const QString caption = row.decisionCaption;
    const QRect iconBox(0, 0, 18, 18);
    const int captionWidth = painter->fontMetrics().horizontalAdvance(caption);
    // Icon and caption are centred as one group with a gap of 6. A caption of 80 gives 80 + 6 + 18
    // = 104, so the group starts 52 pixels left of the centre.
    const int groupWidth = captionWidth + 6 + iconBox.width();
    const int groupLeft = button.center().x() - groupWidth / 2;
    // The icon leads the caption, so it sits at the right in Arabic. With that caption of 80 it
    // starts 86 pixels into the group and the text at 0; left to right, the icon starts at 0 and
    // the text at 24.
    const QRect iconRect = direction == Qt::RightToLeft
                               ? QRect(groupLeft + captionWidth + 6, button.center().y() - 9, 18, 18)
                               : QRect(groupLeft, button.center().y() - 9, 18, 18);
    KorviIcons::paint(*painter, iconRect, u"rule", QColor::fromRgba(KorviTheme::primary));
    const QRect textRect =
        direction == Qt::RightToLeft
            ? QRect(groupLeft, button.top(), captionWidth, button.height())
            : QRect(groupLeft + iconBox.width() + 6, button.top(), captionWidth, button.height());
    painter->drawText(textRect, Qt::AlignCenter, caption);
    // The button is 4 pixels shorter than this step, which leaves a gap before the error line.
    y += buttonHeight;

    // These two conditions have to match the ones in cardHeight(), or a line would fall outside
    // the card or leave an empty strip. Without errors, the duplicates move up into this place.
    if (!row.errors.isEmpty()) {
        painter->setFont(KorviTypography::font(800, 12));
        painter->setPen(QColor::fromRgba(KorviTheme::error));
        const QRect line(inner.left(), y, inner.width(), lineHeight);
        painter->drawText(line, start,
                          painter->fontMetrics().elidedText(QStringLiteral("أخطاء: ") +
                                                                row.errors.join(QStringLiteral("، ")),
                                                            Qt::ElideRight, line.width()));
        y += lineHeight;
    }
    if (!row.duplicates.isEmpty()) {
        painter->setFont(KorviTypography::font(800, 12));
        painter->setPen(QColor::fromRgba(KorviTheme::onSurface));
        const QRect line(inner.left(), y, inner.width(), lineHeight);
        painter->drawText(line, start,
                          painter->fontMetrics().elidedText(QStringLiteral("تكرار: ") +
                                                                row.duplicates.join(QStringLiteral("، ")),
                                                            Qt::ElideRight, line.width()));
    }
    painter->restore();
}

// The button is only painted, not a widget, so its click is found here by comparing the release
// point with buttonRect().
bool CatalogImportRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                           const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton &&
            buttonRect(option.rect, option.direction).contains(mouse->position().toPoint())) {
            Q_EMIT decisionRequested(index.row());
            // Marks the release as handled. The view then does not go on to activate the row for
            // the same click on styles that activate with a single click, which would ask for the
            // decision twice.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// --- dialog -----------------------------------------------------------------

CatalogImportDetailsDialog::CatalogImportDetailsDialog(
    std::shared_ptr<korvi::services::PharmacyManagementApi> api, qint64 jobId, QWidget *parent)
    : QDialog(parent)
    , m_api(std::move(api))
    , m_jobId(jobId)
{
    setObjectName(QStringLiteral("catalog-import-details"));
    const QString title = QStringLiteral("تفاصيل المعاينة #") + QString::number(jobId);
    setWindowTitle(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 16);
    column->setSpacing(12);
    // "#7" read as a whole: after Arabic its sign would go to the far end.
    column->addLayout(
        ci::titleRow(QStringLiteral("description"),
                     QStringLiteral("تفاصيل المعاينة ") +
                         korvi::ui::leftToRightRun(QStringLiteral("#") + QString::number(jobId))));

    // The pages are chosen by index in showState() and emptyText(), so the order in which they are
    // added matters: 0 loading, 1 failed, 2 the job.
    m_stack = new QStackedWidget;
    m_stack->setFixedSize(contentWidth, contentHeight);
    auto *loading = new QWidget;
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(new KorviSpinner(36, QColor::fromRgba(KorviTheme::primary)), 0, Qt::AlignCenter);
    m_stack->addWidget(loading);

    auto *failed = new QWidget;
    auto *failedColumn = new QVBoxLayout(failed);
    // Created without a text because showState() writes the failure sentence on it: the button is
    // both the message and the way to try again.
    m_retry =
        new QPushButton(KorviIcons::icon(u"refresh", QColor::fromRgba(KorviTheme::onPrimary), 20), QString());
    m_retry->setObjectName(QStringLiteral("import-details-retry"));
    KorviTheme::setRole(m_retry, KorviTheme::Role::FilledButton);
    // Enter in the list is also passed on to the dialog, which presses its default button. Without
    // this, opening a row's decision by keyboard could press this button as well; the same holds
    // for the close button below.
    m_retry->setAutoDefault(false);
    connect(m_retry, &QPushButton::clicked, this, [this] { QCoro::connect(load(), this, [] {}); });
    failedColumn->addWidget(m_retry, 0, Qt::AlignCenter);
    m_stack->addWidget(failed);

    auto *shown = new QWidget;
    auto *shownColumn = new QVBoxLayout(shown);
    shownColumn->setContentsMargins(0, 0, 0, 0);
    shownColumn->setSpacing(10);
    m_chips = new QHBoxLayout;
    m_chips->setSpacing(6);
    shownColumn->addLayout(m_chips);
    m_rowsStack = new QStackedWidget;
    m_empty = new KorviLabel(QStringLiteral("لا توجد صفوف للعرض."));
    m_empty->setAlignment(Qt::AlignCenter);
    KorviTypography::style(700, QColor::fromRgba(KorviTheme::onSurfaceVariant), 14).applyTo(m_empty);
    m_rowsStack->addWidget(m_empty);
    // A view does not take ownership of its model or delegate, so the dialog is made the parent of
    // both.
    m_model = new CatalogImportRowsModel(this);
    m_delegate = new CatalogImportRowDelegate(this);
    m_view = new QListView;
    m_view->setObjectName(QStringLiteral("import-rows"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The current row still moves with the keyboard, so activation and the focus outline keep
    // working.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    // Cards with errors or duplicates are taller, so the view has to ask for each row's size
    // instead of reusing the first one.
    m_view->setUniformItemSizes(false);
    m_view->setMouseTracking(true);
    connect(m_delegate, &CatalogImportRowDelegate::decisionRequested, this,
            [this](int row) { QCoro::connect(editRowAt(row), this, [] {}); });
    // The keyboard's way to a row's decision.
    connect(m_view, &QListView::activated, this,
            [this](const QModelIndex &index) { QCoro::connect(editRowAt(index.row()), this, [] {}); });
    m_rowsStack->addWidget(m_view);
    shownColumn->addWidget(m_rowsStack, 1);
    m_stack->addWidget(shown);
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
    // The load runs at once up to its first wait, so the request is already on its way when the
    // constructor returns.
    QCoro::connect(load(), this, [] {});
    // Smaller than its set size only in a window without room for it.
    korvi::ui::fitContentInWindow(this, m_stack, parent);
}

// Works from its arguments alone. Either side can close a row: a job that is cancelled, applied or
// being applied closes all its rows, while an applied or skipped row is closed even in an open
// job. A missing or unknown status does not refuse.
std::optional<QString> CatalogImportDetailsDialog::editRefusal(const QJsonObject &row,
                                                               const QString &jobStatus)
{
    const QString applyStatus = ci::textOf(row.value(QStringLiteral("apply_status")));
    if (jobStatus == QStringLiteral("cancelled") || jobStatus == QStringLiteral("applied") ||
        jobStatus == QStringLiteral("applying") || applyStatus == QStringLiteral("applied") ||
        applyStatus == QStringLiteral("skipped"))
        return closedRowMessage;
    return std::nullopt;
}

QCoro::Task<> CatalogImportDetailsDialog::load()
{
    // The dialog may be deleted while the answer is awaited; after the wait, members may be
    // touched only once this pointer has been checked.
    const QPointer<CatalogImportDetailsDialog> self(this);
    // If a second load starts while the first waits, the counter goes from 1 to 2. The first then
    // finds 1 != 2 and leaves without changing anything, whichever answer arrives first.
    const int sequence = ++m_loadSequence;
    m_loading = true;
    m_error.reset();
    showState();
    // A copy held by the coroutine keeps the API object alive through the wait, even if the dialog
    // and its own pointer are gone.
    const std::shared_ptr<korvi::services::PharmacyManagementApi> api = m_api;
    QJsonObject answer;
    std::exception_ptr failure;
    try {
        auto reading = api->getCatalogImportJob(m_jobId);
        answer = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    // The pointer is tested first, because reading m_loadSequence of a deleted dialog would be
    // invalid.
    if (!self || sequence != m_loadSequence)
        co_return;
    m_loading = false;
    // Counts loads that reached the dialog, failed ones included; overtaken ones are left out.
    ++m_loadCount;
    // A failure keeps the earlier answer in m_answer, but showState() puts the error page before
    // it.
    if (failure)
        m_error = ci::failureText(failure, QStringLiteral("تعذر تحميل تفاصيل المعاينة: "));
    else
        m_answer = answer;
    showState();
}

QCoro::Task<> CatalogImportDetailsDialog::editRowAt(int index)
{
    // Nothing can be edited before the first answer, and the index may come from a signal for a
    // row that is no longer there.
    if (!m_answer || index < 0 || index >= m_model->rows().size())
        co_return;
    const QString status =
        ci::textOf(ci::mapOf(m_answer->value(QStringLiteral("data"))).value(QStringLiteral("status")));
    auto editing = editRowDecision(m_model->rows().at(index).record, status);
    co_await std::move(editing);
}

// Takes its arguments by value: the coroutine outlives the call, and a reload replaces the model's
// rows while it may still be waiting.
QCoro::Task<> CatalogImportDetailsDialog::editRowDecision(QJsonObject row, QString jobStatus)
{
    // A missing or unreadable id reads as 0, and without a positive id no decision dialog is
    // opened.
    if (ci::intOf(row.value(QStringLiteral("id"))) <= 0)
        co_return;
    if (const std::optional<QString> refusal = editRefusal(row, jobStatus)) {
        KorviSnackBar::show(this, *refusal, 4000);
        co_return;
    }
    const QPointer<CatalogImportDetailsDialog> self(this);
    auto *decision = new CatalogImportRowDecisionDialog(m_api, m_jobId, row, this);
    auto waiting = korvi::ui::openAndWait(decision);
    const int result = co_await std::move(waiting);
    // A dismissed decision dialog changes nothing here, so the list is reloaded only after an
    // accepted one.
    if (!self || result != QDialog::Accepted)
        co_return;
    auto reloading = load();
    co_await std::move(reloading);
}

QStringList CatalogImportDetailsDialog::chipTexts() const
{
    QStringList texts;
    for (int i = 0; i < m_chips->count(); ++i) {
        // The stretch at the end of the row is an item without a widget; the cast gives null for
        // it and it is passed over.
        if (const auto *pill = qobject_cast<KorviPill *>(m_chips->itemAt(i)->widget()))
            texts.append(pill->label());
    }
    return texts;
}

QString CatalogImportDetailsDialog::emptyText() const
{
    // Both stacks have to be checked: the empty label is the inner stack's first page, so it can
    // be current there while the outer stack still shows loading or a failure.
    return m_rowsStack->currentWidget() == m_empty && m_stack->currentIndex() == 2 ? m_empty->text()
                                                                                   : QString();
}

// Brings the widgets in line with the members, so it is called after each change to them. Loading
// comes before an error, and an error before the job. The first two return early and leave the old
// chips and rows untouched behind their page.
void CatalogImportDetailsDialog::showState()
{
    if (m_loading) {
        m_stack->setCurrentIndex(0);
        return;
    }
    if (m_error) {
        m_retry->setText(*m_error);
        m_stack->setCurrentIndex(1);
        return;
    }
    // Without an answer or a data map, the job is an empty object: the status chip shows the label
    // for an unknown status and the counts show 0.
    const QJsonObject job = ci::mapOf(m_answer.value_or(QJsonObject()).value(QStringLiteral("data")));
    // The chips are built anew each time; without this, a reload would add a second set beside the
    // first, along with another stretch.
    ci::clearLayout(m_chips);
    const auto count = [&job](const char *key) {
        return QString::number(ci::intOf(job.value(QLatin1String(key))));
    };
    m_chips->addWidget(ci::chip(QStringLiteral("الحالة: ") +
                                ci::statusLabel(ci::textOf(job.value(QStringLiteral("status"))))));
    m_chips->addWidget(ci::chip(QStringLiteral("الصفوف: ") + count("total_rows")));
    m_chips->addWidget(ci::chip(QStringLiteral("جاهز: ") + count("valid_rows")));
    m_chips->addWidget(ci::chip(QStringLiteral("غير صالح: ") + count("invalid_rows")));
    m_chips->addWidget(ci::chip(QStringLiteral("مكرر: ") + count("duplicate_rows")));
    m_chips->addStretch(1);
    m_model->setRows(ci::rowsOf(m_answer.value_or(QJsonObject())));
    // Asked only after setRows(), so that the count is that of the new answer. The cast gives both
    // branches one common pointer type.
    m_rowsStack->setCurrentWidget(m_model->rowCount() == 0 ? static_cast<QWidget *>(m_empty) : m_view);
    m_stack->setCurrentIndex(2);
}
