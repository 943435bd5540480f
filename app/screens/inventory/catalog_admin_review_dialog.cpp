/*
 * Shows catalogue suggestions of one status as cards and sends the decisions taken on them. The
 * constructor draws the list it is handed without asking the server; later lists come through
 * reload. A decision runs claim, then for reject and link a question in askText, then decide,
 * which sends it and reloads on success. m_deciding holds the ids whose buttons are busy, and
 * m_reloadSequence tells a late answer from the current one. showList rebuilds the cards and
 * updateState sets page and buttons from the members, so it has to follow showList.
 */
#include "catalog_admin_review_dialog.h"

#include "app/models/json_readers.h"
#include "app/screens/inventory/catalog_suggestion_parts.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/formats/typed_digits.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_pill.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::services::PharmacyManagementApi;
namespace parts = catalog_suggestions;

namespace {

// Page indexes of m_body. They must match the order in which the constructor adds the three pages,
// because updateState and showsEmptyLine use them as plain indexes.
enum BodyPage {
    LoadingPage,
    EmptyPage,
    ListPage,
};

QPushButton *decisionButton(const QString &text, const QString &icon, QRgb tint, QWidget *parent)
{
    auto *button = new QPushButton(KorviIcons::icon(icon, QColor::fromRgba(tint), 18), text, parent);
    KorviTheme::setRole(button, KorviTheme::Role::OutlinedButton);
    // Buttons inside a QDialog are auto-default unless told otherwise, and Enter could then press
    // one. Turning it off keeps a stray Enter from deciding a suggestion.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// The constructor makes one chip per entry in this order, and updateState pairs chip i with entry
// i. The texts are also the values sent to the server, so they are not display names.
const QStringList &CatalogAdminReviewDialog::statuses()
{
    static const QStringList all{QStringLiteral("pending"), QStringLiteral("approved"),
                                 QStringLiteral("rejected"), QStringLiteral("linked")};
    return all;
}

CatalogAdminReviewDialog::CatalogAdminReviewDialog(std::shared_ptr<PharmacyManagementApi> api,
                                                   QList<QJsonObject> suggestions, QWidget *parent)
    : QDialog(parent)
    , m_api(std::move(api))
    , m_suggestions(std::move(suggestions))
{
    setObjectName(QStringLiteral("catalog-admin-review"));
    setWindowTitle(QStringLiteral("مراجعة اقتراحات الكتالوج"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 16);
    column->setSpacing(12);
    column->addWidget(parts::dialogTitle(QStringLiteral("مراجعة اقتراحات الكتالوج"), this));

    auto *tools = new QHBoxLayout;
    tools->setSpacing(8);
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    for (const QString &status : statuses()) {
        auto *choice = new QPushButton(parts::statusLabel(status), this);
        choice->setObjectName(QStringLiteral("review-status-") + status);
        choice->setCheckable(true);
        choice->setChecked(status == m_status);
        choice->setAutoDefault(false);
        KorviTheme::setRole(choice, KorviTheme::Role::Chip);
        group->addButton(choice);
        // The status is captured by value because the handler outlives the loop. The chips stay
        // enabled during a load, so a press can start a second reload while the first is still
        // waiting.
        connect(choice, &QPushButton::clicked, this, [this, status] { launch(reload(status)); });
        m_statusButtons.append(choice);
        tools->addWidget(choice);
    }
    tools->addStretch(1);
    m_refresh = new QPushButton(this);
    m_refresh->setObjectName(QStringLiteral("review-refresh"));
    m_refresh->setIcon(KorviIcons::icon(u"refresh", QColor::fromRgba(KorviTheme::primary), 22));
    m_refresh->setToolTip(QStringLiteral("تحديث"));
    m_refresh->setAccessibleName(QStringLiteral("تحديث"));
    m_refresh->setAutoDefault(false);
    KorviTheme::setRole(m_refresh, KorviTheme::Role::IconButton);
    connect(m_refresh, &QPushButton::clicked, this, [this] { launch(reload()); });
    tools->addWidget(m_refresh);
    column->addLayout(tools);

    m_messageBox = new QFrame(this);
    m_messageBox->setObjectName(QStringLiteral("review-message"));
    m_messageBox->setAutoFillBackground(true);
    QPalette pale = m_messageBox->palette();
    pale.setColor(QPalette::Window, QColor::fromRgba(KorviTheme::errorContainer));
    m_messageBox->setPalette(pale);
    auto *messageRow = new QHBoxLayout(m_messageBox);
    messageRow->setContentsMargins(12, 8, 12, 8);
    m_message = korvi::ui::textLabel(QString(), 700, 12.5, KorviTheme::onErrorContainer, m_messageBox);
    messageRow->addWidget(m_message, 1);
    m_messageBox->hide();
    column->addWidget(m_messageBox);

    // The pages go in as loading, empty, list, the order of BodyPage. A page inserted between them
    // would shift the indexes.
    m_body = new QStackedWidget(this);
    m_body->setFixedWidth(contentWidth);
    m_body->setMinimumHeight(420);
    auto *loading = new QWidget(m_body);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(new KorviSpinner(32, QColor::fromRgba(KorviTheme::primary), loading), 0,
                             Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_body->addWidget(loading);
    auto *emptyPage = new QWidget(m_body);
    auto *emptyColumn = new QVBoxLayout(emptyPage);
    m_empty = korvi::ui::textLabel(QStringLiteral("لا توجد اقتراحات بهذه الحالة."), 800, 14,
                                   KorviTheme::onSurface, emptyPage);
    m_empty->setObjectName(QStringLiteral("review-empty"));
    emptyColumn->addWidget(m_empty);
    emptyColumn->addStretch(1);
    m_body->addWidget(emptyPage);
    auto *scroll = new QScrollArea(m_body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page has no parent here; the scroll area takes ownership of it in setWidget. Its layout
    // is filled by showList.
    m_listPage = new QWidget;
    m_list = new QVBoxLayout(m_listPage);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(8);
    scroll->setWidget(m_listPage);
    m_body->addWidget(scroll);
    column->addWidget(m_body, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_close = new QPushButton(QStringLiteral("إغلاق"), this);
    m_close->setObjectName(QStringLiteral("review-close"));
    KorviTheme::setRole(m_close, KorviTheme::Role::TextButton);
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_close);
    column->addLayout(buttons);

    // As large as the whole desk where the window has room; in a smaller
    // window narrower and shorter. The list gives up the height (to the
    // window, and to the message line when it shows) and scrolls; the
    // chips and the close button stay in view.
    const QSize wanted = sizeHint();
    // The size hint was read while the body still had its full width and the 420 minimum height,
    // so it describes the dialog with nothing given up.
    const QSize room = korvi::ui::roomInWindow(parent, wanted);
    // The body loses exactly the width the window lacks. With a hint of 1024 (980 plus two margins
    // of 22) and room for 900, it becomes 980 - 124 = 856; with enough room it stays 980.
    m_body->setFixedWidth(contentWidth - (wanted.width() - room.width()));
    // Lowered only after the hint was taken; a minimum of 420 would keep the layout from shrinking
    // the list in a low window.
    m_body->setMinimumHeight(160);
    resize(room);

    // The cards must exist before updateState runs, since it enables their buttons and picks the
    // empty page when there are no suggestions.
    showList();
    updateState();
}

// Runs a coroutine from a plain signal handler and ignores its end. The dialog is the context
// object, so the empty callback is dropped if the dialog is gone by then.
void CatalogAdminReviewDialog::launch(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), this, [] {});
}

QString CatalogAdminReviewDialog::message() const
{
    // isHidden reads the box's own flag, so the answer is right even while the dialog itself is
    // not on screen; isVisible would be false then.
    return m_messageBox->isHidden() ? QString() : m_message->text();
}

bool CatalogAdminReviewDialog::showsEmptyLine() const
{
    return m_body->currentIndex() == EmptyPage;
}

// An empty text hides the whole box, which is how decide clears the message of an earlier failure.
void CatalogAdminReviewDialog::setMessage(const QString &text)
{
    m_message->setText(text);
    m_messageBox->setVisible(!text.isEmpty());
}

void CatalogAdminReviewDialog::showList()
{
    // The old CardView entries point to widgets that are deleted below, so they are dropped first;
    // updateState would otherwise follow dangling pointers.
    m_cards.clear();
    // takeAt hands over the layout item, which is why it is deleted here. The trailing stretch is
    // an item without a widget and skips the inner block.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // deleteLater waits for the event loop, and until then the old card is still a child
            // of the page. Hiding it at once keeps it from showing among the new ones.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const QJsonObject &suggestion : std::as_const(m_suggestions)) {
        CardView view;
        // An id that cannot be read becomes 0. The id is the key in m_deciding, so cards with the
        // same id are busy together.
        view.id = korvi::json::parseInteger(suggestion.value(QStringLiteral("id"))).value_or(0);
        // The chip shows the status as the server sent it.
        view.status = parts::textOf(suggestion, "status");
        view.chip = new KorviPill(view.status, parts::statusColor(view.status));
        const QString name = parts::textOf(suggestion, "suggested_name");
        // Puts the label before a value that exists and gives an empty text otherwise, so no label
        // stands without its value: barcode 123 gives "باركود: 123", a missing one gives nothing.
        const auto labelled = [&suggestion](const QString &label, const char *key) {
            const QString text = parts::textOf(suggestion, key);
            return text.isEmpty() ? QString() : label + text;
        };
        const QString details = parts::joinDetails({labelled(QStringLiteral("باركود: "), "suggested_barcode"),
                                                    labelled(QStringLiteral("علمي: "), "scientific_name"),
                                                    labelled(QStringLiteral("صيدلية: "), "pharmacy_name"),
                                                    labelled(QStringLiteral("ملاحظة: "), "notes")});
        parts::Card card = parts::suggestionCard(QStringLiteral("assignment"),
                                                 name.isEmpty() ? QStringLiteral("بدون اسم") : name, details,
                                                 view.chip, m_listPage);
        view.frame = card.frame;
        if (view.status.isEmpty())
            view.chip->hide();
        view.frame->setObjectName(QStringLiteral("review-card-") + QString::number(view.id));
        // Cards of another status keep their three button pointers null, and updateState relies on
        // that null to skip them.
        if (view.status == u"pending") {
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            row->addStretch(1);
            view.approve = decisionButton(QStringLiteral("قبول"), QStringLiteral("check"),
                                          KorviTheme::primary, view.frame);
            view.link = decisionButton(QStringLiteral("ربط بمنتج"), QStringLiteral("link"),
                                       KorviTheme::secondary, view.frame);
            view.reject =
                decisionButton(QStringLiteral("رفض"), QStringLiteral("close"), KorviTheme::error, view.frame);
            const qint64 id = view.id;
            const QString barcodeText = parts::textOf(suggestion, "suggested_barcode");
            // A missing barcode travels as no value instead of an empty text, so link passes on
            // that the suggestion had none.
            const std::optional<QString> barcode =
                barcodeText.isEmpty() ? std::nullopt : std::optional<QString>(barcodeText);
            // Id and barcode are copied into the handlers: the suggestion is a reference into
            // m_suggestions, which the next reload replaces.
            connect(view.approve, &QPushButton::clicked, this, [this, id] { launch(approve(id)); });
            connect(view.link, &QPushButton::clicked, this,
                    [this, id, barcode] { launch(link(id, barcode)); });
            connect(view.reject, &QPushButton::clicked, this, [this, id] { launch(reject(id)); });
            row->addWidget(view.approve);
            row->addWidget(view.link);
            row->addWidget(view.reject);
            card.column->addLayout(row);
        }
        m_cards.append(view);
        m_list->addWidget(view.frame);
    }
    // Keeps a short list at the top of the page. It is taken out again with the cards on the next
    // rebuild.
    m_list->addStretch(1);
    if (QWidget *list = m_list->parentWidget())
        korvi::ui::takeTabPlace(list);
}

void CatalogAdminReviewDialog::updateState()
{
    // Only the refresh button is blocked during a load. Another status may still be chosen, and
    // reload then discards the older answer.
    m_refresh->setEnabled(!m_loading);
    int page = ListPage;
    if (m_loading)
        page = LoadingPage;
    else if (m_suggestions.isEmpty())
        page = EmptyPage;
    m_body->setCurrentIndex(page);
    // The chips follow m_status and not the last click, so they are also right when reload is
    // called from code with a status.
    for (int i = 0; i < m_statusButtons.size(); ++i)
        m_statusButtons.at(i)->setChecked(statuses().at(i) == m_status);
    for (const CardView &card : std::as_const(m_cards)) {
        // New cards start with enabled buttons. Looking the id up in m_deciding makes a card
        // rebuilt during its own decision busy again.
        const bool free = !m_deciding.contains(card.id);
        for (QPushButton *button : {card.approve, card.link, card.reject}) {
            if (button != nullptr)
                button->setEnabled(free);
        }
    }
}

// --- loading and deciding ----------------------------------------------------

QCoro::Task<> CatalogAdminReviewDialog::reload(std::optional<QString> status)
{
    // Each call takes the next number before it waits. If call 1 is waiting when call 2 starts,
    // the member is 2, so the answer to call 1 finds 1 != 2 and is dropped.
    const int sequence = ++m_reloadSequence;
    if (status)
        m_status = *status;
    m_loading = true;
    updateState();
    const QPointer<CatalogAdminReviewDialog> self(this);
    // The local copy keeps the client alive through the wait even when the dialog, and m_api with
    // it, is destroyed meanwhile.
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    const QString selected = m_status;
    QList<QJsonObject> received;
    std::exception_ptr failure;
    try {
        auto reading = api->listCatalogReviewQueue(selected);
        received = co_await std::move(reading);
    } catch (...) {
        // The failure is carried out of the handler so that the check below comes first for an
        // answer and an error alike.
        failure = std::current_exception();
    }
    // Only the newest reload changes the dialog.
    if (!self || sequence != m_reloadSequence)
        co_return;
    // A superseded call returned above without reaching this line, so the loading page stays until
    // the newest call is answered.
    m_loading = false;
    if (failure) {
        setMessage(parts::failureSentence(failure, QStringLiteral("تعذر تحميل اقتراحات الكتالوج.")));
    } else {
        m_suggestions = std::move(received);
        // The cards are rebuilt while the loading page is still shown; updateState then switches
        // to the list or the empty page and sets the buttons.
        showList();
    }
    updateState();
    Q_EMIT settled();
}

// A card's buttons are busy from the first press of one of them until its
// decision is answered or its question dismissed: a second press would ask
// again and send the decision twice.
bool CatalogAdminReviewDialog::claim(qint64 id)
{
    if (m_deciding.contains(id))
        return false;
    // Entered before anything waits, so a second press finds the id. Whoever gets true must see to
    // its removal: decide does so after the answer, reject and link when the question is
    // dismissed.
    m_deciding.insert(id);
    updateState();
    return true;
}

// Sends the decision of a card `claim` holds.
QCoro::Task<> CatalogAdminReviewDialog::decide(qint64 id, std::function<QCoro::Task<QJsonObject>()> decision,
                                               QString fallback)
{
    // Takes away the message of an earlier attempt, so what is shown afterwards belongs to this
    // decision.
    setMessage(QString());
    const QPointer<CatalogAdminReviewDialog> self(this);
    std::exception_ptr failure;
    try {
        // The callable is a by-value parameter and so lives in this coroutine's frame, with the
        // client and arguments it captured, until the sending is over.
        auto sending = decision();
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Released on success and failure alike. After a failure no reload follows, and the card has
    // to become usable again.
    m_deciding.remove(id);
    if (failure) {
        setMessage(parts::failureSentence(failure, fallback));
        updateState();
        Q_EMIT settled();
        co_return;
    }
    updateState();
    // settled is not emitted on this path, because reload emits it when its answer is the newest.
    auto reloading = reload();
    co_await std::move(reloading);
}

QCoro::Task<> CatalogAdminReviewDialog::approve(qint64 id)
{
    if (!claim(id))
        co_return;
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    auto deciding = decide(
        id, [api, id] { return api->approveCatalogSuggestion(id); }, QStringLiteral("تعذر قبول الاقتراح."));
    co_await std::move(deciding);
}

QCoro::Task<> CatalogAdminReviewDialog::reject(qint64 id)
{
    const QPointer<CatalogAdminReviewDialog> self(this);
    if (!claim(id))
        co_return;
    // Counted apart from m_deciding so that isIdle also knows about an open question.
    ++m_asking;
    auto asking = askText(this, QStringLiteral("ملاحظة المراجعة"), QStringLiteral("سبب الرفض"));
    const std::optional<QString> note = co_await std::move(asking);
    if (!self)
        co_return;
    --m_asking;
    // Only a dismissed question ends here. A confirmed empty note is a value, so the rejection is
    // still sent with an empty text.
    if (!note) {
        m_deciding.remove(id);
        updateState();
        Q_EMIT settled();
        co_return;
    }
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    auto deciding = decide(
        id, [api, id, note] { return api->rejectCatalogSuggestion(id, *note); },
        QStringLiteral("تعذر رفض الاقتراح."));
    co_await std::move(deciding);
}

QCoro::Task<> CatalogAdminReviewDialog::link(qint64 id, std::optional<QString> barcode)
{
    const QPointer<CatalogAdminReviewDialog> self(this);
    if (!claim(id))
        co_return;
    ++m_asking;
    auto asking = askText(this, QStringLiteral("Product ID"), QStringLiteral("ربط بمنتج مركزي"), true);
    const std::optional<QString> answer = co_await std::move(asking);
    if (!self)
        co_return;
    --m_asking;
    // Letters, zero and negative numbers name no product: nothing is sent.
    const std::optional<qint64> productId =
        answer ? korvi::json::parseIntegerText(korvi::ui::latinDigits(*answer)) : std::optional<qint64>();
    if (!productId || *productId <= 0) {
        m_deciding.remove(id);
        updateState();
        Q_EMIT settled();
        co_return;
    }
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    const qint64 product = *productId;
    auto deciding = decide(
        id, [api, id, product, barcode] { return api->linkCatalogSuggestionToProduct(id, product, barcode); },
        QStringLiteral("تعذر ربط الاقتراح بالمنتج."));
    co_await std::move(deciding);
}

// --- the one-line question ------------------------------------------------------

QCoro::Task<std::optional<QString>> CatalogAdminReviewDialog::askText(QWidget *parent, QString label,
                                                                      QString title, bool numeric)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("review-ask-text"));
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(22, 20, 22, 16);
    column->setSpacing(10);
    column->addWidget(parts::dialogTitle(title, dialog));
    column->addWidget(korvi::ui::textLabel(label, 700, 13, KorviTheme::onSurfaceVariant, dialog));
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("review-ask-field"));
    field->setAccessibleName(label);
    field->setMinimumWidth(380);
    field->setMinimumHeight(46);
    // The hint only suggests a keyboard to input methods and does not stop letters, so link has to
    // check the answer itself.
    if (numeric) {
        field->setInputMethodHints(Qt::ImhDigitsOnly);
        field->setLayoutDirection(Qt::LeftToRight);
    }
    column->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("إلغاء"), dialog);
    cancel->setObjectName(QStringLiteral("review-ask-cancel"));
    KorviTheme::setRole(cancel, KorviTheme::Role::TextButton);
    cancel->setAutoDefault(false);
    auto *confirm = new QPushButton(QStringLiteral("تأكيد"), dialog);
    confirm->setObjectName(QStringLiteral("review-ask-confirm"));
    KorviTheme::setRole(confirm, KorviTheme::Role::FilledButton);
    // Makes Enter in the field press the confirm button.
    confirm->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    // Focus is requested from the event loop, after the dialog has been opened below. With the
    // field as context, the call is dropped if the field is gone.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });

    // The answer is shared with the handler and lives outside the dialog, so the last line reads
    // no widget. Cancelling does not emit accepted and leaves it without a value, which differs
    // from an empty text.
    auto answer = std::make_shared<std::optional<QString>>();
    QObject::connect(dialog, &QDialog::accepted, dialog,
                     [field, answer] { *answer = field->text().trimmed(); });
    auto waiting = korvi::ui::openAndWait(dialog);
    co_await std::move(waiting);
    co_return *answer;
}
