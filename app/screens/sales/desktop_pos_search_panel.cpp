/*
 * Builds the search column of the sales screen and keeps what it shows in step with the state its
 * owner hands in. The setters for searching, error and results store their part and end in
 * refresh(), which derives the status line, the icon, the ring and the standing page from that
 * state and the typed text. The rows live in the model, and its row count also decides between the
 * loading, results and empty pages. A click on a row, the quick-search button and the retry button
 * leave as signals, so the panel itself neither searches nor adds anything.
 */
#include "desktop_pos_search_panel.h"

#include "app/screens/sales/desktop_pos_panel_header.h"
#include "app/screens/sales/desktop_pos_result_model.h"
#include "app/ui/formats/typed_digits.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QAction>
#include <QBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

// Changes the text colour alone and keeps the rest of the widget's palette. The colour is read
// with its alpha, so a translucent value stays translucent.
void tint(QWidget *widget, QRgb color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(color));
    widget->setPalette(palette);
}

} // namespace

// Most child widgets start without a parent and get one when the layouts and the stack below take
// them in. The error layout is built on the error page, so the page must stay declared before it
// in the class: members are initialised in declaration order, not in the order of this list.
DesktopPosSearchPanel::DesktopPosSearchPanel(QWidget *parent)
    : QFrame(parent)
    , m_header(new DesktopPosPanelHeader(QStringLiteral("search"), QStringLiteral("بحث"),
                                         QStringLiteral("بحث"), QString()))
    , m_field(new QLineEdit)
    , m_quickSearch(new QToolButton)
    , m_ring(new KorviSpinner(18, QColor::fromRgba(KorviTheme::primary)))
    , m_statusIcon(new KorviLabel)
    , m_status(new KorviLabel)
    , m_feedback(new KorviLabel)
    , m_stack(new QStackedWidget)
    , m_errorPage(new QWidget)
    , m_errorLayout(new QVBoxLayout(m_errorPage))
    , m_loadingPage(new QWidget)
    , m_view(new QListView)
    , m_model(new DesktopPosResultModel(this))
    , m_emptyState(new KorviEmptyState(QStringLiteral("search_off"), QStringLiteral("لا توجد مواد مطابقة"),
                                       QStringLiteral("غيّر عبارة البحث أو امسح باركوداً آخر.")))
{
    setObjectName(QStringLiteral("pos-search-panel"));
    KorviTheme::setRole(this, KorviTheme::Role::Card);

    m_field->setObjectName(QStringLiteral("pos-search-field"));
    m_field->setPlaceholderText(QStringLiteral("اكتب "));
    m_field->setClearButtonEnabled(false);
    m_field->addAction(
        KorviIcons::icon(QStringLiteral("search"), QColor::fromRgba(KorviTheme::suffixIcon), 20),
        QLineEdit::LeadingPosition);
    m_quickSearch->setObjectName(QStringLiteral("pos-quick-search"));
    m_quickSearch->setToolTip(QStringLiteral("بحث سريع"));
    m_quickSearch->setIcon(
        KorviIcons::icon(QStringLiteral("manage_search"), QColor::fromRgba(KorviTheme::primary), 20));
    m_quickSearch->setFixedSize(40, 40);
    // A click on the button leaves the keyboard focus where it was, so typing can go on in the
    // field. The list is set the same way.
    m_quickSearch->setFocusPolicy(Qt::NoFocus);
    KorviTheme::setRole(m_quickSearch, KorviTheme::Role::IconButton);

    auto *fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(6);
    fieldRow->addWidget(m_field, 1);
    fieldRow->addWidget(m_quickSearch);
    fieldRow->addWidget(m_ring);
    m_ring->hide();

    auto *helper = new KorviLabel(
        // A right-to-left mark first: the line opens with a Latin word, which
        // would otherwise turn the whole line left to right.
        QChar(0x200F) + QStringLiteral("Enter للبحث • قارئ الباركود يضيف المادة إذا تطابق صنف واحد"));
    helper->setFont(KorviTypography::font(500, 11));
    tint(helper, KorviTheme::onSurfaceVariant);

    m_statusIcon->setFont(KorviIcons::font(16));
    m_statusIcon->setFixedWidth(20);
    tint(m_statusIcon, KorviTheme::primary);
    m_status->setObjectName(QStringLiteral("pos-search-status"));
    m_status->setFont(KorviTypography::font(700, 12));
    // The label's width hint is ignored, so a long status text cannot force the panel wider.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    statusRow->addWidget(m_statusIcon);
    statusRow->addWidget(m_status, 1);

    m_feedback->setObjectName(QStringLiteral("pos-search-feedback"));
    m_feedback->setFont(KorviTypography::font(700, 12));
    m_feedback->setWordWrap(true);

    // Loading: a ring over its sentence.
    auto *loading = new QVBoxLayout(m_loadingPage);
    loading->addStretch(1);
    loading->addWidget(new KorviSpinner(28, QColor::fromRgba(KorviTheme::primary)), 0, Qt::AlignHCenter);
    auto *loadingText = new KorviLabel(QStringLiteral("جاري البحث في المخزون..."));
    loadingText->setLogicalAlignment(Qt::AlignCenter);
    loading->addWidget(loadingText);
    loading->addStretch(1);

    m_view->setObjectName(QStringLiteral("pos-results"));
    m_view->setModel(m_model);
    // A view does not own its delegate, so the delegate is made a child of the view and goes with
    // it.
    m_view->setItemDelegate(new DesktopPosResultDelegate(m_view));
    // A row with a long name is taller; the list lays its rows out again
    // when its width changes, as the names wrap anew.
    m_view->setWordWrap(true);
    // Without tracking, the view would report entered rows only while a mouse button is held, and
    // the cursor set below would not follow the pointer.
    m_view->setMouseTracking(true);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows take the list's width; a sideways bar would only cover the last row.
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->viewport()->setAutoFillBackground(false);

    m_errorLayout->setContentsMargins(0, 0, 0, 0);
    // refresh() picks pages by pointer, not by index, so the order of these four calls carries no
    // meaning.
    m_stack->addWidget(m_errorPage);
    m_stack->addWidget(m_loadingPage);
    m_stack->addWidget(m_view);
    m_stack->addWidget(m_emptyState);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    column->addWidget(m_header);
    column->addLayout(fieldRow);
    column->addWidget(helper);
    column->addLayout(statusRow);
    column->addWidget(m_feedback);
    column->addWidget(m_stack, 1);

    m_searchingDelay.setSingleShot(true);
    m_searchingDelay.setInterval(searchingShownAfterMs);
    // A search that ends in time stops this timer, so it normally fires with the search still
    // running. Copying the flag, not writing true, keeps the shown state from outliving the
    // search.
    connect(&m_searchingDelay, &QTimer::timeout, this, [this] {
        m_searchingShown = m_searching;
        refresh();
    });

    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_quickSearch, &QToolButton::clicked, this, &DesktopPosSearchPanel::quickSearchRequested);
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex &index) {
        const QJsonObject record = index.data(DesktopPosResultModel::RecordRole).toJsonObject();
        // An out-of-stock or wrongly priced row refuses the click.
        if (!DesktopPosResultModel::isUnsellable(record))
            Q_EMIT recordActivated(record);
    });
    connect(m_view, &QListView::entered, this, [this](const QModelIndex &index) {
        m_view->viewport()->setCursor(index.data(DesktopPosResultModel::OutOfStockRole).toBool()
                                          ? Qt::ForbiddenCursor
                                          : Qt::PointingHandCursor);
    });
    // Both calls need the labels, the model and the stack in place, so they stand last. They give
    // the panel its first texts and its first page.
    setFeedback(std::nullopt, QString());
    refresh();
}

