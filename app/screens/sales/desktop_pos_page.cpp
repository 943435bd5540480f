#include "desktop_pos_page.h"
#include "app/models/timer_wait.h"

#include "app/models/failure_text.h"
#include "app/pos/desktop_pos_cart.h"
#include "app/pos/desktop_pos_checkout.h"
#include "app/pos/desktop_pos_draft_repository.h"
#include "app/pos/pos_record_readers.h"
#include "app/screens/pos/desktop_pos_invoice_action_strip.h"
#include "app/screens/pos/desktop_pos_payment_panel.h"
#include "app/screens/sales/desktop_pos_dialogs.h"
#include "app/screens/sales/desktop_pos_entrance.h"
#include "app/screens/sales/desktop_pos_held_invoices_dialog.h"
#include "app/screens/sales/desktop_pos_invoice_panel.h"
#include "app/screens/sales/desktop_pos_keyboard.h"
#include "app/screens/sales/desktop_pos_receipt_offer.h"
#include "app/screens/sales/desktop_pos_result_model.h"
#include "app/screens/sales/desktop_pos_search_panel.h"
#include "app/screens/sales/desktop_pos_unit_sheet.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/formats/typed_digits.h"
#include "app/ui/korvi_after_frame.h"
#include "app/ui/korvi_figures_watch.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"
#include "platform/memory_preferences_store.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

#include <chrono>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::services::PharmacyManagementApi;

namespace {

constexpr int commandBarHeight = 56;

// The page's own keys; none of them takes a modifier. F2 opens the page
// from elsewhere, so it is the page's only while the focus is inside it.
bool isPageKey(const QKeyEvent *event)
{
    return DesktopPosKeyboard::isPageKey(event) ||
           (event->key() == Qt::Key_F2 && !(event->modifiers() & ~Qt::KeypadModifier));
}

bool isPlainKey(const QKeyEvent *event, int key)
{
    return event->key() == key && !(event->modifiers() & ~Qt::KeypadModifier);
}

QString messageOf(const std::exception_ptr &failure, const QString &fallback)
{
    return korvi::userMessageOf(failure).value_or(fallback);
}

int bounded(double value, int low, int high)
{
    return qBound(low, int(value), high);
}

// Ends once no scanner is in the midst of a code (at once when none is),
// or once the page (and its keyboard) is gone: a window that takes the
// keys opens then, so that no key of a code lands while the window system
// hands the keys over to it (they would go nowhere).
QCoro::Task<> untilKeysQuiet(QPointer<DesktopPosKeyboard> keyboard)
{
    while (keyboard && keyboard->isTyping()) {
        auto pause = korvi::sleepFor(std::chrono::milliseconds(20));
        co_await std::move(pause);
    }
}

// A sheet answered by a click goes once the keys have been quiet for a
// while after it (a scan begun right after the click is typed into it).
QCoro::Task<> afterAnswer(QPointer<DesktopPosKeyboard> keyboard)
{
    auto settle = korvi::sleepFor(std::chrono::milliseconds(DesktopPosKeyboard::quietMs));
    co_await std::move(settle);
    auto quiet = untilKeysQuiet(keyboard);
    co_await std::move(quiet);
}

QCoro::Task<bool> askWhenKeysQuiet(QPointer<DesktopPosKeyboard> keyboard,
                                   DesktopPosCheckout::Confirmation asked, DesktopPosCart cart)
{
    auto quiet = untilKeysQuiet(keyboard);
    co_await std::move(quiet);
    if (!keyboard)
        co_return false;
    auto answer = asked(std::move(cart));
    co_return co_await std::move(answer);
}

} // namespace

// The checkout's removal of the held invoice a sold cart came from: the
// store and the repository are held here, so the entry goes even when the
// page was closed or refreshed while the sale was posted.
QCoro::Task<> removeHeldAfterSale(QPointer<DesktopPosPage> page,
                                  std::shared_ptr<DesktopPosDraftRepository> repository,
                                  std::shared_ptr<korvi::platform::MemoryPreferencesStore> ownStore,
                                  QString id)
{
    repository->removeNow(id);
    ownStore.reset();
    if (!page)
        co_return;
    auto loading = page->loadDrafts();
    co_await std::move(loading);
}

DesktopPosPage::Layout DesktopPosPage::layoutFor(const QSize &size)
{
    Layout layout;
    layout.compact = size.height() < 760 || size.width() < 1450;
    layout.stacked = size.width() < sideBySideMinWidth;
    layout.margin = layout.compact ? 8 : 12;
    if (layout.stacked)
        layout.gap = layout.compact ? 6 : 10;
    else
        layout.gap = layout.compact ? 8 : 12;
    layout.paymentWidth = size.width() >= 1450 ? 360 : size.width() >= 1220 ? 320 : 286;
    layout.searchShare = layout.compact ? 5 : 6;
    layout.invoiceShare = layout.compact ? 6 : 7;
    return layout;
}

