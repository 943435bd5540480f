/*
 * Shows a pharmacy's credit status: the limit, the amounts used and available, the payment term
 * and the unpaid deferred invoices. The constructor builds a stack with a spinner, an error text
 * and a scroll area, then starts the first load. refresh() waits for the answer and either shows
 * the failure or passes the JSON to showAnswer(), which builds the content anew and brings it to
 * the front. Both advance the same load counter, so an answer that has been overtaken is dropped.
 * Reading the JSON is left to PharmacyCreditData.
 */
#include "pharmacy_credit_status_page.h"

#include "procurement_page_parts.h"

#include "app/desktop/view_models/pharmacy_finance_answers.h"

#include "app/services/pharmacy_api.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_section_header.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;

namespace {

// "—" for a figure the answer did not state readably.
QString amountText(const std::optional<qint64> &amount)
{
    // A missing amount gets the unknown-figure text rather than 0, which would read as a real
    // balance. Digits are not grouped: 1500000 is shown as "1500000 د.ع".
    return amount ? QString::number(*amount) + QStringLiteral(" د.ع") : unknownFigureText();
}

QLabel *iconLabel(QStringView icon, QRgb color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(KorviIcons::pixmap(icon, 26, QColor::fromRgba(color)));
    return label;
}

} // namespace

