/*
 * Takes a warehouse document from its scanned code into the stock, in a dialog with an entry view
 * and a document view. preview() fetches the document and showDocument() turns it into tiles and
 * line cards; apply() collects the prices and shelves typed there, asks for confirmation, sends
 * them and closes the dialog after a success message. Both operations are coroutines during which
 * the page may be destroyed, so they check a guarded pointer after each wait. They share
 * m_receipt, the preview sequence and the busy flags, and updateControls() has to follow a change
 * of the receipt or the flags.
 */
#include "stock_receipt_page.h"

#include "app/models/checked_arithmetic.h"
#include "app/models/failure_text.h"
#include "app/models/json_readers.h"
#include "app/screens/inventory/inventory_notice.h"
#include "app/screens/inventory/stock_receipt_page_parts.h"
#include "app/screens/sales/desktop_pos_dialogs.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/formats/typed_digits.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_discard_question.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_pill.h"
#include "app/ui/korvi_question_dialog.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_centered_scroll.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QJsonArray>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QUuid>

#include <stdexcept>

using korvi::design::KorviBusyButton;
using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::services::PharmacyManagementApi;
using korvi::ui::textLabel;
using namespace korvi::stock_receipt;

namespace {

const QString blankCodeText = QStringLiteral("امسح باركود الوثيقة أو أدخله أولاً.");
const QString incompleteAnswerText = QStringLiteral("استجابة معاينة الوثيقة غير مكتملة.");
const QString previewFailedText = QStringLiteral("تعذر معاينة الوثيقة. تحقق من الاتصال ثم أعد المحاولة.");
const QString setupMissingText = QStringLiteral("أكمل سعر البيع وموقع الرف لكل مادة جديدة قبل الاعتماد.");
// Asks for a retry on this same screen because the operation id lives in the page; a newly opened
// page makes another.
const QString applyFailedText =
    QStringLiteral("تعذر اعتماد الوثيقة. أعد المحاولة بنفس الشاشة لتجنب إنشاء عملية مكررة.");
const QString applyLabel = QStringLiteral("اعتماد وترحيل المخزون");
const QString appliedLabel = QStringLiteral("مرحّلة مسبقاً");
const QString anotherLabel = QStringLiteral("وثيقة أخرى");

QString newOperationId()
{
    // A random id as plain text of 36 characters. It names one apply operation, and repeats after
    // a failure carry the same one.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

// --- reading ------------------------------------------------------------------

QSize StockReceiptPage::sizeFor(const QSize &window)
{
    // Large windows get a fixed size, smaller ones a share of their own, each side judged by
    // itself. A window of 1920 x 1080 gives 1120 x 760; one of 1180 x 820 gives 1109 x 738.
    const int width = window.width() > 1180 ? 1120 : int(window.width() * 0.94);
    const int height = window.height() > 820 ? 760 : int(window.height() * 0.90);
    return {width, height};
}

qint64 StockReceiptPage::readInt(const QJsonValue &value)
{
    // An absent or unreadable figure becomes 0, so a damaged line can still be shown.
    return korvi::json::parseInteger(value).value_or(0);
}

std::optional<qint64> StockReceiptPage::parsePrice(const QString &text)
{
    // Digits are made Latin first because toLongLong() reads no others. Then the grouping goes:
    // Latin and Arabic commas and spaces inside the number, so "12,500" and "12 500" both give
    // 12500. An empty text, a text that is no whole number or one too large for 64 bits gives
    // none. A negative or zero value does come back as a number; apply() is the one that asks for
    // at least 1.
    QString digits = korvi::ui::latinDigits(text).trimmed();
    digits.remove(QLatin1Char(','));
    digits.remove(QChar(0x060C));
    digits.remove(QRegularExpression(QStringLiteral("\\s")));
    if (digits.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString StockReceiptPage::successText(const QString &serverMessage, qsizetype newLines)
{
    // The server's own words only when they are Arabic.
    QString text = korvi::readsAsArabic(serverMessage)
                       ? serverMessage
                       : QStringLiteral("تم اعتماد الوثيقة وترحيل المخزون بنجاح.");
    // newLines is the number of lines apply() sent with a price and shelf. A document of known
    // items has none, and its message ends without the paragraph about items that wait for
    // approval.
    if (newLines > 0)
        text += QStringLiteral("\n\nأضيفت ") + QString::number(newLines) +
                QStringLiteral(" مادة جديدة بحالة معلّقة. افتح المخزون واضغط «اعتماد وتجهيز» بعد مراجعة "
                               "سعر البيع والرف؛ لن تكون قابلة للبيع قبل ذلك.");
    return text;
}

// --- building -------------------------------------------------------------------

StockReceiptPage::StockReceiptPage(std::shared_ptr<PharmacyManagementApi> api, QWidget *parent)
    : QDialog(parent)
    , m_api(std::move(api))
    , m_clientOperationId(newOperationId())
{
    m_discard = new korvi::ui::KorviDiscardGuard(this, [this] { return hasTypedInput(); });
    setObjectName(QStringLiteral("stock-receipt-page"));
    setWindowTitle(QStringLiteral("استلام وثيقة المذخر"));
    setModal(true);
    QPalette surface = palette();
    surface.setColor(QPalette::Window, QColor::fromRgba(KorviTheme::surface));
    setPalette(surface);
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    m_views = new QStackedWidget(this);
    // The order fixes the view numbers: 0 is the entry and 1 the document. showDocument() and
    // startAnotherReceipt() switch by these numbers.
    m_views->addWidget(buildEntry());
    m_views->addWidget(buildDocument());
    column->addWidget(m_views, 1);
    // Comes last because it reaches into the header, the entry and the document view, which must
    // all exist by now.
    updateControls();
}

StockReceiptPage::~StockReceiptPage() = default;

void StockReceiptPage::launch(QCoro::Task<> task)
{
    // Lets a signal start an operation without waiting for its end. The continuation is empty:
    // preview() and apply() do their own work on the page and guard it with their own pointer.
    QCoro::connect(std::move(task), this, [] {});
}

QWidget *StockReceiptPage::buildHeader()
{
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("stock-receipt-header"));
    // The header and the bar are watched themselves because updateWidths() decides by their
    // widths, which settle later than the page's own resize.
    m_header->installEventFilter(this);
    auto *row = new QHBoxLayout(m_header);
    m_headerRow = row;
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    m_close = korvi::ui::dialogCloseButton(KorviTheme::onSurface, m_header);
    m_close->setObjectName(QStringLiteral("stock-receipt-close"));
    connect(m_close, &QPushButton::clicked, this, &StockReceiptPage::reject);
    row->addWidget(m_close, 0, Qt::AlignVCenter);

    auto *icon = new KorviLabel(KorviIcons::glyph(u"inventory"), m_header);
    icon->setFont(KorviIcons::font(30));
    QPalette tint = icon->palette();
    tint.setColor(QPalette::WindowText, QColor::fromRgba(KorviTheme::primary));
    icon->setPalette(tint);
    m_headerIcon = icon;
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    KorviLabel *title =
        textLabel(QStringLiteral("استلام وثيقة المذخر"), 800, 18, KorviTheme::onSurface, m_header);
    title->setObjectName(QStringLiteral("stock-receipt-title"));
    title->setWordWrap(false);
    titles->addWidget(title);
    m_subtitle = textLabel(QStringLiteral("معاينة آمنة ثم ترحيل الكميات والتشغيلات إلى المخزون"), 500, 12,
                           KorviTheme::onSurfaceVariant, m_header);
    titles->addWidget(m_subtitle);
    row->addLayout(titles, 1);

    m_another = new QPushButton(anotherLabel, m_header);
    m_another->setObjectName(QStringLiteral("stock-receipt-another"));
    m_another->setIcon(KorviIcons::icon(u"qr_code_scanner", QColor::fromRgba(KorviTheme::primary), 20));
    // In a narrow header updateWidths() takes the text away; the tool tip and the accessible name
    // still say what the icon does.
    m_another->setToolTip(anotherLabel);
    m_another->setAccessibleName(anotherLabel);
    m_another->setAutoDefault(false);
    KorviTheme::setRole(m_another, KorviTheme::Role::TextButton);
    connect(m_another, &QPushButton::clicked, this,
            [this] { leaveDocument([this] { startAnotherReceipt(); }); });
    row->addWidget(m_another, 0, Qt::AlignVCenter);

    auto *wrapper = new QWidget(this);
    auto *wrapperColumn = new QVBoxLayout(wrapper);
    wrapperColumn->setContentsMargins(0, 0, 0, 0);
    wrapperColumn->setSpacing(0);
    wrapperColumn->addWidget(m_header);
    auto *rule = new QFrame(wrapper);
    rule->setFrameShape(QFrame::HLine);
    rule->setFixedHeight(1);
    QPalette line = rule->palette();
    line.setColor(QPalette::WindowText, QColor::fromRgba(KorviTheme::outline));
    rule->setPalette(line);
    wrapperColumn->addWidget(rule);
    return wrapper;
}

QWidget *StockReceiptPage::buildEntry()
{
    QFrame *card = korvi::ui::cardFrame(this);
    card->setMaximumWidth(entryMaxWidth);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(28, 26, 28, 26);
    column->setSpacing(12);

    auto *icon = new KorviLabel(KorviIcons::glyph(u"document_scanner"), card);
    icon->setFont(KorviIcons::font(54));
    QPalette tint = icon->palette();
    tint.setColor(QPalette::WindowText, QColor::fromRgba(KorviTheme::primary));
    icon->setPalette(tint);
    icon->setLogicalAlignment(Qt::AlignHCenter);
    column->addWidget(icon);
    KorviLabel *heading =
        textLabel(QStringLiteral("امسح باركود قائمة التجهيز"), 800, 18, KorviTheme::onSurface, card);
    heading->setLogicalAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    KorviLabel *help = textLabel(QStringLiteral("وجّه قارئ الباركود إلى الحقل أو أدخل الرمز ثم اضغط Enter."),
                                 500, 13, KorviTheme::onSurfaceVariant, card);
    help->setLogicalAlignment(Qt::AlignHCenter);
    column->addWidget(help);
    column->addSpacing(6);

    m_barcode = new QLineEdit(card);
    m_barcode->setObjectName(QStringLiteral("stock-receipt-barcode-field"));
    m_barcode->setPlaceholderText(QStringLiteral("KPR1-..."));
    // The code is Latin: it reads left to right in a right-to-left page.
    m_barcode->setLayoutDirection(Qt::LeftToRight);
    // Hints guide an input method such as an on-screen keyboard; they do not change the text,
    // which preview() sends as it stands apart from trimming.
    m_barcode->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_barcode->addAction(
        KorviIcons::icon(u"qr_code_scanner", QColor::fromRgba(KorviTheme::onSurfaceVariant), 20),
        QLineEdit::LeadingPosition);
    // Enter is never blocked: a second scan replaces the first, and only the
    // newest preview shows.
    connect(m_barcode, &QLineEdit::returnPressed, this, [this] { launch(preview()); });
    column->addWidget(captioned(QStringLiteral("باركود الوثيقة"), m_barcode, card));

    m_entryError = new InventoryNotice(InventoryNotice::Kind::Error, QString(), card);
    m_entryError->setObjectName(QStringLiteral("stock-receipt-error"));
    m_entryError->hide();
    column->addWidget(m_entryError);

    m_previewButton =
        new KorviBusyButton(QStringLiteral("معاينة الوثيقة"), QStringLiteral("fact_check"),
                            QStringLiteral("جاري التحقق..."), QColor::fromRgba(KorviTheme::onPrimary), card);
    m_previewButton->setObjectName(QStringLiteral("stock-receipt-preview"));
    // The field's Enter already starts a preview. As an auto-default button of a dialog this one
    // could be pressed by the same Enter and start a second.
    m_previewButton->setAutoDefault(false);
    connect(m_previewButton, &QPushButton::clicked, this, [this] { launch(preview()); });
    column->addWidget(m_previewButton);

    // Centred, and scrolling in a window too short for the card.
    QScrollArea *view = korvi::design::createCenteredScroll(card, 20, this);
    view->setObjectName(QStringLiteral("stock-receipt-entry"));
    return view;
}

QWidget *StockReceiptPage::buildDocument()
{
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("stock-receipt-document"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_scroll = new QScrollArea(view);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_documentContent = new QWidget(m_scroll);
    m_documentColumn = new QVBoxLayout(m_documentContent);
    m_documentColumn->setContentsMargins(18, 16, 18, 16);
    m_documentColumn->setSpacing(12);

    auto *band = new QWidget(m_documentContent);
    band->setObjectName(QStringLiteral("stock-receipt-summary"));
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(0, 0, 0, 0);
    bandRow->setSpacing(10);
    // showDocument() fills the tiles by position, so its values must stand in this same order.
    const std::pair<const char16_t *, const char16_t *> tiles[] = {
        {u"receipt_long", u"رقم الطلب"},          {u"warehouse", u"المذخر"},
        {u"format_list_numbered", u"عدد المواد"}, {u"layers", u"كمية الأساس"},
        {u"new_releases", u"مواد جديدة"},
    };
    for (const auto &[icon, label] : tiles) {
        auto *tile = new KorviMetricTile(QString::fromUtf16(icon), QString::fromUtf16(label),
                                         QStringLiteral("-"), QColor::fromRgba(KorviTheme::primary), band);
        tile->setMinimumWidth(120);
        m_summary.append(tile);
        bandRow->addWidget(tile, 1);
    }
    m_documentColumn->addWidget(band);

    // Its layout holds line cards and nothing else: lineCards() takes each widget in it for a
    // card, and resetSetupInputs() deletes them all.
    m_cards = new QWidget(m_documentContent);
    m_cards->setObjectName(QStringLiteral("stock-receipt-lines"));
    auto *cardsColumn = new QVBoxLayout(m_cards);
    cardsColumn->setContentsMargins(0, 0, 0, 0);
    cardsColumn->setSpacing(10);
    m_documentColumn->addWidget(m_cards);
    m_documentColumn->addStretch(1);
    m_scroll->setWidget(m_documentContent);
    column->addWidget(m_scroll, 1);

    // The error stands over the button that caused it, never out of sight
    // at the top of a long list.
    m_documentError = new InventoryNotice(InventoryNotice::Kind::Error, QString(), view);
    m_documentError->setObjectName(QStringLiteral("stock-receipt-error"));
    m_documentError->hide();
    auto *errorRow = new QHBoxLayout;
    errorRow->setContentsMargins(18, 8, 18, 4);
    errorRow->addWidget(m_documentError);
    column->addLayout(errorRow);

    m_bar = new QWidget(view);
    m_bar->setObjectName(QStringLiteral("stock-receipt-bar"));
    m_bar->installEventFilter(this);
    m_barLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_bar);
    m_barLayout->setContentsMargins(18, 12, 18, 14);
    m_barLayout->setSpacing(12);
    auto *note =
        textLabel(QStringLiteral("الكميات وسعر الشراء والتشغيلة والصلاحية مصدرها الخادم ولا يمكن تعديلها."),
                  600, 12.5, KorviTheme::onSurfaceVariant, m_bar);
    note->setObjectName(QStringLiteral("stock-receipt-note"));
    m_barLayout->addWidget(note, 1);
    m_applyButton =
        new KorviBusyButton(applyLabel, QStringLiteral("inventory"), QStringLiteral("جاري الترحيل..."),
                            QColor::fromRgba(KorviTheme::onPrimary), m_bar);
    m_applyButton->setObjectName(QStringLiteral("stock-receipt-apply"));
    m_applyButton->setAutoDefault(false);
    // Not the dialog's Enter (a field's Enter never applies), but its own
    // when it has the focus, as Space is.
    korvi::ui::pressWithEnter(m_applyButton);
    m_applyButton->setMinimumWidth(240);
    connect(m_applyButton, &QPushButton::clicked, this, [this] { launch(apply()); });
    m_barLayout->addWidget(m_applyButton);

    auto *rule = new QFrame(view);
    rule->setFrameShape(QFrame::HLine);
    rule->setFixedHeight(1);
    QPalette line = rule->palette();
    line.setColor(QPalette::WindowText, QColor::fromRgba(KorviTheme::outline));
    rule->setPalette(line);
    column->addWidget(rule);
    column->addWidget(m_bar);
    return view;
}

// --- showing --------------------------------------------------------------------

void StockReceiptPage::resetSetupInputs()
{
    // The maps are emptied before the cards are deleted, so they never hold pointers to inputs
    // that are gone. The cards are deleted at once rather than later, which also takes them out of
    // the layout before showDocument() adds new ones. lineCards() returns a list of its own, so
    // deleting does not disturb the loop.
    m_salePriceInputs.clear();
    m_shelfInputs.clear();
    // The inputs live in the cards, which go with them.
    for (QWidget *card : lineCards())
        delete card;
}

void StockReceiptPage::showDocument(const QJsonObject &receipt)
{
    resetSetupInputs();
    const QString order = textOf(receipt, QLatin1String("order_number"));
    const QString warehouse =
        textOf(receipt.value(QLatin1String("warehouse")).toObject(), QLatin1String("name"));
    const QString values[] = {
        order.isEmpty() ? QStringLiteral("-") : order,
        warehouse.isEmpty() ? QStringLiteral("-") : warehouse,
        QString::number(readInt(receipt.value(QLatin1String("items_count")))),
        numberFormat(readInt(receipt.value(QLatin1String("received_base_quantity")))),
        QString::number(readInt(receipt.value(QLatin1String("requires_setup_count")))),
    };
    // The loop runs over the tiles, not the values: a tile added in buildDocument() without a
    // value here would read past the end of the array.
    for (int i = 0; i < m_summary.size(); ++i)
        m_summary.at(i)->valueLine()->setText(values[i]);
    const bool applied = textOf(receipt, QLatin1String("status")) == u"applied";
    for (const QJsonValue &entry : receipt.value(QLatin1String("items")).toArray())
        m_cards->layout()->addWidget(lineCard(entry.toObject(), applied, m_cards));
    // Has to be set before updateControls(), which reads the receipt to choose the apply button's
    // label and whether it may be pressed.
    m_receipt = receipt;
    m_views->setCurrentIndex(1);
    m_scroll->verticalScrollBar()->setValue(0);
    updateControls();
}

QList<QWidget *> StockReceiptPage::lineCards() const
{
    QList<QWidget *> cards;
    for (int i = 0; i < m_cards->layout()->count(); ++i) {
        if (QWidget *card = m_cards->layout()->itemAt(i)->widget())
            cards.append(card);
    }
    return cards;
}

void StockReceiptPage::setError(std::optional<QString> error)
{
    // Both views' notices get the same text, so the message is there whichever view is current;
    // none hides them and empties their text.
    m_error = std::move(error);
    for (InventoryNotice *banner : {m_entryError, m_documentError}) {
        banner->setText(m_error.value_or(QString()));
        banner->setVisible(m_error.has_value());
    }
}

QString StockReceiptPage::bannerText() const
{
    InventoryNotice *banner = documentShown() ? m_documentError : m_entryError;
    // isVisibleTo() asks whether the notice would show if the page did, so the answer is right
    // even before the page itself is on screen.
    return banner->isVisibleTo(this) ? banner->text() : QString();
}

QString StockReceiptPage::summaryValue(const QString &label) const
{
    for (const KorviMetricTile *tile : m_summary) {
        if (tile->label() == label)
            return tile->value();
    }
    return {};
}

bool StockReceiptPage::isApplied() const
{
    return m_receipt && textOf(*m_receipt, QLatin1String("status")) == u"applied";
}

void StockReceiptPage::updateControls()
{
    m_close->setEnabled(!m_applying);
    // Leaving for another document is offered only while none is being applied, as it would delete
    // the cards and the receipt under the running operation.
    m_another->setVisible(documentShown() && !m_applying);
    m_previewButton->setBusy(m_previewing);
    m_applyButton->setBusy(m_applying);
    // While applying, the button is left to its busy state. Label and idle state are set again
    // afterwards: a document already applied gets its own label and a button that cannot be
    // pressed.
    if (!m_applying) {
        m_applyButton->setText(isApplied() ? appliedLabel : applyLabel);
        m_applyButton->setIdleEnabled(documentShown() && !isApplied());
    }
    // The inputs are locked from the question onwards, so what the user sees stays what apply()
    // collected. as_const keeps the loop from copying a shared container.
    for (QLineEdit *input : std::as_const(m_salePriceInputs))
        input->setEnabled(!m_applying);
    for (QLineEdit *input : std::as_const(m_shelfInputs))
        input->setEnabled(!m_applying);
    updateWidths();
}

void StockReceiptPage::updateWidths()
{
    const bool wide = m_header->width() >= headerWideMinWidth;
    m_headerIcon->setVisible(wide);
    m_subtitle->setVisible(wide);
    // True only when the button is in the wrong state: no text though wide, or text though narrow.
    // The text and the role are then changed together; otherwise a resize leaves them alone
    // instead of styling the button anew each time.
    if (m_another->text().isEmpty() == wide) {
        m_another->setText(wide ? anotherLabel : QString());
        KorviTheme::setRole(m_another, wide ? KorviTheme::Role::TextButton : KorviTheme::Role::IconButton);
    }
    WidthSwitch(m_barLayout, barBesideMinWidth).apply(m_bar->width());
}

bool StockReceiptPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && (watched == m_header || watched == m_bar))
        updateWidths();
    return QDialog::eventFilter(watched, event);
}

void StockReceiptPage::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    updateWidths();
    // After the first frame the field takes the keys: a scanner that types
    // like a keyboard can scan at once.
    if (!m_focusedOnce) {
        // Once only, so showing the page again does not pull the focus away from where the user
        // left it.
        m_focusedOnce = true;
        const QPointer<StockReceiptPage> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && !self->documentShown())
                self->m_barcode->setFocus(Qt::OtherFocusReason);
        });
    }
}