DesktopPosPage::DesktopPosPage(std::shared_ptr<PharmacyManagementApi> api, const QString &scopeKey,
                               korvi::platform::PreferencesStore *preferences, QWidget *parent)
    : QWidget(parent)
    , m_api(std::move(api))
    , m_checkout(new DesktopPosCheckout(m_api, this))
{
    setObjectName(QStringLiteral("desktop-pos-page"));
    setFocusPolicy(Qt::ClickFocus);
    // The page's searches and writes end with it: none keeps the pharmacy's
    // scope pinned, and so holds back a sign-out, once the tab is closed.
    if (m_api)
        m_api->abandonWith(this);
    if (preferences == nullptr) {
        m_ownPreferences = std::make_shared<korvi::platform::MemoryPreferencesStore>();
        preferences = m_ownPreferences.get();
    }
    // The scope is read once: the page keeps the held invoices of the scope
    // it was built in.
    m_repository = std::make_shared<DesktopPosDraftRepository>(*preferences, scopeKey);

    m_commandBar = buildCommandBar();
    m_body = new QScrollArea(this);
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setWidgetResizable(false);
    m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body->viewport()->setAutoFillBackground(false);
    m_bodyContent = new QWidget;
    m_bodyContent->setAutoFillBackground(false);
    m_search = new DesktopPosSearchPanel(m_bodyContent);
    m_invoice = new DesktopPosInvoicePanel(m_bodyContent);
    m_payment = new DesktopPosPaymentPanel(m_checkout, m_bodyContent);
    m_body->setWidget(m_bodyContent);
    // The panels come in one after another when the page is first shown.
    DesktopPosEntrance::attachPanel(m_search, DesktopPosEntrance::searchPanelDelayMs);
    DesktopPosEntrance::attachPanel(m_invoice, DesktopPosEntrance::invoicePanelDelayMs);
    DesktopPosEntrance::attachPanel(m_payment, DesktopPosEntrance::paymentPanelDelayMs);

    m_searchDebounce.setSingleShot(true);
    m_searchDebounce.setInterval(debounceMs);
    m_feedbackTimer.setSingleShot(true);
    m_feedbackTimer.setInterval(feedbackMs);
    connect(&m_searchDebounce, &QTimer::timeout, this, [this] { launch(searchInventory()); });
    connect(&m_feedbackTimer, &QTimer::timeout, this, [this] {
        m_lastAddedId.reset();
        m_lastAddedName.reset();
        showFeedback();
    });

    QLineEdit *field = m_search->field();
    // The lines' keys reach the page from the search field (see eventFilter).
    field->installEventFilter(this);
    connect(field, &QLineEdit::textChanged, this, [this] { onSearchChanged(); });
    connect(field, &QLineEdit::returnPressed, this, [this] { launch(searchInventory(false, true)); });
    connect(m_search, &DesktopPosSearchPanel::quickSearchRequested, this,
            [this] { launch(searchInventory(false, true)); });
    connect(m_search, &DesktopPosSearchPanel::retryRequested, this,
            [this] { launch(searchInventory(true)); });
    connect(m_search, &DesktopPosSearchPanel::recordActivated, this,
            [this](const QJsonObject &record) { launch(addResult(record)); });

    connect(m_invoice, &DesktopPosInvoicePanel::stepRequested, this, &DesktopPosPage::changeQuantity);
    connect(m_invoice, &DesktopPosInvoicePanel::quantityRequested, this,
            [this](const QString &key) { launch(editQuantity(key)); });
    connect(m_invoice, &DesktopPosInvoicePanel::priceRequested, this,
            [this](const QString &key) { launch(editPrice(key)); });
    connect(m_invoice, &DesktopPosInvoicePanel::removeRequested, this, &DesktopPosPage::removeLine);
    connect(m_invoice, &DesktopPosInvoicePanel::selectRequested, this, &DesktopPosPage::selectLine);

    const QPointer<DesktopPosPage> self(this);
    m_checkout->setDraftRemoval([self, repository = m_repository, ownStore = m_ownPreferences](QString id) {
        return removeHeldAfterSale(self, repository, ownStore, std::move(id));
    });
    m_checkout->setReceiptOffer(
        [self, preferences, ownStore = m_ownPreferences, api = m_api](QJsonObject sale, DesktopPosCart cart) {
            return DesktopPosReceiptOffer::offer(QPointer<QWidget>(self.data()),
                                                 self ? self->m_session : std::nullopt, preferences, api,
                                                 std::move(sale), std::move(cart));
        });
    connect(m_checkout, &DesktopPosCheckout::cartChanged, this, &DesktopPosPage::showCart);
    connect(m_checkout, &DesktopPosCheckout::notice, this, &DesktopPosPage::notify);
    // A credit sale refused for want of a name: the cursor goes where the name is typed.
    connect(m_checkout, &DesktopPosCheckout::fieldRequired, this, [this](DesktopPosCheckout::Field field) {
        if (field == DesktopPosCheckout::Field::CustomerName)
            m_payment->customerNameField()->setFocus(Qt::OtherFocusReason);
    });
    connect(m_checkout, &DesktopPosCheckout::searchFocusRequested, this, &DesktopPosPage::focusSearch);
    connect(m_checkout, &DesktopPosCheckout::submittingChanged, this,
            [this](bool submitting) { m_payButton->setEnabled(!submitting); });
    connect(m_checkout, &DesktopPosCheckout::busyChanged, this, [this](bool busy) {
        showCart();
        if (!busy)
            deliverScans();
    });

    m_keyboard = new DesktopPosKeyboard(this, field);
    connect(m_keyboard, &DesktopPosKeyboard::scanned, this, &DesktopPosPage::onScanned);
    // The sale's question takes the keys too: asked with F8 in the midst of
    // a scan, or just before one, it opens once the code has come (the code
    // then waits for the next invoice, as any scan during the question).
    if (const DesktopPosCheckout::Confirmation asked = m_checkout->confirmation()) {
        m_checkout->setConfirmation(
            [keyboard = QPointer<DesktopPosKeyboard>(m_keyboard), asked](DesktopPosCart cart) {
                return askWhenKeysQuiet(keyboard, asked, std::move(cart));
            });
    }
    connect(m_checkout, &DesktopPosCheckout::cartReset, this, [this] {
        m_selectedKey.clear();
        clearSearchField();
        showCart();
        focusSearch();
    });
    connect(m_checkout, &DesktopPosCheckout::saleCompleted, this, [this] { launch(searchInventory(true)); });
    // The stock shown follows the local copy and the server: after a sale,
    // an item or stock change, or a synchronisation that changed the copy,
    // the results are read again for what the field holds.
    if (m_api)
        korvi::ui::reloadWhenFiguresChange(m_api->runtime(), this, [this] { reloadResults(); });

    showCart();
    setDrafts({});
    resize(1450, 900);
    launch(searchInventory(true));
    launch(loadDrafts());
}

