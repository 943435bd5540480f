/*
 * Builds the labelled inputs and the common frame of the inventory's form dialogs, and runs a
 * dialog's write while the dialog stays open. The work on numbers is split: two filters run on
 * edits and keep what may still become a number, while a strict parser tells at submit time
 * whether it is one. A dialog builds the frame first and adds its fields to the frame's body. If
 * it sends from within, it hands the frame's buttons and notice to the send helper, whose answer
 * accepts the dialog or unlocks it.
 */
#include "inventory_form_field.h"

#include "app/ui/formats/typed_digits.h"
#include "app/ui/korvi_page_parts.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>

using korvi::design::KorviBusyButton;
using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;

// The pattern may match nothing, so captured(0) is at worst an empty text. A lone "-" is kept, or
// nobody could start typing a negative number. latinDigits runs first because the pattern knows
// only 0 to 9.
QString inventoryLeadingSignedInteger(const QString &text)
{
    static const QRegularExpression leading(QStringLiteral("^-?[0-9]*"));
    return leading.match(korvi::ui::latinDigits(text)).captured(0);
}

// Unlike the signed filter, this one goes on after a foreign character: "12ab3" gives "123" here
// and "12" there. A minus is dropped too, so "-5" becomes "5".
QString inventoryDigitsOnly(const QString &text)
{
    QString digits;
    for (const QChar letter : korvi::ui::latinDigits(text)) {
        if (letter >= u'0' && letter <= u'9')
            digits.append(letter);
    }
    return digits;
}

std::optional<qint64> inventoryWholeNumber(const QString &text)
{
    // The plus asks for at least one digit, which refuses the lone "-" that the signed filter lets
    // stand during typing.
    static const QRegularExpression whole(QStringLiteral("^-?[0-9]+$"));
    const QString trimmed = korvi::ui::latinDigits(text).trimmed();
    if (!whole.match(trimmed).hasMatch())
        return std::nullopt;
    // toLongLong refuses what leaves the 64-bit range.
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    // 9223372036854775807 still passes; one more clears ok, and the 0 that toLongLong then returns
    // is not mistaken for a typed zero.
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Creates either m_line or m_box, never both, and the other methods pick the input by testing
// m_line for null. `lines` counts only for the notes kind.
InventoryFormField::InventoryFormField(const QString &label, const QString &text, Kind kind, QWidget *parent,
                                       int lines)
    : QWidget(parent)
    , m_label(label)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(textLabel(label, 700, 12, KorviTheme::onSurfaceVariant, this));
    if (kind == Kind::Notes) {
        m_box = new QPlainTextEdit(this);
        // Tab moves on to the next input instead of writing a tab character into the notes.
        m_box->setTabChangesFocus(true);
        m_box->setPlainText(text);
        const int lineHeight = QFontMetrics(m_box->font()).lineSpacing();
        // With a line spacing of 16, three lines give 16 * 3 + 22 = 70 pixels. The height is
        // fixed, so longer notes scroll inside the box.
        m_box->setFixedHeight(lineHeight * lines + 22);
        m_box->setAccessibleName(label);
        column->addWidget(m_box);
    } else {
        m_line = new QLineEdit(text, this);
        m_line->setAccessibleName(label);
        if (kind != Kind::Text) {
            // Numbers stay left to right inside the Arabic form.
            m_line->setLayoutDirection(Qt::LeftToRight);
            m_line->setInputMethodHints(kind == Kind::Digits ? Qt::ImhDigitsOnly
                                                             : Qt::ImhFormattedNumbersOnly);
            const auto filter = kind == Kind::Digits ? inventoryDigitsOnly : inventoryLeadingSignedInteger;
            connect(m_line, &QLineEdit::textChanged, this, [this, filter](const QString &typed) {
                const QString kept = filter(typed);
                // setText emits textChanged again and enters this handler a second time. Filtered
                // text passes the filter unchanged, so the nested call stops at this test.
                if (kept != typed) {
                    // Read before setText, which moves the cursor to the end. For "12a" with the
                    // cursor at 3, the kept "12" limits it to 2.
                    const int cursor = qMin(m_line->cursorPosition(), int(kept.size()));
                    m_line->setText(kept);
                    m_line->setCursorPosition(cursor);
                }
            });
            // The constructor's text went in before the handler was connected, so it has to be
            // filtered here once.
            m_line->setText(filter(text));
        }
        column->addWidget(m_line);
    }
    m_error = textLabel(QString(), 600, 11, KorviTheme::error, this);
    m_error->hide();
    column->addWidget(m_error);
}