bool StockReceiptPage::hasTypedInput() const
{
    // Without a document, or with one already applied, there is nothing to lose and the page may
    // be left without a question. Otherwise one price or shelf with more than spaces is enough. A
    // code typed in the entry view does not count.
    if (!m_receipt || isApplied())
        return false;
    for (const QLineEdit *input : std::as_const(m_salePriceInputs)) {
        if (!input->text().trimmed().isEmpty())
            return true;
    }
    for (const QLineEdit *input : std::as_const(m_shelfInputs)) {
        if (!input->text().trimmed().isEmpty())
            return true;
    }
    return false;
}

void StockReceiptPage::leaveDocument(std::function<void()> leave)
{
    // The sale prices and shelves typed for the document are not thrown
    // away by one stray key.
    m_discard->leave(std::move(leave), [this] { return m_applying; });
}

void StockReceiptPage::reject()
{
    // Escape and the page's close button both come through here, so both meet the question about
    // typed input. QDialog::reject() runs only once the guard lets the page go.
    leaveDocument([this] { QDialog::reject(); });
}

void StockReceiptPage::closeEvent(QCloseEvent *event)
{
    if (m_applying) {
        event->ignore();
        return;
    }
    // For a visible dialog Qt's closeEvent() calls reject() and ignores the close if the dialog is
    // still open afterwards, so closing the window leads to the same question.
    QDialog::closeEvent(event);
}