// Six or more digits and nothing else once the ends are trimmed: " 123456 " passes, while "12345"
// is too short and "123456a" holds a letter. The pattern is static, so it is built once although
// refresh() may ask on each keystroke.
bool DesktopPosSearchPanel::isBarcodeLike(const QString &query)
{
    // Read through the shared digit reader: Arabic-Indic digits are digits.
    static const QRegularExpression barcode(QStringLiteral("^[0-9]{6,}$"));
    return barcode.match(korvi::ui::latinDigits(query.trimmed())).hasMatch();
}

QString DesktopPosSearchPanel::hintText()
{
    return QStringLiteral("انقر مرة واحدة على اسم الدواء أو أي مكان في السطر لإضافته.");
}

QString DesktopPosSearchPanel::feedbackText(const QString &name)
{
    return QStringLiteral("تمت إضافة ") + name + QStringLiteral(" إلى الفاتورة");
}

// The first matching case wins. A running search hides the others, and a barcode comes before the
// count, so "123456" with 3 rows shows the barcode line while "12345" with 3 rows shows the count
// 3. A query of spaces alone counts as empty and gets the typing prompt, even with rows listed.
QString DesktopPosSearchPanel::statusText(bool searching, const QString &query, int results)
{
    const QString trimmed = query.trimmed();
    if (searching)
        return QStringLiteral("جاري البحث الآن...");
    if (isBarcodeLike(trimmed))
        return QStringLiteral("باركود مكتشف • اضغط Enter للإضافة إذا كان التطابق واحداً");
    if (!trimmed.isEmpty())
        return QStringLiteral("النتائج الظاهرة: ") + QString::number(results);
    return QStringLiteral("اكتب ");
}

QString DesktopPosSearchPanel::status() const
{
    return m_status->text();
}

QString DesktopPosSearchPanel::feedback() const
{
    return m_feedback->text();
}

// Reads the page that stands in the stack and does not work the state out again, so the answer
// cannot differ from what refresh() last chose.
QString DesktopPosSearchPanel::resultsMode() const
{
    QWidget *current = m_stack->currentWidget();
    if (current == m_errorPage)
        return QStringLiteral("error");
    if (current == m_loadingPage)
        return QStringLiteral("loading");
    if (current == m_view)
        return QStringLiteral("results");
    return QStringLiteral("empty");
}