DesktopPosPage::~DesktopPosPage()
{
    // No key reaches a page half taken down.
    delete m_keyboard;
    m_keyboard = nullptr;
    m_searchDebounce.stop();
    m_feedbackTimer.stop();
}

QWidget *DesktopPosPage::buildCommandBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pos-command-bar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(10);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_title = new KorviLabel(QStringLiteral("نقطة البيع"));
    m_title->setFont(KorviTypography::font(800, 19));
    m_subtitle = new KorviLabel(QStringLiteral("بحث وبيع سريع"));
    m_subtitle->setFont(KorviTypography::font(500, 12));
    QPalette muted = m_subtitle->palette();
    muted.setColor(QPalette::WindowText, QColor::fromRgba(KorviTheme::onSurfaceVariant));
    m_subtitle->setPalette(muted);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    row->addLayout(titles);
    row->addStretch(1);

    m_newButton =
        new QPushButton(KorviIcons::icon(QStringLiteral("add"), QColor::fromRgba(KorviTheme::primary), 18),
                        QStringLiteral("جديد"));
    m_newButton->setObjectName(QStringLiteral("pos-new"));
    KorviTheme::setRole(m_newButton, KorviTheme::Role::OutlinedButton);
    m_holdButton =
        new QPushButton(KorviIcons::icon(QStringLiteral("pause"), QColor::fromRgba(KorviTheme::primary), 18),
                        QStringLiteral("تعليق"));
    m_holdButton->setObjectName(QStringLiteral("pos-hold"));
    KorviTheme::setRole(m_holdButton, KorviTheme::Role::OutlinedButton);
    m_heldButton = new QToolButton;
    m_heldButton->setObjectName(QStringLiteral("pos-held"));
    m_heldButton->setToolTip(QStringLiteral("الفواتير المعلقة"));
    m_heldButton->setIcon(
        KorviIcons::icon(QStringLiteral("receipt_long"), QColor::fromRgba(KorviTheme::navy), 22));
    m_heldButton->setIconSize(QSize(22, 22));
    m_heldButton->setFixedSize(KorviTheme::iconButtonSize, KorviTheme::iconButtonSize);
    KorviTheme::setRole(m_heldButton, KorviTheme::Role::IconButton);
    m_heldCount = new KorviLabel(QString(), m_heldButton);
    m_heldCount->setObjectName(QStringLiteral("pos-held-badge"));
    m_heldCount->setFont(KorviTypography::font(800, 10));
    m_heldCount->setLogicalAlignment(Qt::AlignCenter);
    m_heldCount->setAutoFillBackground(true);
    QPalette badge = m_heldCount->palette();
    badge.setColor(QPalette::Window, QColor::fromRgba(KorviTheme::error));
    badge.setColor(QPalette::WindowText, QColor::fromRgba(KorviTheme::onError));
    m_heldCount->setPalette(badge);
    m_heldCount->setGeometry(0, 0, 18, 16);
    m_payButton = new QPushButton;
    m_payButton->setObjectName(QStringLiteral("pos-pay"));
    m_payButton->setIcon(
        KorviIcons::icon(QStringLiteral("payments"), QColor::fromRgba(KorviTheme::onPrimary), 18));
    m_payButton->setMinimumWidth(120);
    for (QPushButton *button : {m_newButton, m_holdButton, m_payButton}) {
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumHeight(42);
        button->setMaximumHeight(44);
    }
    m_heldButton->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_newButton);
    row->addWidget(m_holdButton);
    row->addWidget(m_heldButton);
    row->addWidget(m_payButton);

    connect(m_newButton, &QPushButton::clicked, this, [this] { launch(newSale()); });
    connect(m_holdButton, &QPushButton::clicked, this, [this] { launch(holdSale()); });
    connect(m_heldButton, &QToolButton::clicked, this, [this] { launch(showDrafts()); });
    connect(m_payButton, &QPushButton::clicked, this, [this] { m_checkout->requestCheckout(); });
    return bar;
}

