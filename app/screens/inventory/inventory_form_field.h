#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
namespace korvi::design {
class KorviBusyButton;
class KorviLabel;
} // namespace korvi::design

// What a signed number field keeps of a text: its leading optional "-"
// and the digits after it ("-12ab3" keeps "-12", "a5" keeps "").
QString inventoryLeadingSignedInteger(const QString &text);
// The digits of a text, in order; everything else is dropped.
QString inventoryDigitsOnly(const QString &text);
// The trimmed text as a whole 64-bit number; none for a blank text, a lone
// "-", any other character, or a number beyond the 64-bit range (which
// must never wrap into another number).
std::optional<qint64> inventoryWholeNumber(const QString &text);

// One field of the inventory's form dialogs: its label above, the input,
// and the message of its check under it (hidden while it has none). The
// number kinds filter every edit, so letters typed into them never appear.
class InventoryFormField final : public QWidget
{
    Q_OBJECT

public:
    enum class Kind {
        Text,
        // An optional leading "-" and digits.
        SignedNumber,
        // Digits alone.
        Digits,
        // Several lines of text.
        Notes,
    };

    InventoryFormField(const QString &label, const QString &text, Kind kind, QWidget *parent = nullptr,
                       int lines = 3);

    QString label() const { return m_label; }
    QString text() const;
    void setText(const QString &text);
    // An empty text hides the message.
    void setError(const QString &message);
    QString error() const;
    // Null for the notes kind, which has a text box instead.
    QLineEdit *lineEdit() const { return m_line; }
    QPlainTextEdit *textBox() const { return m_box; }
    // The input itself, for the focus and for tests.
    QWidget *input() const;

private:
    QString m_label;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_box = nullptr;
    korvi::design::KorviLabel *m_error = nullptr;
};

// The frame every inventory form dialog shares: the title beside its icon,
// a body that scrolls when the window is short, and the actions row
// ("إلغاء", which rejects, then the submit button, which the dialog
// connects). The submit button turns busy once the dialog is answered, so a
// second press never answers it twice.
struct InventoryDialogFrame
{
    QVBoxLayout *body = nullptr;
    QPushButton *cancel = nullptr;
    korvi::design::KorviBusyButton *submit = nullptr;
    // Above the actions, hidden until a write's answer did not arrive.
    QLabel *notice = nullptr;
};
InventoryDialogFrame buildInventoryDialogFrame(QDialog *dialog, const QString &title, const QString &icon,
                                               const QString &submitLabel, const QString &submitIcon,
                                               int width);

// Why a form's write was not done. `uncertain`: it was sent and its answer
// never came, so it may have been done; the form shows that in its lasting
// notice (not a snack bar of seconds), where a repeat of the same request
// goes out under the same id.
struct InventorySendRefusal
{
    QString message;
    bool uncertain = false;
};

// The sentence of the lasting notice.
QString inventoryUncertainOutcomeText();

// Sends what a form dialog's checks let through while the dialog stays
// open: the submit button is busy and the cancel button disabled until the
// answer, and `*sending` is true meanwhile (the dialog ignores Escape while
// it is). The task ends with none when the write was done, which accepts the
// dialog, or with the sentence of its refusal, which the dialog shows in its
// snack bar with every typed value left in place. When the dialog goes
// first, the answer is dropped. An uncertain outcome shows in `notice`
// until a later answer is known.
void inventorySendWhileOpen(QDialog *dialog, korvi::design::KorviBusyButton *submit, QPushButton *cancel,
                            QLabel *notice, bool *sending,
                            QCoro::Task<std::optional<InventorySendRefusal>> task);
