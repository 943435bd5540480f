/*
 * Runs a search dialog over a server-side product list and hands the picked JSON record back to an
 * awaiting caller. Typing, Enter, refresh and retry lead to load(), which asks the API, stores
 * either the records or an error sentence, and lets showState() rebuild the visible part from
 * those members. pick() is the way in for callers: it opens the dialog, waits, and returns the
 * record that a card's click stored just before accepting. An answer is checked against a guarded
 * pointer and m_sequence before it is used, since the dialog may be gone or already searching
 * again by then.
 */
#include "mobile_central_catalog_page.h"

#include "app/models/failure_text.h"
#include "app/models/json_readers.h"
#include "app/screens/ordering/warehouse_picker.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_icon_tile.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStringList>

#include <memory>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::services::PharmacyManagementApi;
using korvi::ui::textLabel;

namespace {

// QRgb is laid out as alpha, red, green, blue, and QColor::fromRgba() reads the alpha too: without
// the leading FF the tick would be drawn fully transparent.
constexpr QRgb green = 0xFF16A34A;

// The product cards are buttons in the card look (the theme's plain button
// is a filled one).
const QString cardStyle =
    QStringLiteral("QPushButton[korviRole=\"card\"] { background-color: #FFFFFF; border: 1px solid #E5E7EB;"
                   " border-radius: 20px; padding: 0px; min-height: 0px; }"
                   "QPushButton[korviRole=\"card\"]:hover { border-color: #007F7A; }"
                   "QPushButton[korviRole=\"card\"]:pressed { background-color: #F3F4F6; }"
                   "QPushButton[korviRole=\"card\"]:focus { border-color: #00B8A9; }");

// Trims after the conversion, so a field holding only spaces comes out empty and the callers'
// isEmpty() tests treat it as absent.
QString productText(const QJsonObject &product, const char *key)
{
    return korvi::json::recordText(product.value(QLatin1String(key))).trimmed();
}

} // namespace