// --- operations -------------------------------------------------------------------

QCoro::Task<> StockReceiptPage::preview()
{
    const QString code = m_barcode->text().trimmed();
    if (code.isEmpty()) {
        setError(blankCodeText);
        m_barcode->setFocus(Qt::OtherFocusReason);
        // Also sent for a blank code, so a listener hears of the end even though nothing was asked
        // of the server.
        Q_EMIT previewFinished();
        co_return;
    }
    // Numbers the previews so that late answers can be told. If scan A gets 1 and scan B gets 2
    // before A is answered, A finds 1 against 2 and leaves without touching the page or sending
    // previewFinished. m_previewing stays true until B is answered.
    const int sequence = ++m_previewSequence;
    m_previewing = true;
    setError(std::nullopt);
    updateControls();

    const QPointer<StockReceiptPage> self(this);
    // A copy of its own keeps the client alive through the wait, even if the page and its pointer
    // go.
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    QJsonObject answer;
    // The failure is kept rather than reported in the catch block, because reporting touches the
    // page, and only the check below tells whether the page still exists. A missing client takes
    // the same way as a failed request.
    std::exception_ptr failure;
    try {
        if (!api)
            throw std::runtime_error("no pharmacy-management client");
        auto previewing = api->previewStockReceipt(code);
        answer = co_await std::move(previewing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the newest preview may change the page.
    if (!self || sequence != self->m_previewSequence)
        co_return;
    m_previewing = false;
    const QJsonObject receipt = answer.value(QLatin1String("receipt")).toObject();
    if (failure) {
        setError(korvi::userMessageOf(failure).value_or(previewFailedText));
    } else if (receipt.isEmpty()) {
        setError(incompleteAnswerText);
    } else {
        showDocument(receipt);
        // A new document starts a new operation. When the preview fails, neither the receipt nor
        // the id changes, so they go on belonging together.
        m_clientOperationId = newOperationId();
    }
    updateControls();
    Q_EMIT previewFinished();
}

// Works in three stages: collect the set-up values of new lines, ask, then send. Nothing is sent
// unless each new line is complete. Lines already in stock are left out of the list, so a document
// without new items is applied with an empty one. Each stage that ends the operation early, while
// the page lives, clears m_applying if it was set and sends applyFinished.
QCoro::Task<> StockReceiptPage::apply()
{
    if (!m_receipt || isApplied() || m_applying)
        co_return;
    // A copy, so that the answer to the question can be checked against the document it was asked
    // for.
    const QJsonObject receipt = *m_receipt;
    QList<QJsonObject> lines;
    for (const QJsonValue &entry : receipt.value(QLatin1String("items")).toArray()) {
        const QJsonObject line = entry.toObject();
        if (!requiresSetup(line))
            continue;
        const QString key = textOf(line, QLatin1String("line_key"));
        // value() gives a null pointer for a key that is not in the map, which then counts as a
        // missing price or shelf.
        QLineEdit *priceInput = m_salePriceInputs.value(key);
        QLineEdit *shelfInput = m_shelfInputs.value(key);
        const std::optional<qint64> price =
            priceInput != nullptr ? parsePrice(priceInput->text()) : std::nullopt;
        const QString shelf = shelfInput != nullptr ? shelfInput->text().trimmed() : QString();
        // The first incomplete line stops the whole operation. A price of 0 is refused like an
        // empty one, and 1 is the lowest accepted.
        if (key.isEmpty() || !price || *price < 1 || shelf.isEmpty()) {
            setError(setupMissingText);
            // The message stands at the top; the field it asks for may be a
            // screen further down: show it and put the cursor in it.
            QLineEdit *missing = (!price || *price < 1) ? priceInput : shelfInput;
            // When both are missing the price is asked for first. A line without a key has no kept
            // inputs, so only the message appears.
            if (missing != nullptr) {
                m_scroll->ensureWidgetVisible(missing, 24, 48);
                missing->setFocus(Qt::OtherFocusReason);
            }
            Q_EMIT applyFinished();
            co_return;
        }
        lines.append(QJsonObject{{QStringLiteral("line_key"), key},
                                 {QStringLiteral("sale_price_iqd"), *price},
                                 {QStringLiteral("shelf_location"), shelf}});
    }

    const QPointer<StockReceiptPage> self(this);
    // Applying from the first press: a second press finds the question open.
    m_applying = true;
    updateControls();
    auto asking = KorviQuestionDialog::ask(
        this, QStringLiteral("اعتماد استلام الوثيقة"),
        QStringLiteral(
            "ستضاف الكميات والتشغيلات الظاهرة إلى المخزون مرة واحدة. لا يمكن تعديل كمية الوثيقة من هذا "
            "التطبيق."),
        QStringLiteral("مراجعة"), QStringLiteral("اعتماد وترحيل"));
    const bool confirmed = co_await std::move(asking);
    if (!self)
        co_return;
    // The page may have changed its document while the question was open. Another receipt, or none
    // at all, compares unequal, and the confirmation is not used for it.
    if (!confirmed || m_receipt != receipt) {
        m_applying = false;
        updateControls();
        Q_EMIT applyFinished();
        co_return;
    }

    setError(std::nullopt);
    updateControls();
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    QJsonObject answer;
    std::exception_ptr failure;
    try {
        if (!api)
            throw std::runtime_error("no pharmacy-management client");
        // Sends the id that was made for this document, with the values collected before the
        // question.
        auto applying =
            api->applyStockReceipt(readInt(receipt.value(QLatin1String("id"))), m_clientOperationId, lines);
        answer = co_await std::move(applying);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The operation id stays: applying again repeats this operation.
        m_applying = false;
        setError(korvi::userMessageOf(failure).value_or(applyFailedText));
        updateControls();
        Q_EMIT applyFinished();
        co_return;
    }

    const QString text =
        successText(korvi::json::recordText(answer.value(QLatin1String("message"))), lines.size());
    // m_applying is still true while this message is open, so the page cannot be closed or moved
    // to another document beneath it. The wait may outlive the page, hence one more check after
    // it.
    auto showing = korvi::ui::openAndWait(new StockReceiptDoneDialog(text, this));
    const int closedWith = co_await std::move(showing);
    Q_UNUSED(closedWith);
    if (!self)
        co_return;
    m_applying = false;
    Q_EMIT applyFinished();
    // Ends the dialog directly and not through reject(): the prices and shelves are still in their
    // inputs and m_receipt still has its old status, so the guard would ask whether to throw them
    // away.
    done(QDialog::Accepted);
}

void StockReceiptPage::startAnotherReceipt()
{
    if (m_applying)
        return;
    // Makes a preview that is still under way outdated, so its answer cannot bring a document back
    // into the emptied page. That preview then returns before it clears m_previewing, which is why
    // the flag is cleared here. The operation id is left alone; the next preview that shows a
    // document replaces it.
    ++m_previewSequence;
    m_previewing = false;
    resetSetupInputs();
    m_receipt.reset();
    setError(std::nullopt);
    m_barcode->clear();
    m_views->setCurrentIndex(0);
    updateControls();
    m_barcode->setFocus(Qt::OtherFocusReason);
}

// --- the success dialog -------------------------------------------------------------

StockReceiptDoneDialog::StockReceiptDoneDialog(const QString &text, QWidget *parent)
    : QDialog(parent)
    , m_text(new KorviLabel(text, this))
    , m_done(new QPushButton(QStringLiteral("تم"), this))
{
    setObjectName(QStringLiteral("stock-receipt-done"));
    setWindowTitle(QStringLiteral("اكتمل الاستلام"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 20);
    column->setSpacing(12);
    auto *mark = new KorviLabel(KorviIcons::glyph(u"task_alt"), this);
    mark->setFont(KorviIcons::font(52));
    QPalette tint = mark->palette();
    tint.setColor(QPalette::WindowText, QColor::fromRgba(doneGreen));
    mark->setPalette(tint);
    mark->setLogicalAlignment(Qt::AlignHCenter);
    column->addWidget(mark);
    KorviLabel *title = textLabel(QStringLiteral("اكتمل الاستلام"), 900, 19, KorviTheme::onSurface, this);
    title->setLogicalAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    m_text->setObjectName(QStringLiteral("text"));
    m_text->setWordWrap(true);
    m_text->setLogicalAlignment(Qt::AlignHCenter);
    KorviTypography::style(600, QColor::fromRgba(KorviTheme::onSurface), 14).applyTo(m_text);
    column->addWidget(m_text);
    column->addSpacing(6);
    m_done->setObjectName(QStringLiteral("stock-receipt-done-button"));
    // Enter confirms the message. Closing it by Escape comes to the same, since apply() does not
    // use the result.
    m_done->setDefault(true);
    column->addWidget(m_done, 0, Qt::AlignHCenter);
    m_done->setMinimumWidth(140);
    // The two limits keep the wrapped text between 460 and 560 pixels, so the longer message with
    // new items grows in height.
    setMinimumWidth(460);
    setMaximumWidth(560);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
}

QString StockReceiptDoneDialog::text() const
{
    return m_text->text();
}