// The unnamed bool is accepted but has no effect. The three pages are added in the order of the
// State values, because showState() uses the value as the page index; a page inserted between them
// would need a matching place in the enum.
PharmacyCreditStatusPage::PharmacyCreditStatusPage(std::shared_ptr<korvi::services::PharmacyApi> api, bool,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_api(std::move(api))
{
    setObjectName(QStringLiteral("pharmacy-credit-status-page"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_states = new QStackedWidget(this);
    outer->addWidget(m_states);

    auto *loading = new QWidget(m_states);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(new KorviSpinner(36, QColor::fromRgba(KorviTheme::primary), loading), 0,
                             Qt::AlignCenter);
    m_states->addWidget(loading);

    auto *failed = new QWidget(m_states);
    auto *failedColumn = new QVBoxLayout(failed);
    m_error = textLabel(QString(), 600, 14, KorviTheme::error, failed);
    m_error->setObjectName(QStringLiteral("credit-error"));
    m_error->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    failedColumn->addWidget(m_error, 1);
    m_states->addWidget(failed);

    m_scroll = new QScrollArea(m_states);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // With the content resized to the viewport and no horizontal bar, anything wider than the
    // window would be cut off, so long texts have to wrap.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_states->addWidget(m_scroll);

    // Kept last because a QCoro task starts running as soon as it is called: refresh() switches
    // the stack to the spinner before its first wait, so the stack and its pages must already
    // exist.
    korvi::procurement::launch(this, refresh(), "loading the credit status");
}

PharmacyCreditStatusPage::~PharmacyCreditStatusPage() = default;

qint64 PharmacyCreditStatusPage::integerOf(const QJsonValue &value)
{
    return PharmacyCreditData::integerOf(value);
}

QString PharmacyCreditStatusPage::creditStateLabel(const QJsonValue &state)
{
    return PharmacyCreditData::creditStateLabel(state);
}

QString PharmacyCreditStatusPage::dueText(const QJsonValue &value)
{
    return PharmacyCreditData::dueText(value);
}

// Several loads may overlap, and the latest wins. If load 1 is still waiting when load 2 starts,
// the counter stands at 2; answer 1 then finds 1 != 2 and returns without changing the page or
// emitting loadFinished.
QCoro::Task<> PharmacyCreditStatusPage::refresh()
{
    const quint64 number = ++m_loadNumber;
    // The page can be destroyed while the coroutine waits, so it is watched through a guarded
    // pointer.
    QPointer<PharmacyCreditStatusPage> self(this);
    showState(State::Loading);
    // Without fallbacks: the client fetches the statement and the orders
    // itself when it has to compute the status.
    auto reading = korvi::procurement::readAnswer(
        m_api, [](korvi::services::PharmacyApi &api) { return api.creditStatus(); });
    const korvi::procurement::PageAnswer loaded = co_await std::move(reading);
    // The pointer has to be tested first, since m_loadNumber belongs to the page and must not be
    // read once the page is gone.
    if (!self || number != m_loadNumber)
        co_return;
    if (loaded.failure) {
        m_error->setText(korvi::procurement::failureMessage(loaded.failure));
        showState(State::Failed);
    } else {
        showAnswer(loaded.answer);
    }
    // Emitted after a failure as well as after a success, when the page already shows the outcome.
    Q_EMIT loadFinished();
}

void PharmacyCreditStatusPage::showState(State state)
{
    m_state = state;
    m_states->setCurrentIndex(static_cast<int>(state));
}

QString PharmacyCreditStatusPage::errorText() const
{
    return m_error->text();
}

void PharmacyCreditStatusPage::showAnswer(const QJsonObject &answer)
{
    // Makes a load that is still waiting out of date, so its answer cannot replace the one shown
    // here. When refresh() itself calls this, its own check has already passed and the step does
    // no harm.
    ++m_loadNumber;
    build(answer);
    showState(State::Loaded);
}

// Builds the whole content off screen and swaps it in at the end. m_cardLines and m_invoiceTexts
// are refilled along the way with the same facts as plain text, so a change to a visible line
// needs the same change there.
void PharmacyCreditStatusPage::build(const QJsonObject &answer)
{
    const PharmacyCreditData credit = PharmacyCreditData::read(answer);

    // The content is built anew for every answer.
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("credit-content"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(12);

    auto *header = new QHBoxLayout();
    header->addWidget(new KorviSectionHeader(QStringLiteral("الاستحقاقات والائتمان"), QString(), content), 1);
    // A new slot is made for each answer and the old one goes with the old content. A widget
    // placed in it has to be added again after every build, and the pointer must not be kept
    // elsewhere.
    m_printSlot = new QHBoxLayout();
    m_printSlot->setObjectName(QStringLiteral("credit-print-slot"));
    header->addLayout(m_printSlot);
    column->addLayout(header);

    m_cardLines.clear();
    QFrame *card = korvi::ui::cardFrame(content);
    card->setObjectName(QStringLiteral("credit-policy"));
    card->setMaximumWidth(760);
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(18, 16, 18, 16);
    cardColumn->setSpacing(10);
    auto *status = new QHBoxLayout();
    const QString statusText = credit.statusText();
    // Suspension is tested before enabled, so an account with both flags set gets the pause icon
    // and not the check mark.
    if (credit.suspended)
        status->addWidget(iconLabel(u"pause_circle", KorviTheme::amber, card));
    else if (credit.enabled)
        status->addWidget(iconLabel(u"verified", 0xFF16A34A, card));
    else
        status->addWidget(iconLabel(u"block", KorviTheme::error, card));
    status->addWidget(textLabel(statusText, 800, 15, KorviTheme::onSurface, card), 1);
    cardColumn->addLayout(status);
    m_cardLines.append(statusText);

    // Adds one row to the card and the matching "label: amount" line to m_cardLines, keeping the
    // two in step. The strong form marks the amount available for purchases.
    const auto amountRow = [&](const QString &label, const std::optional<qint64> &amount, bool strong) {
        auto *row = new QHBoxLayout();
        row->addWidget(textLabel(label, strong ? 800 : 600, 13, KorviTheme::onSurfaceVariant, card), 1);
        KorviLabel *value = textLabel(amountText(amount), strong ? 800 : 600, strong ? 15 : 13,
                                      strong ? KorviTheme::primary : KorviTheme::onSurface, card);
        value->setWordWrap(false);
        row->addWidget(value);
        cardColumn->addLayout(row);
        m_cardLines.append(label + QStringLiteral(": ") + amountText(amount));
    };
    amountRow(QStringLiteral("السقف الائتماني"), credit.limitIqd, false);
    amountRow(QStringLiteral("المستخدم حالياً"), credit.usedIqd, false);
    amountRow(QStringLiteral("المتاح للشراء"), credit.availableIqd, true);
    // A term of 0 or less leaves out both the divider and the line. With 30 the line reads "مدة
    // الاستحقاق: 30 يوم".
    if (credit.dueDays > 0) {
        auto *divider = new QFrame(card);
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet(QStringLiteral("color: #E5E7EB;"));
        cardColumn->addWidget(divider);
        const QString due =
            QStringLiteral("مدة الاستحقاق: ") + QString::number(credit.dueDays) + QStringLiteral(" يوم");
        cardColumn->addWidget(textLabel(due, 600, 13, KorviTheme::onSurface, card));
        m_cardLines.append(due);
    }
    column->addWidget(card);

    column->addWidget(new KorviSectionHeader(QStringLiteral("فواتير آجلة غير مسددة"), QString(), content));
    m_invoiceTexts.clear();
    for (const PharmacyCreditInvoice &invoice : credit.invoices) {
        // Nothing but the exact string "overdue" gives the red warning look; a missing state, a
        // number or another word gets the ordinary receipt icon and colour.
        const bool overdue = invoice.creditState.isString() && invoice.creditState.toString() == u"overdue";
        const QString &title = invoice.title;
        const QString remaining = QStringLiteral("المتبقي: ") + amountText(invoice.remainingIqd);
        const QString dueDate = dueText(invoice.dueAt);
        const QString due = QStringLiteral("الاستحقاق: ") + dueDate;
        const QString label = creditStateLabel(invoice.creditState);
        // The stored date is plain text, while the label below wraps the same date in a
        // left-to-right run, so the two strings can differ in characters that are not visible.
        m_invoiceTexts.append({title, remaining, due, label});

        QFrame *invoiceCard = korvi::ui::cardFrame(content);
        invoiceCard->setObjectName(QStringLiteral("credit-invoice"));
        invoiceCard->setMaximumWidth(760);
        auto *row = new QHBoxLayout(invoiceCard);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        row->addWidget(iconLabel(overdue ? u"warning" : u"receipt_long",
                                 overdue ? KorviTheme::error : KorviTheme::primary, invoiceCard),
                       0, Qt::AlignTop);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(textLabel(title, 800, 14, KorviTheme::onSurface, invoiceCard));
        // After Arabic, "2025-04-30" would read as "30-04-2025": the date is kept left to right.
        KorviLabel *lines = textLabel(remaining + QLatin1Char('\n') + QStringLiteral("الاستحقاق: ") +
                                          korvi::ui::leftToRightRun(dueDate),
                                      500, 12, KorviTheme::onSurfaceVariant, invoiceCard);
        lines->setObjectName(QStringLiteral("credit-invoice-lines"));
        texts->addWidget(lines);
        row->addLayout(texts, 1);
        KorviLabel *tag =
            textLabel(label, 800, 12, overdue ? KorviTheme::error : KorviTheme::primary, invoiceCard);
        tag->setWordWrap(false);
        row->addWidget(tag, 0, Qt::AlignVCenter);
        column->addWidget(invoiceCard);
    }
    // The loop appends one entry per invoice, so an empty list here means the answer gave none and
    // the card says so.
    if (m_invoiceTexts.isEmpty()) {
        QFrame *none = korvi::ui::cardFrame(content);
        none->setObjectName(QStringLiteral("credit-no-invoices"));
        none->setMaximumWidth(760);
        auto *row = new QHBoxLayout(none);
        row->setContentsMargins(16, 14, 16, 14);
        row->addWidget(textLabel(QStringLiteral("لا توجد فواتير آجلة مفتوحة."), 600, 13,
                                 KorviTheme::onSurfaceVariant, none));
        column->addWidget(none);
    }
    KorviLabel *note =
        textLabel(QStringLiteral("تظهر هنا المعلومات المالية للمتابعة فقط. تسديد الفاتورة يتم من "
                                 "خلال الإدارة أو الوسيلة المعتمدة من المنصة."),
                  500, 12, KorviTheme::onSurfaceVariant, content);
    note->setMaximumWidth(760);
    column->addWidget(note);
    column->addStretch(1);

    // Replaces (and deletes) the content of the previous answer.
    m_scroll->setWidget(content);
    // Has to come after setWidget(), which turns the background fill on for the widget it
    // receives; set earlier, this would be undone.
    content->setAutoFillBackground(false);
    m_content = content;
}
