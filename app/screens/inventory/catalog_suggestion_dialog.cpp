/*
 * Builds the form that proposes a product and turns its texts into a request. The constructor lays
 * out the fields and wires the buttons; sending runs validate(), which writes a message under a
 * failing field, and the dialog is accepted once a request comes back. The coroutine ask() wraps
 * this: it opens the dialog, copies the stored request out at acceptance and returns it to its
 * caller. The error helpers look a line edit up in m_fields, so they work for edits made by
 * field().
 */
#include "catalog_suggestion_dialog.h"

#include "app/models/json_readers.h"
#include "app/screens/inventory/catalog_suggestion_parts.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_digits_validator.h"
#include "app/ui/korvi_form_field.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::services::CatalogSuggestionRequest;
using korvi::ui::textLabel;

namespace {

const QString nameRequired = QStringLiteral("اسم المادة مطلوب.");
const QString wholeNumberRequired = QStringLiteral("أدخل رقماً صحيحاً.");

// Lets the request tell a field left blank from one that was filled: "  500 mg " becomes "500 mg",
// while "   " becomes nullopt.
std::optional<QString> optionalText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// nullopt stands for a text that does not parse, which validate() reports, so a price of 0 stays
// distinct from a failure.
std::optional<qint64> priceOf(const QLineEdit *field)
{
    return korvi::json::parseIntegerText(field->text().trimmed());
}

} // namespace

CatalogSuggestionDialog::CatalogSuggestionDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("catalog-suggestion-dialog"));
    setWindowTitle(QStringLiteral("اقتراح مادة للكتالوج"));
    setModal(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 16);
    column->setSpacing(12);
    column->addWidget(catalog_suggestions::dialogTitle(QStringLiteral("اقتراح مادة للكتالوج"), this));

    auto *content = new QWidget;
    content->setFixedWidth(contentWidth);
    auto *form = new QVBoxLayout(content);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);

    QFrame *info = korvi::ui::cardFrame(content);
    info->setObjectName(QStringLiteral("catalog-suggestion-info"));
    info->setAutoFillBackground(true);
    QPalette tint = info->palette();
    tint.setColor(QPalette::Window, QColor::fromRgba(KorviTheme::primaryContainer));
    info->setPalette(tint);
    auto *infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(12, 10, 12, 10);
    infoRow->setSpacing(10);
    auto *infoIcon = new KorviLabel(KorviIcons::glyph(u"info"), info);
    infoIcon->setFont(KorviIcons::font(22));
    QPalette accent = infoIcon->palette();
    accent.setColor(QPalette::WindowText, QColor::fromRgba(KorviTheme::primary));
    infoIcon->setPalette(accent);
    infoRow->addWidget(infoIcon, 0, Qt::AlignTop);
    infoRow->addWidget(
        textLabel(QStringLiteral("استخدم هذا الخيار عندما لا تجد المادة في الكتالوج. الاقتراح يرسل "
                                 "للمراجعة المركزية ويتطلب اتصالاً بالإنترنت."),
                  600, 12.5, KorviTheme::onPrimaryContainer, info),
        1);
    form->addWidget(info);

    // The edit members are null until field() fills them through its reference parameter, so the
    // price loop and the focus timer below have to come after these calls.
    form->addWidget(field(QStringLiteral("اسم المادة المقترحة"), QStringLiteral("medication"), m_name));
    form->addWidget(field(QStringLiteral("الباركود إن وجد"), QStringLiteral("qr_code_scanner"), m_barcode));
    // Two fields side by side with equal stretch; the top alignment keeps them level when their
    // heights differ.
    auto pair = [&](QWidget *first, QWidget *second) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(first, 1, Qt::AlignTop);
        row->addWidget(second, 1, Qt::AlignTop);
        form->addLayout(row);
    };
    // C++ leaves the order in which the two arguments are evaluated open, so the order of m_fields
    // within a pair is not fixed. The lookups compare pointers and do not depend on it.
    pair(field(QStringLiteral("الاسم العلمي"), QString(), m_scientific),
         field(QStringLiteral("الشكل الدوائي"), QString(), m_dosageForm));
    form->addWidget(field(QStringLiteral("حجم العبوة"), QString(), m_packSize));
    pair(field(QStringLiteral("سعر الشراء IQD"), QString(), m_purchasePrice),
         field(QStringLiteral("سعر البيع IQD"), QString(), m_salePrice));
    for (QLineEdit *price : {m_purchasePrice, m_salePrice}) {
        // Starting at 0 lets a form be sent without touching the prices.
        price->setText(QStringLiteral("0"));
        korvi::ui::takeWholeNumbers(price);
        // Digits read left to right whatever the page's direction.
        price->setLayoutDirection(Qt::LeftToRight);
        // With the field itself set left to right, AlignRight is the physical right edge; in a
        // right-to-left field Qt would mirror it to the left.
        price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    auto *notesBox = new QWidget(content);
    auto *notesColumn = new QVBoxLayout(notesBox);
    notesColumn->setContentsMargins(0, 0, 0, 0);
    notesColumn->setSpacing(6);
    notesColumn->addWidget(
        textLabel(QStringLiteral("ملاحظات"), 700, 13, KorviTheme::onSurfaceVariant, notesBox));
    m_notes = new QPlainTextEdit(notesBox);
    m_notes->setObjectName(QStringLiteral("catalog-suggestion-notes"));
    m_notes->setAccessibleName(QStringLiteral("ملاحظات"));
    // Tab leaves the notes for the next control instead of typing a tab character.
    m_notes->setTabChangesFocus(true);
    const QFontMetrics metrics(m_notes->font());
    // Room for three lines of text plus 24 pixels: a line spacing of 17 gives 75.
    m_notes->setFixedHeight(metrics.lineSpacing() * 3 + 24);
    notesColumn->addWidget(m_notes);
    form->addWidget(notesBox);
    form->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area owns the content from here on; until this call it has no parent.
    scroll->setWidget(content);
    // The whole form when the window has room; it scrolls otherwise.
    scroll->setMinimumWidth(contentWidth + scroll->verticalScrollBar()->sizeHint().width());
    // A form 480 high asks for 480, one 700 high for 520. This large minimum is there for the size
    // hint read further down.
    scroll->setMinimumHeight(std::min(content->sizeHint().height(), 520));
    column->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    m_cancel->setObjectName(QStringLiteral("catalog-suggestion-cancel"));
    KorviTheme::setRole(m_cancel, KorviTheme::Role::TextButton);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a line edit
    // would then press one.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_send = new QPushButton(KorviIcons::icon(u"send", QColor::fromRgba(KorviTheme::onPrimary), 18),
                             QStringLiteral("إرسال الاقتراح"), this);
    m_send->setObjectName(QStringLiteral("catalog-suggestion-send"));
    KorviTheme::setRole(m_send, KorviTheme::Role::FilledButton);
    m_send->setAutoDefault(false);
    connect(m_send, &QPushButton::clicked, this, &CatalogSuggestionDialog::send);
    buttons->addWidget(m_send);
    column->addLayout(buttons);
    // As tall as the whole form where the window has room; in a smaller
    // window shorter, the buttons in view and the form scrolling.
    const QSize wanted = sizeHint();
    // Lowered after the size hint was taken: with the larger minimum still in place the dialog
    // could not shrink in a low window and let the form scroll.
    scroll->setMinimumHeight(120);
    resize(korvi::ui::roomInWindow(parentWidget(), wanted));

    // The name takes the focus once the form shows.
    QTimer::singleShot(0, m_name, [name = QPointer<QLineEdit>(m_name)] {
        // The zero timer fires from the event loop, after the constructor has returned, and the
        // pointer is null if the edit was deleted before that.
        if (name)
            name->setFocus(Qt::OtherFocusReason);
    });
}