// The widgets must all exist before the last two calls: load() reads the text of m_search, and
// showState() uses m_refresh, m_views and m_spinner.
MobileCentralCatalogPage::MobileCentralCatalogPage(PharmacyManagementApi &api, QWidget *parent)
    : QDialog(parent)
    , m_api(api)
{
    setObjectName(QStringLiteral("mobile-central-catalog-page"));
    setWindowTitle(QStringLiteral("من الكتالوج المركزي"));
    m_debounce.setSingleShot(true);
    // Restarting a running timer starts its interval over: changes at 0, 200 and 400 ms lead to
    // one search at about 820 ms.
    m_debounce.setInterval(debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] { launchLoad(); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("mobile-central-catalog-title-bar"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 16, 10);
    barRow->setSpacing(8);
    m_back = new QPushButton(bar);
    m_back->setObjectName(QStringLiteral("mobile-central-catalog-back"));
    m_back->setToolTip(QStringLiteral("رجوع"));
    m_back->setAccessibleName(QStringLiteral("رجوع"));
    m_back->setIcon(
        KorviIcons::icon(QStringLiteral("arrow_forward"), QColor::fromRgba(KorviTheme::onSurface)));
    KorviTheme::setRole(m_back, KorviTheme::Role::IconButton);
    // Rejecting leaves m_chosen empty, so pick() returns no product.
    connect(m_back, &QPushButton::clicked, this, &QDialog::reject);
    barRow->addWidget(m_back);
    barRow->addWidget(textLabel(QStringLiteral("من الكتالوج المركزي"), 800, 17, KorviTheme::onSurface, bar),
                      1);
    outer->addWidget(bar);

    auto *searchBox = new QWidget(this);
    auto *searchColumn = new QVBoxLayout(searchBox);
    searchColumn->setContentsMargins(16, 8, 16, 8);
    searchColumn->setSpacing(4);
    searchColumn->addWidget(textLabel(QStringLiteral("ابحث بالاسم أو الباركود"), 700, 12,
                                      KorviTheme::onSurfaceVariant, searchBox));
    auto *searchRow = new QHBoxLayout();
    searchRow->setSpacing(8);
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("mobile-central-catalog-search"));
    m_search->setAccessibleName(QStringLiteral("ابحث بالاسم أو الباركود"));
    m_search->addAction(KorviIcons::icon(QStringLiteral("search"), QColor::fromRgba(KorviTheme::suffixIcon)),
                        QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, &MobileCentralCatalogPage::onChanged);
    // A pause that is still running does not cause a second search, because load() stops the timer
    // first.
    connect(m_search, &QLineEdit::returnPressed, this, [this] { launchLoad(); });
    searchRow->addWidget(m_search, 1);
    m_refresh = new QPushButton(searchBox);
    m_refresh->setObjectName(QStringLiteral("mobile-central-catalog-refresh"));
    m_refresh->setToolTip(QStringLiteral("تحديث"));
    m_refresh->setAccessibleName(QStringLiteral("تحديث"));
    m_refresh->setIcon(KorviIcons::icon(QStringLiteral("refresh"), QColor::fromRgba(KorviTheme::primary)));
    KorviTheme::setRole(m_refresh, KorviTheme::Role::IconButton);
    connect(m_refresh, &QPushButton::clicked, this, [this] { launchLoad(); });
    searchRow->addWidget(m_refresh);
    searchColumn->addLayout(searchRow);
    m_hint = textLabel(QStringLiteral("تظهر أحدث المواد المضافة"), 500, 11, KorviTheme::onSurfaceVariant,
                       searchBox);
    m_hint->setObjectName(QStringLiteral("mobile-central-catalog-hint"));
    searchColumn->addWidget(m_hint);
    outer->addWidget(searchBox);

    // The stack switches between the spinner and the scroll area. The scroll area has no content
    // until the first search has ended, which is why productCards() tests for null.
    m_views = new QStackedWidget(this);
    m_spinner = new QWidget(m_views);
    auto *spinnerColumn = new QVBoxLayout(m_spinner);
    spinnerColumn->addStretch(1);
    spinnerColumn->addWidget(
        new korvi::design::KorviSpinner(36, QColor::fromRgba(KorviTheme::primary), m_spinner), 0,
        Qt::AlignCenter);
    spinnerColumn->addStretch(1);
    m_views->addWidget(m_spinner);
    m_scroll = new QScrollArea(m_views);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_views->addWidget(m_scroll);
    outer->addWidget(m_views, 1);

    // m_loading starts out true, so this shows the spinner and disables the refresh button without
    // building any content.
    showState();
    launchLoad();
}

MobileCentralCatalogPage::~MobileCentralCatalogPage() = default;

QCoro::Task<std::optional<QJsonObject>> MobileCentralCatalogPage::pick(QWidget *opener,
                                                                       PharmacyManagementApi &api)
{
    auto *page = new MobileCentralCatalogPage(api, opener);
    korvi::ordering::fillWindow(page, opener);
    // The answer lives in a shared pointer held by this coroutine and by the connection below, so
    // it can be read after the wait without touching the page again.
    auto chosen = std::make_shared<std::optional<QJsonObject>>();
    // Only accepting copies the choice. A page that was rejected leaves the optional empty, and
    // that is what the caller gets.
    connect(page, &QDialog::accepted, page, [page, chosen] { *chosen = page->chosen(); });
    auto waiting = korvi::ui::openAndWait(page);
    co_await std::move(waiting);
    co_return *chosen;
}

// QDialog's accept() and reject() both pass through here, so a chosen card and the back button are
// covered alike. A search already sent is not cancelled; load() decides what becomes of its
// answer.
void MobileCentralCatalogPage::done(int result)
{
    // Nothing searches once the page is closing.
    m_debounce.stop();
    QDialog::done(result);
}

void MobileCentralCatalogPage::keyPressEvent(QKeyEvent *event)
{
    // Enter belongs to the search field (it searches): the dialog must not
    // turn it into a press of its first button, which would leave the page.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The line edit emits returnPressed and then lets the key travel up to the dialog, so the
        // search has already been started when the event is swallowed here.
        event->accept();
        return;
    }
    // Other keys keep the dialog's usual handling, such as Escape, which rejects it.
    QDialog::keyPressEvent(event);
}

