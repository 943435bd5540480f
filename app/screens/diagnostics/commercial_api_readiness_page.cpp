/*
 * Lets the user store a token, run the read probe with it and see the outcome per endpoint. The
 * constructor builds the widgets and then fills the field from the secure store; from there the
 * three buttons drive everything. A run saves the trimmed field text first, then awaits the client
 * and ends in either an error text or a list of results. The running flag joins these parts: it
 * blocks a second run and disables saving and deleting meanwhile. Results live in the list model,
 * and the totals on the chips are counted again whenever it is refilled.
 */
#include "commercial_api_readiness_page.h"

#include "korvi_read_result_delegate.h"
#include "korvi_read_result_model.h"

#include "app/offline/offline_scope_transition_exception.h"
#include "app/services/transport/api_exception.h"
#include "app/ui/korvi_page_parts.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"
#include "platform/secure_store.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>

using korvi::design::KorviBusyButton;
using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::services::KorviCommercialReadApi;
using korvi::services::KorviReadResult;

namespace {

using korvi::ui::cardFrame;
using korvi::ui::PageTitleBar;
using korvi::ui::textLabel;

// Stands in when a failure has no text meant for the user; the details of a standard exception go
// to the log instead.
const QString runFailedText = QStringLiteral("تعذر تشغيل فحص القراءة.");

// fromRgba keeps the alpha part of the value, which the QColor constructor taking a QRgb ignores.
QColor color(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

// The chip is created without text; showResults fills it in. It stays enabled, so it is not drawn
// greyed out even though it takes no input.
QPushButton *chip(const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    KorviTheme::setRole(button, KorviTheme::Role::Chip);
    // A count to read, not a control.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAttribute(Qt::WA_TransparentForMouseEvents);
    return button;
}

QPushButton *outlined(const QString &label, QStringView icon, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(KorviIcons::icon(icon, color(KorviTheme::navy), 20), label, parent);
    button->setObjectName(objectName);
    KorviTheme::setRole(button, KorviTheme::Role::OutlinedButton);
    return button;
}

} // namespace

CommercialApiReadinessPage::CommercialApiReadinessPage(korvi::platform::SecureStore &secureStore,
                                                       korvi::offline::ActiveScopeAccess &scope,
                                                       QWidget *parent)
    : QWidget(parent)
    , m_secureStore(secureStore)
    , m_client(std::make_unique<KorviCommercialReadApi>(scope))
{
    setObjectName(QStringLiteral("korvi-commercial-api-readiness"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_titleBar = new PageTitleBar(title(), this);
    layout->addWidget(m_titleBar);

    // Index 0 is the spinner and index 1 the content, numbers that readStoredToken relies on. The
    // stack must exist before buildContent runs, because that method uses it as the parent.
    m_stack = new QStackedWidget(this);
    auto *progress = new QWidget(m_stack);
    auto *progressLayout = new QVBoxLayout(progress);
    progressLayout->addWidget(new KorviSpinner(40, color(KorviTheme::primary), progress), 0, Qt::AlignCenter);
    m_stack->addWidget(progress);
    m_stack->addWidget(buildContent());
    layout->addWidget(m_stack, 1);

    // Comes last because it writes to the token field and switches the stack, both of which must
    // already exist.
    readStoredToken();
}

CommercialApiReadinessPage::~CommercialApiReadinessPage() = default;

// Creates the widgets that the other methods use without checking for null, so it has to run
// before any of them. The caller adds the returned widget to the stack.
QWidget *CommercialApiReadinessPage::buildContent()
{
    auto *content = new QWidget(m_stack);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 18, 20, 0);
    column->setSpacing(14);

    QFrame *header = cardFrame(content);
    header->setObjectName(QStringLiteral("korvi-readiness-header"));
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(20, 16, 20, 16);
    headerColumn->setSpacing(6);
    headerColumn->addWidget(
        textLabel(QStringLiteral("لوحة قراءة فقط فوق API الحالي"), 800, 17, KorviTheme::onSurface, header));
    headerColumn->addWidget(
        textLabel(QStringLiteral("هذه الشاشة لا تنفذ أي إنشاء أو تعديل أو حذف. كل الطلبات GET فقط."), 500, 13,
                  KorviTheme::onSurfaceVariant, header));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    chips->setContentsMargins(0, 6, 0, 0);
    // The order matters: showResults pairs chips and labels by position, so a name added or moved
    // here needs the same change there.
    for (const char *name : {"total", "ready", "forbidden", "parameters", "server"}) {
        QPushButton *button = chip(QStringLiteral("korvi-readiness-chip-") + QLatin1String(name), header);
        m_chips.append(button);
        chips->addWidget(button);
    }
    chips->addStretch(1);
    headerColumn->addLayout(chips);
    column->addWidget(header);

    auto *tokenBlock = new QVBoxLayout;
    tokenBlock->setSpacing(6);
    tokenBlock->addWidget(
        textLabel(QStringLiteral("Bearer token"), 700, 13, KorviTheme::onSurfaceVariant, content));
    m_token = new QLineEdit(content);
    m_token->setObjectName(QStringLiteral("korvi-readiness-token"));
    m_token->setAccessibleName(QStringLiteral("Bearer token"));
    m_token->setMinimumHeight(54);
    // Hidden like a password: once saved the token is never shown in full,
    // and a password field offers no copy of it either.
    m_token->setEchoMode(QLineEdit::Password);
    // Asks input methods, such as an on-screen keyboard, not to suggest or remember what is typed
    // here.
    m_token->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    KorviTypography::style(600, color(KorviTheme::onSurface), 15).applyTo(m_token);
    tokenBlock->addWidget(m_token);
    tokenBlock->addWidget(textLabel(QStringLiteral("لا ترسل التوكن في المحادثة. يتم حفظه محلياً فقط."), 500,
                                    12, KorviTheme::onSurfaceVariant, content));
    column->addLayout(tokenBlock);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_run = new KorviBusyButton(QStringLiteral("تشغيل فحص القراءة"), QStringLiteral("play_arrow"),
                                QStringLiteral("جاري الفحص..."), color(KorviTheme::onPrimary), content);
    m_run->setObjectName(QStringLiteral("korvi-readiness-run"));
    m_save = outlined(QStringLiteral("حفظ التوكن"), u"lock", QStringLiteral("korvi-readiness-save"), content);
    m_clear =
        outlined(QStringLiteral("حذف التوكن"), u"delete", QStringLiteral("korvi-readiness-clear"), content);
    buttons->addWidget(m_run);
    buttons->addWidget(m_save);
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // A QCoro task starts running as soon as it is called, so the click is handled up to the first
    // wait before connect returns. The callback is empty because runProbe puts its own outcome on
    // the page.
    connect(m_run, &QPushButton::clicked, this, [this] { QCoro::connect(runProbe(), this, [] {}); });
    // The returned bool matters only to runProbe; for a click, the message that saveToken shows is
    // enough.
    connect(m_save, &QPushButton::clicked, this, [this] { saveToken(); });
    connect(m_clear, &QPushButton::clicked, this, &CommercialApiReadinessPage::clearToken);

    QFrame *errorCard = cardFrame(content);
    errorCard->setObjectName(QStringLiteral("korvi-readiness-error"));
    auto *errorRow = new QHBoxLayout(errorCard);
    errorRow->setContentsMargins(18, 12, 18, 12);
    m_errorLabel = textLabel({}, 700, 14, KorviTheme::error, errorCard);
    errorRow->addWidget(m_errorLabel);
    // Hidden explicitly, or it would appear as an empty card together with the page. From here on
    // setError alone decides whether it shows.
    errorCard->hide();
    m_errorCard = errorCard;
    column->addWidget(errorCard);

    m_model = new KorviReadResultModel(this);
    m_list = new QListView(content);
    m_list->setObjectName(QStringLiteral("korvi-readiness-results"));
    m_list->setModel(m_model);
    // A view does not take ownership of its delegate, so the list is also made its parent; the
    // model likewise belongs to the page.
    m_list->setItemDelegate(new KorviReadResultDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    // The view may measure one row and reuse that size for the rest, so the delegate must give
    // every row the same height.
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    column->addWidget(m_list, 1);

    // Gives the chips their first text, each with a count of 0. It needs both the chips and the
    // model, so it stays at the end.
    showResults({});
    return content;
}

QString CommercialApiReadinessPage::title()
{
    return QStringLiteral("جاهزية ربط API التجاري");
}

QString CommercialApiReadinessPage::emptyTokenText()
{
    return QStringLiteral("أدخل Bearer token أولاً.");
}

QString CommercialApiReadinessPage::savedText()
{
    return QStringLiteral("تم حفظ التوكن محلياً");
}

QString CommercialApiReadinessPage::clearedText()
{
    return QStringLiteral("تم حذف التوكن المحلي");
}

QString CommercialApiReadinessPage::saveFailedText()
{
    return QStringLiteral("تعذر حفظ التوكن محلياً.");
}

QString CommercialApiReadinessPage::clearFailedText()
{
    return QStringLiteral("تعذر حذف التوكن المحلي.");
}

// The groups need not add up to the total. For answers of 200 with ok set, 403, 404, 422 and 503
// the total is 5 and each of the four groups gets 1, while the 404 counts in the total alone.
CommercialApiReadinessPage::Counts CommercialApiReadinessPage::countsOf(const QList<KorviReadResult> &results)
{
    Counts counts;
    for (const KorviReadResult &result : results) {
        ++counts.total;
        // A result without a status, such as a request that got no answer, becomes 0 and so falls
        // into none of the groups.
        const int status = result.statusCode.value_or(0);
        // Both conditions must hold: a 200 whose ok flag is false is not counted as ready. The
        // range takes in the other 2xx codes too, although the chip's label names only 200.
        counts.ready += result.ok && status >= 200 && status <= 299;
        counts.forbidden += status == 403;
        counts.parameters += status == 422;
        counts.server += status >= 500;
    }
    return counts;
}

const QList<KorviReadResult> &CommercialApiReadinessPage::results() const
{
    return m_model->results();
}

void CommercialApiReadinessPage::readStoredToken()
{
    m_loading = true;
    m_stack->setCurrentIndex(0);
    std::optional<QString> stored;
    try {
        stored = m_secureStore.read(QString::fromLatin1(tokenKey));
    } catch (const std::exception &) {
        // The keyring could not be read: the field starts empty. The failure
        // names no secret but is not worth a message before anything was asked.
        qWarning("Reading the stored diagnostics token failed");
    }
    // A token that was never stored and a failed read end the same way, with an empty field. The
    // content page is shown in both cases, so the user can still paste a token.
    m_token->setText(stored.value_or(QString()));
    m_loading = false;
    m_stack->setCurrentIndex(1);
}

bool CommercialApiReadinessPage::saveToken()
{
    bool saved = false;
    try {
        // Only the stored text is trimmed; the field keeps what the user typed. A store that
        // returns false and one that throws a standard exception are both reported as a failed
        // save.
        saved = m_secureStore.write(QString::fromLatin1(tokenKey), m_token->text().trimmed());
    } catch (const std::exception &) {
        saved = false;
    }
    message(saved ? savedText() : saveFailedText());
    return saved;
}

void CommercialApiReadinessPage::clearToken()
{
    bool removed = false;
    try {
        removed = m_secureStore.remove(QString::fromLatin1(tokenKey));
    } catch (const std::exception &) {
        removed = false;
    }
    // When the removal fails, the field, results and error stay as they were, so the page does not
    // look cleared while the token may still be stored.
    if (!removed) {
        message(clearFailedText());
        return;
    }
    m_token->setText(QString());
    // The old results and error came from the token just removed, so they go with it.
    showResults({});
    setError({});
    message(clearedText());
}

// Each call with true must be matched by one with false on every way out of runProbe while the
// page exists; otherwise the buttons stay disabled and later runs return at once. The token field
// itself stays editable during a run.
void CommercialApiReadinessPage::setRunning(bool running)
{
    m_running = running;
    m_run->setBusy(running);
    m_save->setEnabled(!running);
    m_clear->setEnabled(!running);
}

// An empty text clears the error and hides the card, so there is no separate method for that.
void CommercialApiReadinessPage::setError(const QString &text)
{
    m_error = text;
    m_errorLabel->setText(text);
    m_errorCard->setVisible(!text.isEmpty());
}

void CommercialApiReadinessPage::showResults(QList<KorviReadResult> results)
{
    m_model->setResults(std::move(results));
    // Counted from the model because the parameter has just been moved from and no longer holds
    // the list.
    const Counts counts = countsOf(m_model->results());
    const QList<std::pair<QString, int>> labels{
        {QStringLiteral("المجموع"), counts.total},        {QStringLiteral("جاهز 200"), counts.ready},
        {QStringLiteral("صلاحية 403"), counts.forbidden}, {QStringLiteral("معاملات 422"), counts.parameters},
        {QStringLiteral("خادم 5xx"), counts.server},
    };
    // Stops at the shorter of the two lists, so a mismatch in length cannot read past the end of
    // either.
    for (qsizetype i = 0; i < labels.size() && i < m_chips.size(); ++i)
        m_chips[i]->setText(labels[i].first + QStringLiteral(": ") + QString::number(labels[i].second));
}

void CommercialApiReadinessPage::message(const QString &text)
{
    KorviSnackBar::show(this, text);
}

// Runs without interruption up to the co_await, then resumes when the probe is finished. Every
// early return before setRunning leaves the buttons as they were.
QCoro::Task<> CommercialApiReadinessPage::runProbe()
{
    if (m_running)
        co_return;
    // The run works on this copy, so later edits to the field do not affect it. It lives in the
    // coroutine's frame and outlasts the wait.
    const QString token = m_token->text().trimmed();
    // Checked before anything is cleared, so pressing the button with an empty or blank field adds
    // the error but keeps the results of the last run.
    if (token.isEmpty()) {
        setError(emptyTokenText());
        co_return;
    }
    QPointer<CommercialApiReadinessPage> self(this);
    setRunning(true);
    setError({});
    showResults({});
    // The token is stored before any request is sent, and a failed save ends the run. The user
    // then gets the passing message from saveToken as well as the lasting error card.
    if (!saveToken()) {
        setError(saveFailedText());
        setRunning(false);
        co_return;
    }

    QList<KorviReadResult> results;
    // The handlers only note the failure and leave the widgets alone, because the page may have
    // been destroyed during the wait.
    std::optional<QString> failure;
    try {
        auto probe = m_client->runReadOnlyProbe(token);
        // Control goes back to the event loop here, so the window stays responsive and the page
        // can even be closed before the next line runs.
        results = co_await std::move(probe);
    } catch (const korvi::offline::OfflineScopeTransitionException &error) {
        failure = error.message();
    } catch (const korvi::services::ApiException &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        qWarning("The read-only probe failed: %s", error.what());
        failure = runFailedText;
    } catch (...) {
        failure = runFailedText;
    }
    // No member may be touched after the wait until this check has passed. Up to here only local
    // variables are used, and those belong to the coroutine.
    if (!self)
        co_return;
    // The results were cleared at the start, so after a failure the list stays empty and the error
    // does not stand beside older rows.
    if (failure)
        setError(*failure);
    else
        showResults(std::move(results));
    setRunning(false);
}

void CommercialApiReadinessPage::setEmbedded(bool embedded)
{
    m_titleBar->setVisible(!embedded);
}

bool CommercialApiReadinessPage::isEmbedded() const
{
    // isHidden reflects only an explicit hide. isVisible would also be false while the page itself
    // is not on screen yet, and the page would then wrongly pass for embedded.
    return m_titleBar->isHidden();
}