// Hands the new line edit back through `edit` and registers the field for the error helpers. The
// field is made without a parent, so the caller has to put it into a layout of the form, which
// gives it an owner.
KorviFormField *CatalogSuggestionDialog::field(const QString &label, const QString &icon, QLineEdit *&edit)
{
    auto *field = new KorviFormField(label, icon);
    edit = field->edit();
    m_fields.append(field);
    return field;
}

// An empty text is what validate() passes for a field in order. An edit that field() did not make
// matches nothing, and the call has no effect.
void CatalogSuggestionDialog::setError(QLineEdit *edit, const QString &text)
{
    for (KorviFormField *field : std::as_const(m_fields)) {
        if (field->edit() == edit)
            field->setError(text);
    }
}

QString CatalogSuggestionDialog::fieldError(const QLineEdit *edit) const
{
    for (const KorviFormField *field : m_fields) {
        if (field->edit() == edit)
            return field->error();
    }
    // An edit outside m_fields reads the same as one without an error.
    return {};
}

std::optional<CatalogSuggestionRequest> CatalogSuggestionDialog::validate()
{
    const QString name = m_name->text().trimmed();
    const std::optional<qint64> purchase = priceOf(m_purchasePrice);
    const std::optional<qint64> sale = priceOf(m_salePrice);
    // The three messages are set before any return, so several faults show at once and a corrected
    // field gets an empty text in place of its old message.
    setError(m_name, name.isEmpty() ? nameRequired : QString());
    setError(m_purchasePrice, purchase ? QString() : wholeNumberRequired);
    setError(m_salePrice, sale ? QString() : wholeNumberRequired);
    // Both prices must hold a value past this point, because the request dereferences them.
    if (name.isEmpty() || !purchase || !sale)
        return std::nullopt;

    CatalogSuggestionRequest request;
    request.suggestedName = name;
    request.suggestedBarcode = optionalText(m_barcode->text());
    request.scientificName = optionalText(m_scientific->text());
    request.dosageForm = optionalText(m_dosageForm->text());
    request.packSize = optionalText(m_packSize->text());
    request.purchasePriceIqd = *purchase;
    request.salePriceIqd = *sale;
    // Trimming strips the ends of the notes and keeps the line breaks between their lines.
    request.notes = optionalText(m_notes->toPlainText());
    return request;
}

// m_request is set before accept(), because accept() emits the signal in which ask() reads it. A
// failed check empties m_request and leaves the dialog open.
void CatalogSuggestionDialog::send()
{
    m_request = validate();
    if (m_request)
        accept();
}

QCoro::Task<std::optional<CatalogSuggestionRequest>> CatalogSuggestionDialog::ask(QWidget *parent)
{
    auto *dialog = new CatalogSuggestionDialog(parent);
    // Read while the dialog still exists: it is deleted as it closes.
    auto answer = std::make_shared<std::optional<CatalogSuggestionRequest>>();
    // The lambda and the coroutine share the holder, so it outlives whichever of them ends first.
    // With the dialog as context object the connection goes away together with it.
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, answer] { *answer = dialog->request(); });
    auto waiting = korvi::ui::openAndWait(dialog);
    const int result = co_await std::move(waiting);
    // The dialog may already be gone here, so what follows uses the result code and the shared
    // holder and does not touch the dialog.
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *answer;
}