void MobileCentralCatalogPage::onChanged(const QString &text)
{
    // Spaces alone count as no text: typing two of them keeps the hint visible, and the search
    // that follows sends an empty query.
    m_hint->setVisible(text.trimmed().isEmpty());
    m_debounce.start();
}

void MobileCentralCatalogPage::launchLoad()
{
    // The task is tied to the page and not awaited. The callback is empty because load() itself
    // updates the page and emits searchFinished().
    QCoro::connect(load(), this, [] {});
}

// Takes a number, shows the spinner, waits for the server and then writes the result only if its
// number is still the newest. For example, the opening search is 1 and a typed one is 2: if the
// answer to 1 comes last, 1 differs from 2 and it is dropped.
QCoro::Task<> MobileCentralCatalogPage::load()
{
    // This search already uses the current text, so a pending pause would only repeat it.
    m_debounce.stop();
    const int number = ++m_sequence;
    m_loading = true;
    m_error.reset();
    showState();
    const QPointer<MobileCentralCatalogPage> self(this);
    // Stays empty when the request throws, which is how the code after the try block tells a
    // failure from an answer with no products.
    std::optional<QList<QJsonObject>> found;
    QString failure;
    try {
        auto searching = m_api.searchCentralCatalog(m_search->text().trimmed());
        found = co_await std::move(searching);
    } catch (...) {
        failure = korvi::userMessageOf(std::current_exception())
                      .value_or(QStringLiteral("تعذر تحميل الكتالوج المركزي."));
    }
    // The pointer has to be tested first, since m_sequence is a member of the page. An outdated
    // search leaves m_loading alone: the spinner now belongs to the newer one.
    if (!self || number != m_sequence)
        co_return;
    m_loading = false;
    // A failure keeps the earlier m_items, but showState() looks at m_error first, so the old list
    // is not shown beside the error.
    if (found)
        m_items = *found;
    else
        m_error = failure;
    showState();
    // Emitted after the rebuild, so a listener finds the new cards and state in place.
    Q_EMIT searchFinished();
}

// While a search runs this still returns the previous cards, because the old content stays behind
// the spinner. The pointers become invalid once showState() installs new content.
QList<QPushButton *> MobileCentralCatalogPage::productCards() const
{
    QList<QPushButton *> cards;
    if (m_scroll->widget() == nullptr)
        return cards;
    // Children are listed in the order they were created, which is the order of m_items. Looking
    // at direct children only leaves out buttons nested inside a panel.
    for (QPushButton *card :
         m_scroll->widget()->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (card->objectName().startsWith(QLatin1String("mobile-central-product-")))
            cards.append(card);
    }
    return cards;
}

// Rebuilds the content from the members on each call. Loading wins over an error, an error over an
// empty list, and an empty list over cards.
void MobileCentralCatalogPage::showState()
{
    m_refresh->setEnabled(!m_loading);
    if (m_loading) {
        m_views->setCurrentWidget(m_spinner);
        return;
    }
    auto *content = new QWidget();
    // Set on the container so that it reaches the cards inside it; the selectors ask for the card
    // role, so a panel's retry button keeps the theme's look.
    content->setStyleSheet(cardStyle);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(9);
    const auto retry = [this] { launchLoad(); };
    if (m_error) {
        auto *panel = new KorviEmptyState(QStringLiteral("cloud_off"), QStringLiteral("تعذر تحميل الكتالوج"),
                                          *m_error, QStringLiteral("إعادة المحاولة"), retry, content);
        panel->setObjectName(QStringLiteral("mobile-central-catalog-error"));
        column->addStretch(1);
        column->addWidget(panel);
        column->addStretch(1);
    } else if (m_items.isEmpty()) {
        // Chooses the advice: check the spelling when there is text in the field, or a note that
        // the server sent nothing recent when it is blank.
        const bool searched = !m_search->text().trimmed().isEmpty();
        auto *panel =
            new KorviEmptyState(QStringLiteral("medication"), QStringLiteral("لا توجد مواد مطابقة"),
                                searched ? QStringLiteral("تحقق من الاسم أو الباركود ثم حاول مجدداً.")
                                         : QStringLiteral("لم يعد الخادم مواداً حديثة."),
                                QStringLiteral("إعادة المحاولة"), retry, content);
        panel->setObjectName(QStringLiteral("mobile-central-catalog-empty"));
        column->addStretch(1);
        column->addWidget(panel);
        column->addStretch(1);
    } else {
        for (const QJsonObject &product : std::as_const(m_items))
            column->addWidget(productCard(product, content));
        // Takes up the spare height, so a short list stays at the top instead of spreading out.
        column->addStretch(1);
    }
    // The scroll area takes ownership and deletes the content it held before. The layout is
    // already set at this point, as QScrollArea requires for the widget to show.
    m_scroll->setWidget(content);
    m_views->setCurrentWidget(m_scroll);
}