QString InventoryFormField::text() const
{
    return m_line != nullptr ? m_line->text() : m_box->toPlainText();
}

// On a number kind the text passes the same filter as typing, through textChanged.
void InventoryFormField::setText(const QString &text)
{
    if (m_line != nullptr)
        m_line->setText(text);
    else
        m_box->setPlainText(text);
}

void InventoryFormField::setError(const QString &message)
{
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
    KorviTheme::setError(input(), !message.isEmpty());
}

QString InventoryFormField::error() const
{
    // isHidden tells whether the label itself was hidden. isVisible would also be false while the
    // dialog is not on screen yet, and a message already set would be lost.
    return m_error->isHidden() ? QString() : m_error->text();
}

QWidget *InventoryFormField::input() const
{
    // The cast gives both branches a common type; the two input classes do not convert to each
    // other.
    return m_line != nullptr ? static_cast<QWidget *>(m_line) : m_box;
}

InventoryDialogFrame buildInventoryDialogFrame(QDialog *dialog, const QString &title, const QString &icon,
                                               const QString &submitLabel, const QString &submitIcon,
                                               int width)
{
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(width);
    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(20, 18, 20, 16);
    outer->setSpacing(12);

    auto *head = new QHBoxLayout();
    head->setSpacing(10);
    auto *glyph = new QLabel(dialog);
    glyph->setPixmap(KorviIcons::pixmap(icon, 28, QColor::fromRgba(KorviTheme::primary)));
    head->addWidget(glyph, 0);
    head->addWidget(textLabel(title, 800, 17, KorviTheme::onSurface, dialog), 1);
    outer->addLayout(head);

    auto *scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(2, 2, 2, 2);
    body->setSpacing(12);
    scroll->setWidget(content);
    // Must follow setWidget, which switches the content's background filling on.
    content->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    auto *notice = textLabel(QString(), 700, 12.5, KorviTheme::error, dialog);
    notice->setObjectName(QStringLiteral("inventory-dialog-uncertain"));
    notice->setWordWrap(true);
    notice->hide();
    outer->addWidget(notice);

    auto *actions = new QHBoxLayout();
    actions->setSpacing(10);
    actions->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("إلغاء"), dialog);
    cancel->setObjectName(QStringLiteral("inventory-dialog-cancel"));
    KorviTheme::setRole(cancel, KorviTheme::Role::TextButton);
    // The slot is virtual, so a dialog that overrides reject, as the item editor does, has its own
    // version run on cancel.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto *submit = new KorviBusyButton(submitLabel, submitIcon, submitLabel,
                                       QColor::fromRgba(KorviTheme::onPrimary), dialog);
    submit->setObjectName(QStringLiteral("inventory-dialog-submit"));
    KorviTheme::setRole(submit, KorviTheme::Role::FilledButton);
    // Enter in a line edit presses this button.
    submit->setDefault(true);
    QObject::connect(dialog, &QDialog::accepted, submit, [submit] { submit->setBusy(true); });
    actions->addWidget(cancel);
    actions->addWidget(submit);
    outer->addLayout(actions);
    return {body, cancel, submit, notice};
}

QString inventoryUncertainOutcomeText()
{
    return QStringLiteral("لم يصل تأكيد الخادم، وقد تكون العملية نُفذت. إعادة المحاولة من هنا دون تغيير "
                          "البيانات ترسل العملية نفسها ولن تُنفذ مرتين.");
}

// The callback keeps bare pointers and only `dialog` is watched for destruction, so the buttons,
// the notice and the flag behind `sending` must live as long as the dialog.
void inventorySendWhileOpen(QDialog *dialog, KorviBusyButton *submit, QPushButton *cancel, QLabel *notice,
                            bool *sending, QCoro::Task<std::optional<InventorySendRefusal>> task)
{
    *sending = true;
    submit->setBusy(true);
    cancel->setEnabled(false);
    QCoro::connect(
        std::move(task), dialog,
        [dialog, submit, cancel, notice, sending](const std::optional<InventorySendRefusal> &refusal) {
            *sending = false;
            if (!refusal) {
                // The submit button is left busy here, so it takes no further press while the
                // dialog closes.
                dialog->accept();
                return;
            }
            submit->setBusy(false);
            cancel->setEnabled(true);
            // The refusal's own message is not shown in this case; the fixed sentence takes its
            // place and stays up during a retry.
            if (refusal->uncertain) {
                notice->setText(inventoryUncertainOutcomeText());
                notice->show();
                return;
            }
            notice->hide();
            KorviSnackBar::showError(dialog, refusal->message, 4000);
        });
}