// Starting again while the delay runs does not restart it: with calls at 0 and 10 ms the state
// still appears about 16 ms after the first. Ending at 10 ms stops the timer, so that search never
// shows over listed rows. With an empty list refresh() does not wait for the delay.
void DesktopPosSearchPanel::setSearching(bool searching)
{
    m_searching = searching;
    if (!searching) {
        m_searchingDelay.stop();
        m_searchingShown = false;
    } else if (!m_searchingShown && !m_searchingDelay.isActive()) {
        m_searchingDelay.start();
    }
    refresh();
}

void DesktopPosSearchPanel::setError(const std::optional<QString> &error)
{
    // Equal means both empty or both with the same text. The standing error panel is then kept as
    // it is, along with any focus on its button.
    if (error == m_error)
        return;
    m_error = error;
    if (m_errorState) {
        m_errorLayout->removeWidget(m_errorState);
        // The retry button's own click can lead back here, so the old panel is deleted later, from
        // the event loop, and not while its handler may still be running.
        m_errorState->deleteLater();
        m_errorState = nullptr;
    }
    if (error) {
        m_errorState =
            new KorviEmptyState(QStringLiteral("error_outline"), QStringLiteral("تعذر تحميل المخزون"), *error,
                                QStringLiteral("إعادة المحاولة"), [this] { Q_EMIT retryRequested(); });
        m_errorLayout->addWidget(m_errorState);
        korvi::ui::takeTabPlace(m_errorState);
    }
    refresh();
}

// The current row is carried over by inventory id, because an index says nothing about where the
// item stands among the new records. The id and the scroll position must both be read before the
// model takes those records.
void DesktopPosSearchPanel::setResults(const QList<QJsonObject> &records, bool keepPlace)
{
    const QModelIndex current = m_view->currentIndex();
    const std::optional<qint64> currentId =
        current.isValid() ? std::optional<qint64>(DesktopPosResultModel::inventoryId(
                                current.data(DesktopPosResultModel::RecordRole).toJsonObject()))
                          : std::nullopt;
    const int scrolled = m_view->verticalScrollBar()->value();
    m_model->setRecords(records);
    // A negative row means the item is gone, and no current row is set then. NoUpdate moves the
    // current index without selecting anything.
    if (const int row = currentId ? m_model->rowOf(*currentId) : -1; row >= 0)
        m_view->selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
    if (keepPlace) {
        // The rows are laid out at once so that the scroll bar has the new list's range before its
        // value is put back; otherwise the value could be cut to an outdated range. In a shorter
        // list it stops at the end: 200 with a new maximum of 120 becomes 120. This follows the
        // change of current row, which can scroll the list itself.
        m_view->doItemsLayout();
        m_view->verticalScrollBar()->setValue(scrolled);
    }
    refresh();
}

// The highlighted row and the sentence change together. Without an id the name is ignored and the
// hint returns. No refresh() is needed, as that method does not touch this label.
void DesktopPosSearchPanel::setFeedback(std::optional<qint64> inventoryId, const QString &name)
{
    m_model->setHighlightedId(inventoryId);
    if (inventoryId) {
        m_feedback->setText(feedbackText(name));
        tint(m_feedback, KorviTheme::primary);
    } else {
        m_feedback->setText(hintText());
        tint(m_feedback, KorviTheme::onSurfaceVariant);
    }
}

// Safe to repeat at any moment, since everything is derived anew from the flags, the error, the
// field and the row count. The shown flag is settled first, because the status line, the ring and
// the page below all depend on it.
void DesktopPosSearchPanel::refresh()
{
    // Nothing listed to keep in view meanwhile: the loading ring stands at once.
    if (m_searching && !m_searchingShown && !m_error && m_model->rowCount() == 0) {
        m_searchingDelay.stop();
        m_searchingShown = true;
    }
    const bool searching = isSearchingShown();
    const QString query = m_field->text();
    m_status->setText(statusText(searching, query, m_model->rowCount()));
    // Follows the order of statusText(): while the searching line stands, the scanner icon does
    // not appear.
    const bool barcode = !searching && isBarcodeLike(query);
    m_statusIcon->setText(KorviIcons::glyph(barcode ? u"qr_code_scanner" : u"bolt"));
    // The button and the ring take turns in the field's row, so exactly one of them is set
    // visible.
    m_quickSearch->setVisible(!searching);
    m_ring->setVisible(searching);
    // An error covers even rows that are still held. Next, rows outrank a running search: with 5
    // rows listed they stay in view while the ring turns, and the loading page needs an empty
    // list. The empty page is what remains: no error, no rows and no search shown.
    if (m_error)
        m_stack->setCurrentWidget(m_errorPage);
    else if (m_model->rowCount() == 0 && searching)
        m_stack->setCurrentWidget(m_loadingPage);
    else if (m_model->rowCount() > 0)
        m_stack->setCurrentWidget(m_view);
    else
        m_stack->setCurrentWidget(m_emptyState);
}