QPushButton *MobileCentralCatalogPage::productCard(const QJsonObject &product, QWidget *parent)
{
    // The id is used only for the object name. A record without a readable id becomes
    // "mobile-central-product-0" and can still be chosen.
    const qint64 id = korvi::json::parseInteger(product.value(QLatin1String("id"))).value_or(0);
    auto *card = new QPushButton(parent);
    card->setObjectName(QStringLiteral("mobile-central-product-") + QString::number(id));
    KorviTheme::setRole(card, KorviTheme::Role::Card);
    card->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    // Collects the widgets laid over the button, so that the loop near the end can make them let
    // the mouse through.
    QList<QWidget *> parts;
    parts.append(new KorviIconTile(QStringLiteral("medication"), 42, 12,
                                   QColor::fromRgba(KorviTheme::primaryContainer), 22,
                                   QColor::fromRgba(KorviTheme::primary), card));
    row->addWidget(parts.last(), 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(3);
    QString name = productText(product, "trade_name_ar");
    if (name.isEmpty())
        name = QStringLiteral("مادة دوائية");
    auto *title = textLabel(name, 800, 13.5, KorviTheme::onSurface, card);
    title->setObjectName(QStringLiteral("central-product-title"));
    // Blank fields are skipped, so no stray separators appear: no scientific name, strength "500
    // mg" and form "tablet" give "500 mg • tablet".
    QStringList details;
    for (const char *key : {"scientific_name_ar", "strength", "dosage_form"}) {
        const QString part = productText(product, key);
        if (!part.isEmpty())
            details.append(part);
    }
    const QString barcode = productText(product, "barcode");
    if (!barcode.isEmpty())
        details.append(QStringLiteral("باركود ") + barcode);
    auto *subtitle =
        textLabel(details.join(QStringLiteral(" • ")), 500, 11, KorviTheme::onSurfaceVariant, card);
    subtitle->setObjectName(QStringLiteral("central-product-subtitle"));
    subtitle->setVisible(!details.isEmpty());
    texts->addWidget(title);
    texts->addWidget(subtitle);
    parts.append(title);
    parts.append(subtitle);
    row->addLayout(texts, 1);

    // The flag changes only the icon at the end of the row. An active product can be clicked like
    // the others, and the caller handles that case.
    const bool active = korvi::json::asBool(product.value(QLatin1String("already_active")), false);
    auto *end = new QLabel(card);
    if (active) {
        end->setObjectName(QStringLiteral("central-product-active"));
        end->setPixmap(KorviIcons::pixmap(QStringLiteral("check_circle"), 24, QColor::fromRgba(green)));
        end->setToolTip(QStringLiteral("مضافة للمخزون"));
    } else {
        end->setObjectName(QStringLiteral("central-product-onward"));
        end->setPixmap(KorviIcons::pixmap(QStringLiteral("chevron_left"), 24,
                                          QColor::fromRgba(KorviTheme::onSurfaceVariant)));
    }
    row->addWidget(end, 0, Qt::AlignVCenter);
    parts.append(end);
    // Presses and hovering over the icon or the texts must reach the button beneath them, or those
    // areas would not act as part of the card.
    for (QWidget *part : parts)
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The card is as high as what it holds, not as a one-line button.
    row->setSizeConstraint(QLayout::SetMinimumSize);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // The record is captured by value, because a later search replaces m_items. It is stored
    // before accept(), since the accepted signal makes pick() read chosen() at once.
    connect(card, &QPushButton::clicked, this, [this, product] {
        m_chosen = product;
        accept();
    });
    return card;
}