QString DesktopPosPage::heldBadge() const
{
    return m_heldCount->isVisibleTo(m_heldButton) ? m_heldCount->text() : QString();
}

void DesktopPosPage::launch(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), this, [] {});
}

// --- layout ----------------------------------------------------------------

void DesktopPosPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void DesktopPosPage::relayout()
{
    m_layout = layoutFor(size());
    const int margin = m_layout.margin;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    m_subtitle->setVisible(!m_layout.compact);
    m_commandBar->setGeometry(margin, margin, qMax(0, width() - 2 * margin), commandBarHeight);
    m_heldCount->move(rtl ? 0 : m_heldButton->width() - m_heldCount->width(), 0);
    const int top = margin + commandBarHeight + m_layout.gap;
    const QRect bodyRect(margin, top, qMax(0, width() - 2 * margin), qMax(0, height() - top - margin));
    m_body->setGeometry(bodyRect);

    const int gap = m_layout.gap;
    if (!m_layout.stacked) {
        m_body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const int w = bodyRect.width();
        const int h = bodyRect.height();
        m_bodyContent->resize(w, h);
        const int free = qMax(0, w - m_layout.paymentWidth - 2 * gap);
        const int shares = m_layout.searchShare + m_layout.invoiceShare;
        const int searchWidth = free * m_layout.searchShare / shares;
        const int invoiceWidth = free - searchWidth;
        // Reading order from the leading edge: search, invoice, payment.
        const QRect area(0, 0, w, h);
        const QRect search(0, 0, searchWidth, h);
        const QRect invoice(searchWidth + gap, 0, invoiceWidth, h);
        const QRect payment(searchWidth + gap + invoiceWidth + gap, 0, m_layout.paymentWidth, h);
        m_search->setGeometry(QStyle::visualRect(layoutDirection(), area, search));
        m_invoice->setGeometry(QStyle::visualRect(layoutDirection(), area, invoice));
        m_payment->setGeometry(QStyle::visualRect(layoutDirection(), area, payment));
        return;
    }
    m_body->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const int available = bodyRect.height();
    const int searchHeight = bounded(available * 0.58, 340, 500);
    const int paymentHeight = bounded(available * 0.48, 300, 420);
    const int total = searchHeight + gap + searchHeight + gap + paymentHeight;
    const int w =
        bodyRect.width() - (total > available ? m_body->verticalScrollBar()->sizeHint().width() : 0);
    m_bodyContent->resize(w, total);
    m_search->setGeometry(0, 0, w, searchHeight);
    m_invoice->setGeometry(0, searchHeight + gap, w, searchHeight);
    m_payment->setGeometry(0, 2 * (searchHeight + gap), w, paymentHeight);
}

void DesktopPosPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each return to the page (its key, the navigation, its tab) puts the
    // cashier back in the search field, ready for the next scan.
    const QPointer<DesktopPosPage> self(this);
    // What the field still holds is selected, as F4 leaves it: the next
    // scan replaces it instead of being typed on after it.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible() && !self->dialogOpen()) {
            self->focusSearch();
            self->m_search->field()->selectAll();
        }
    });
}

// --- keys ------------------------------------------------------------------

bool DesktopPosPage::event(QEvent *event)
{
    // Qt offers a key to the shortcuts first: claiming the page's keys here
    // keeps the shell's bindings of F2, F4, F6 and F8 from firing while the
    // focus is inside the page. A text field claims Delete for itself first.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isPageKey(key)) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void DesktopPosPage::keyPressEvent(QKeyEvent *event)
{
    if (isPlainKey(event, Qt::Key_Up) || isPlainKey(event, Qt::Key_Down)) {
        // Arrows no control of the page took (the page itself has the focus
        // after a click on a line).
        event->accept();
        selectNextLine(event->key() == Qt::Key_Down ? 1 : -1);
        return;
    }
    if (!isPageKey(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    switch (event->key()) {
    case Qt::Key_F2:
        launch(newSale());
        break;
    case Qt::Key_F4:
        // What the field still holds is selected: the next code replaces it.
        focusSearch();
        m_search->field()->selectAll();
        break;
    case Qt::Key_F6:
        launch(holdSale());
        break;
    case Qt::Key_F8:
        m_checkout->requestCheckout();
        break;
    case Qt::Key_F11:
        if (!m_selectedKey.isEmpty())
            launch(editQuantity(m_selectedKey));
        break;
    case Qt::Key_F12:
        if (!m_selectedKey.isEmpty())
            launch(editPrice(m_selectedKey));
        break;
    case Qt::Key_Delete:
        removeSelected();
        break;
    default:
        break;
    }
}

bool DesktopPosPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_search->field() || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // The focus is in the search field after every scan: the lines answer
    // their keys from there. The arrows have nothing else to do in a
    // one-line field; Delete has nothing to delete in an empty one.
    if (isPlainKey(key, Qt::Key_Up) || isPlainKey(key, Qt::Key_Down)) {
        selectNextLine(key->key() == Qt::Key_Down ? 1 : -1);
        return true;
    }
    if (isPlainKey(key, Qt::Key_Delete) && m_search->field()->text().isEmpty()) {
        removeSelected();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- shown state -----------------------------------------------------------

void DesktopPosPage::showCart()
{
    const DesktopPosCart &cart = m_checkout->cart();
    if (!m_selectedKey.isEmpty() && !cart.lineFor(m_selectedKey))
        m_selectedKey.clear();
    m_invoice->setCart(cart, m_selectedKey);
    qint64 pieces = 0;
    try {
        pieces = cart.itemsCount();
    } catch (const std::exception &) {
    }
    m_payButton->setText(QStringLiteral("دفع ") + QString::number(pieces));
    const QPointer<DesktopPosPage> self(this);
    const bool busy = m_checkout->busy();
    const bool hasLines = !cart.isEmpty() && !busy;
    showCommandsEnabled();
    m_invoice->actionStrip()->setCommands(hasLines ? DesktopPosInvoiceActionStrip::Command([self] {
                                              if (self)
                                                  self->launch(self->newSale());
                                          })
                                                   : DesktopPosInvoiceActionStrip::Command(),
                                          hasLines ? DesktopPosInvoiceActionStrip::Command([self] {
                                              if (self)
                                                  self->launch(self->holdSale());
                                          })
                                                   : DesktopPosInvoiceActionStrip::Command(),
                                          m_loadingDrafts || busy
                                              ? DesktopPosInvoiceActionStrip::Command()
                                              : DesktopPosInvoiceActionStrip::Command([self] {
                                                    if (self)
                                                        self->launch(self->showDrafts());
                                                }));
}

void DesktopPosPage::showCommandsEnabled()
{
    const bool busy = m_checkout->busy();
    m_newButton->setEnabled(!busy);
    m_holdButton->setEnabled(!busy);
    m_heldButton->setEnabled(!busy);
}

void DesktopPosPage::setSearching(bool searching)
{
    m_searching = searching;
    m_search->setSearching(searching);
    if (!searching && m_reloadWanted)
        QTimer::singleShot(0, this, &DesktopPosPage::reloadWhenIdle);
}

void DesktopPosPage::reloadResults()
{
    m_reloadWanted = true;
    reloadWhenIdle();
}

void DesktopPosPage::reloadWhenIdle()
{
    // A search under way may have read the figures as they were, and a
    // newer search would drop the line a scan is about to add: the reload
    // waits until no search runs or waits and no scan is being looked up.
    if (!m_reloadWanted || m_searching || m_searchDebounce.isActive() || m_scanLookups > 0 ||
        m_searchingScans || !m_pendingScans.isEmpty())
        return;
    // A text search of what the field holds: the typed text stays, and
    // nothing is added as a scan would add it.
    launch(searchInventory(true));
}

void DesktopPosPage::setSearchError(const std::optional<QString> &error)
{
    m_searchError = error;
    m_search->setError(error);
}

void DesktopPosPage::setDrafts(const QList<DesktopPosDraft> &drafts)
{
    m_drafts = drafts;
    m_heldCount->setText(QString::number(drafts.size()));
    m_heldCount->setVisible(!drafts.isEmpty());
    m_invoice->actionStrip()->setHeldCount(int(drafts.size()));
}

void DesktopPosPage::clearSearchField()
{
    // Emptying the field starts no search: the results stay until the
    // cashier types, presses Enter or a sale completes.
    m_suppressSearch = true;
    m_search->field()->clear();
    m_suppressSearch = false;
}

void DesktopPosPage::focusSearch()
{
    m_search->field()->setFocus(Qt::OtherFocusReason);
}

void DesktopPosPage::notify(const QString &text, bool error)
{
    if (text.isEmpty())
        return;
    if (error)
        qInfo("Point of sale: %s", qPrintable(text));
    if (error)
        KorviSnackBar::showError(this, text);
    else
        KorviSnackBar::show(this, text);
}

// --- scans caught outside the search field ----------------------------------

bool DesktopPosPage::dialogOpen() const
{
    for (QWidget *at = QApplication::activeModalWidget(); at != nullptr; at = at->parentWidget()) {
        if (at == this)
            return true;
    }
    return false;
}

void DesktopPosPage::onScanned(const QString &code)
{
    m_pendingScans.append(code);
    updateKeyHold();
    deliverScans();
}

void DesktopPosPage::updateKeyHold()
{
    if (m_keyboard != nullptr)
        m_keyboard->setHolding(m_scanLookups > 0 || m_searchingScans || !m_pendingScans.isEmpty());
}

void DesktopPosPage::endScanLookup()
{
    --m_scanLookups;
    updateKeyHold();
    // Scans that came meanwhile follow, in their order, once this one is
    // done (added, refused or its unit sheet dismissed); then a reload the
    // lookup held back.
    QTimer::singleShot(0, this, &DesktopPosPage::deliverScans);
    QTimer::singleShot(0, this, &DesktopPosPage::reloadWhenIdle);
}

void DesktopPosPage::deliverScans()
{
    // A scan being handled delivers the rest when it ends.
    if (m_pendingScans.isEmpty() || m_searchingScans || m_scanLookups > 0)
        return;
    if (dialogOpen()) {
        // Searched once the dialog has closed and what it answered is done.
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            connect(dialog, &QDialog::finished, this, &DesktopPosPage::deliverScans,
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        return;
    }
    // A sale being posted resets the invoice; its end delivers them.
    if (m_checkout->busy())
        return;
    launch(searchScans());
}

QCoro::Task<> DesktopPosPage::searchScans()
{
    m_searchingScans = true;
    const QPointer<DesktopPosPage> self(this);
    while (!m_pendingScans.isEmpty() && !m_checkout->busy() && !dialogOpen()) {
        const QString code = m_pendingScans.takeFirst();
        m_suppressSearch = true;
        m_search->field()->setText(code);
        m_suppressSearch = false;
        focusSearch();
        auto searching = searchInventory(false, true);
        co_await std::move(searching);
        if (!self)
            co_return;
    }
    m_searchingScans = false;
    updateKeyHold();
    // A dialog opened meanwhile keeps the rest until it closes.
    deliverScans();
    reloadWhenIdle();
}

// --- search ----------------------------------------------------------------

void DesktopPosPage::onSearchChanged()
{
    if (m_suppressSearch)
        return;
    m_searchDebounce.start();
}

QCoro::Task<> DesktopPosPage::searchInventory(bool immediate, bool submitted)
{
    if (!immediate)
        m_searchDebounce.stop();
    const int sequence = ++m_searchSequence;
    // This search reads the figures as they are now.
    m_reloadWanted = false;
    // A code typed with Arabic-Indic digits is the same code.
    const QString typed = m_search->field()->text().trimmed();
    const QString query = DesktopPosSearchPanel::isBarcodeLike(typed) ? korvi::ui::latinDigits(typed) : typed;
    setSearching(true);
    setSearchError(std::nullopt);
    const QPointer<DesktopPosPage> self(this);
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    const bool barcodeLookup = submitted && DesktopPosSearchPanel::isBarcodeLike(query);
    // Until this lookup ends, what is typed or scanned waits its turn.
    struct ScanLookup
    {
        explicit ScanLookup(QPointer<DesktopPosPage> of)
            : page(std::move(of))
        {}
        ScanLookup(const ScanLookup &) = delete;
        ScanLookup &operator=(const ScanLookup &) = delete;
        QPointer<DesktopPosPage> page;
        ~ScanLookup()
        {
            if (page)
                page->endScanLookup();
        }
    };
    std::optional<ScanLookup> lookup;
    if (barcodeLookup) {
        ++m_scanLookups;
        updateKeyHold();
        lookup.emplace(self);
    }

    std::exception_ptr failure;
    std::optional<QList<QJsonObject>> found;
    // A scan that added its line.
    bool scanned = false;
    try {
        if (!api)
            throw std::logic_error("no management client");
        // What the local copy answered, for the server's answer after it.
        const auto localRows = std::make_shared<QList<QJsonObject>>();
        const auto lateAnswer = [self, localRows](const QList<QJsonObject> &rows) {
            if (self)
                self->takeServerPrices(rows, *localRows);
        };
        PharmacyManagementApi::InventoryQuery request;
        request.limit = searchLimit;
        request.lateAnswer = lateAnswer;
        // A scan is answered by the local copy when the server keeps it
        // waiting: the cashier scans on, and the scans behind it do not wait
        // in turn on a server that says nothing.
        request.prompt = barcodeLookup;
        if (barcodeLookup)
            request.barcode = query;
        else
            request.query = query;
        auto first = api->inventory(request);
        QList<QJsonObject> records = co_await std::move(first);
        *localRows = records;
        if (!self)
            co_return;
        Q_EMIT self->searchAnswered(sequence);
        if (!self || sequence != self->m_searchSequence)
            co_return;
        if (barcodeLookup && records.isEmpty()) {
            PharmacyManagementApi::InventoryQuery byText;
            byText.limit = searchLimit;
            byText.prompt = true;
            byText.query = query;
            byText.lateAnswer = lateAnswer;
            auto second = api->inventory(byText);
            QList<QJsonObject> byName = co_await std::move(second);
            records = byName;
            *localRows = std::move(byName);
            if (!self || sequence != self->m_searchSequence)
                co_return;
        }
        if (barcodeLookup && records.size() == 1 && m_checkout->busy()) {
            // A sale is being confirmed or posted and will reset the invoice:
            // the scan waits for the next one, ahead of the scans after it.
            m_pendingScans.prepend(query);
            updateKeyHold();
        } else if (barcodeLookup && records.size() == 1) {
            const int added = m_linesAdded;
            auto adding = addResult(records.first(), true, query);
            co_await std::move(adding);
            if (!self)
                co_return;
            scanned = m_linesAdded != added;
        }
        // The local copy answers with every match; the page shows the first 50.
        if (records.size() > searchLimit)
            records = records.mid(0, searchLimit);
        found = std::move(records);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || sequence != m_searchSequence)
        co_return;
    if (found && scanned) {
        m_results = *found;
        m_resultsQuery = query;
        // The scanned line is painted first: the results panel lists the
        // item and tells what was added with the frame after it.
        m_search->setSearching(false);
        korvi::ui::afterNextFrame(m_search, [self, sequence] {
            if (self)
                self->showScanInPanel(sequence);
        });
        co_return;
    }
    if (found) {
        m_results = *found;
        // The same search read again (the figures changed, a retry) keeps
        // the list where the cashier left it.
        m_search->setResults(m_results, query == m_resultsQuery);
        m_resultsQuery = query;
    } else if (failure) {
        setSearchError(messageOf(failure, QStringLiteral("تعذر تحميل مواد المخزون.")));
    }
    // A code that added no line (unknown, refused, its unit sheet dismissed)
    // stays in view, selected: the next scan replaces it instead of being
    // typed on after it.
    if (barcodeLookup)
        m_search->field()->selectAll();
    setSearching(false);
}

void DesktopPosPage::showScanInPanel(int sequence)
{
    showFeedback();
    // A newer search shows its own results when it ends.
    if (sequence != m_searchSequence)
        return;
    m_search->setResults(m_results);
    setSearching(false);
}

void DesktopPosPage::showFeedback()
{
    m_search->setFeedback(m_lastAddedId, m_lastAddedName.value_or(QString()));
}

QString DesktopPosPage::stoppedItemText()
{
    return QStringLiteral("هذه المادة موقوفة عن البيع.");
}

QCoro::Task<> DesktopPosPage::addResult(QJsonObject record, bool clearSearch, QString scannedCode)
{
    // Said at once, before any unit is asked for: the sale would be refused.
    if (DesktopPosResultModel::isStopped(record)) {
        notify(stoppedItemText(), true);
        co_return;
    }
    if (korvi::pos::readInt(record, {"stock_quantity", "quantity", "stock"}) <= 0) {
        notify(QStringLiteral("هذه المادة غير متوفرة في المخزون."), true);
        co_return;
    }
    if (DesktopPosLine::hasInvalidPrice(record)) {
        notify(QStringLiteral("لا يمكن بيع هذه المادة لأن سعر بيعها غير صالح."), true);
        co_return;
    }
    const qint64 inventoryId = korvi::pos::readInt(record, {"id", "inventory_item_id"});
    const QString name = korvi::pos::readString(record, {"product_name", "name_ar", "name"},
                                                QStringLiteral("المادة الدوائية"));
    const DesktopPosLine start = DesktopPosLine::fromInventory(record);
    KorviProductUnit unit = start.unit();
    const QPointer<DesktopPosPage> self(this);
    if (start.saleUnits().size() > 1) {
        // A unit's own barcode names the unit: its entry is the one offered.
        std::optional<qint64> offered;
        for (const KorviProductUnit &candidate : start.saleUnits()) {
            if (!scannedCode.isEmpty() && candidate.barcode() &&
                korvi::ui::latinDigits(candidate.barcode()->trimmed()) == scannedCode)
                offered = candidate.id();
        }
        // The sheet takes the keys: it opens once a scanner in the midst of
        // a code is done, so that the code's keys and Enter neither answer
        // it nor fall into the window while it opens.
        auto quiet = untilKeysQuiet(m_keyboard);
        co_await std::move(quiet);
        if (!self)
            co_return;
        auto choosing = DesktopPosUnitSheet::choose(
            this, name, start.saleUnits(), start.stockQuantity(),
            [keyboard = QPointer<DesktopPosKeyboard>(m_keyboard)] { return afterAnswer(keyboard); }, offered);
        const std::optional<KorviProductUnit> chosen = co_await std::move(choosing);
        if (!self || !chosen)
            co_return;
        unit = *chosen;
    }
    // A sale being posted resets the invoice when it is recorded; a line
    // added meanwhile would vanish with it.
    const DesktopPosCart current = m_checkout->cart();
    const DesktopPosCart next = m_checkout->busy() ? current : current.addInventory(record, unit.id());
    if (next.isSameCart(current)) {
        notify(QStringLiteral("تعذر إضافة المادة إلى الفاتورة."), true);
        co_return;
    }
    m_feedbackTimer.stop();
    m_selectedKey = DesktopPosLine::keyFor(inventoryId, unit.id());
    m_lastAddedId = inventoryId;
    m_lastAddedName = name;
    m_checkout->setCart(next);
    ++m_linesAdded;
    // A scan's feedback comes with its results, once its line is painted.
    if (!clearSearch)
        showFeedback();
    m_feedbackTimer.start();
    if (clearSearch) {
        clearSearchField();
        focusSearch();
    }
}

// --- invoice lines -----------------------------------------------------------

void DesktopPosPage::markLine(const QString &key)
{
    m_selectedKey = key;
    m_invoice->setSelectedKey(key);
}

void DesktopPosPage::selectNextLine(int step)
{
    const QList<DesktopPosLine> &lines = m_checkout->cart().lines();
    if (lines.isEmpty() || step == 0)
        return;
    qsizetype at = -1;
    for (qsizetype index = 0; index < lines.size() && at < 0; ++index) {
        if (lines.at(index).key() == m_selectedKey)
            at = index;
    }
    const qsizetype next =
        at < 0 ? (step > 0 ? 0 : lines.size() - 1) : qBound<qsizetype>(0, at + step, lines.size() - 1);
    markLine(lines.at(next).key());
}

void DesktopPosPage::selectLine(const QString &key)
{
    if (!m_checkout->cart().lineFor(key))
        return;
    markLine(key);
    // The page's keys (Delete above all) follow the selection.
    if (!isAncestorOf(QApplication::focusWidget()) || qobject_cast<QLineEdit *>(QApplication::focusWidget()))
        setFocus(Qt::MouseFocusReason);
}

void DesktopPosPage::changeQuantity(const QString &key, int step)
{
    const std::optional<DesktopPosLine> line = m_checkout->cart().lineFor(key);
    if (!line || m_checkout->busy())
        return;
    m_checkout->setCart(
        m_checkout->cart().updateQuantity(line->inventoryId(), line->quantity() + step, line->unit().id()));
}

QCoro::Task<> DesktopPosPage::editQuantity(QString key)
{
    const std::optional<DesktopPosLine> line = m_checkout->cart().lineFor(key);
    if (!line)
        co_return;
    const QPointer<DesktopPosPage> self(this);
    const QString unitName = line->unit().nameAr();
    auto asking = DesktopPosNumberDialog::ask(this, QStringLiteral("تعديل كمية ") + line->productName(),
                                              QStringLiteral("الكمية (") + unitName + u')',
                                              QStringLiteral("المتوفر: ") +
                                                  QString::number(line->maxQuantity()) + u' ' + unitName,
                                              line->quantity());
    const std::optional<qint64> quantity = co_await std::move(asking);
    if (!self || !quantity || m_checkout->busy())
        co_return;
    // Applied to the invoice as it is now, not as it was when the dialog opened.
    const std::optional<DesktopPosLine> now = m_checkout->cart().lineFor(key);
    if (!now)
        co_return;
    const qint64 most = m_checkout->cart().maxQuantityFor(*now);
    m_checkout->setCart(m_checkout->cart().updateQuantity(now->inventoryId(), *quantity, now->unit().id()));
    // Held at the stock: the cashier is told why the figure is not the one typed.
    if (const std::optional<DesktopPosLine> after = m_checkout->cart().lineFor(key);
        after && *quantity > after->quantity() && after->quantity() == most)
        notify(QStringLiteral("المتوفر ") + QString::number(most) + u' ' + now->unit().nameAr() +
                   QStringLiteral(" فقط؛ ضُبطت الكمية على المتوفر."),
               false);
}

QCoro::Task<> DesktopPosPage::editPrice(QString key)
{
    const std::optional<DesktopPosLine> line = m_checkout->cart().lineFor(key);
    if (!line)
        co_return;
    const QPointer<DesktopPosPage> self(this);
    auto asking = DesktopPosNumberDialog::ask(this, QStringLiteral("تعديل سعر ") + line->productName(),
                                              QStringLiteral("سعر الوحدة بالدينار"), QString(),
                                              line->unit().unitPriceIqd());
    const std::optional<qint64> price = co_await std::move(asking);
    if (!self || !price || m_checkout->busy())
        co_return;
    const std::optional<DesktopPosLine> now = m_checkout->cart().lineFor(key);
    if (!now)
        co_return;
    m_checkout->setCart(m_checkout->cart().updatePrice(now->inventoryId(), *price, now->unit().id()));
}

void DesktopPosPage::removeLine(const QString &key)
{
    const std::optional<DesktopPosLine> line = m_checkout->cart().lineFor(key);
    if (!line || m_checkout->busy())
        return;
    if (key == m_selectedKey)
        m_selectedKey.clear();
    m_checkout->setCart(m_checkout->cart().remove(line->inventoryId(), line->unit().id()));
}

void DesktopPosPage::removeSelected()
{
    if (!m_selectedKey.isEmpty() && m_checkout->cart().lineFor(m_selectedKey))
        removeLine(m_selectedKey);
}

QCoro::Task<> DesktopPosPage::newSale()
{
    // While a sale is posted the invoice is the sale's: nothing to ask.
    if (m_checkout->busy())
        co_return;
    if (m_checkout->cart().isEmpty()) {
        m_checkout->resetCart();
        co_return;
    }
    const QPointer<DesktopPosPage> self(this);
    auto asking = KorviQuestionDialog::ask(this, QStringLiteral("بدء فاتورة جديدة"),
                                           QStringLiteral("سيتم تفريغ الفاتورة. هل تريد المتابعة؟"),
                                           QStringLiteral("إلغاء"), QStringLiteral("فاتورة جديدة"));
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    m_checkout->resetCart();
}
