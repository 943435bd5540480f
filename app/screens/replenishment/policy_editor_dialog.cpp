/*
 * Builds the policy form and keeps a working copy of the values in step with what is typed. Each
 * numeric field is registered under its key together with its allowed range, so one loop can check
 * them all on saving. Edits go into the working copy at once, even when out of range, so the copy
 * is only known to be valid after the dialog has been accepted. Saving checks the texts first and
 * then compares the minimum and maximum order, and any failure keeps the dialog open with its
 * message shown.
 */
#include "policy_editor_dialog.h"

#include "app/screens/ordering/ordering_widgets.h"
#include "app/ui/formats/typed_digits.h"
#include "app/ui/korvi_form_field.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using korvi::design::KorviTheme;
using korvi::ui::textLabel;

namespace {

// The trimmed text as a whole number; none when it is not one.
std::optional<qint64> wholeNumber(const QString &text)
{
    // toLongLong() clears ok for an empty text, for "12a" or "1.5", and for a number too large for
    // 64 bits. A negative number does parse, so it is the range check that turns it down.
    bool ok = false;
    const qint64 value = korvi::ui::latinDigits(text).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

PolicyEditorDialog::PolicyEditorDialog(const QString &productName, const PolicyValues &start,
                                       const QJsonObject &preferredWarehouse, QWidget *parent)
    : QDialog(parent)
    , m_values(start)
{
    setObjectName(QStringLiteral("replenishment-policy-editor"));
    setWindowTitle(productName);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    m_form = content;
    m_scroll = scroll;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(24, 20, 24, 24);
    m_column->setSpacing(10);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    m_column->addWidget(textLabel(productName, 800, 16, KorviTheme::onSurface, content));

    m_column->addWidget(
        textLabel(QStringLiteral("وضع سياسة التزويد"), 700, 11.5, KorviTheme::onSurface, content));
    m_mode = new QComboBox(content);
    m_mode->setObjectName(QStringLiteral("replenishment-mode"));
    korvi::ui::passWheelToPage(m_mode);
    m_mode->addItem(QStringLiteral("اقتراح تلقائي"), QStringLiteral("suggest"));
    m_mode->addItem(QStringLiteral("إدارة يدوية"), QStringLiteral("manual"));
    // The index follows the order of the two addItem() calls above. It is set before the signal is
    // connected, so opening the dialog does not count as an edit.
    m_mode->setCurrentIndex(m_values.mode == u"manual" ? 1 : 0);
    // The mode is taken from the item's data and not its text, so the Arabic labels can change
    // without altering the stored value.
    connect(m_mode, &QComboBox::currentIndexChanged, this,
            [this] { m_values.mode = m_mode->currentData().toString(); });
    m_column->addWidget(m_mode);

    // The braces give the lowest value, the highest value and whether the field may be left empty.
    // Both ends are allowed, so 7 and 180 pass here while 6 and 181 do not.
    addField(lookbackKey, QStringLiteral("فترة تحليل المبيعات"), m_values.lookbackDays, {7, 180, false});
    addField(coverageKey, QStringLiteral("أيام التغطية"), m_values.coverageDays, {1, 90, false});
    addField(safetyKey, QStringLiteral("مخزون الأمان"), m_values.safetyStock, {0, 1000000, false});
    addField(minimumOrderKey, QStringLiteral("أقل كمية للطلب"), m_values.minimumOrder, {1, 1000000, false});
    addField(maximumOrderKey, QStringLiteral("أعلى كمية للطلب (اختياري)"), m_values.maximumOrder,
             {1, 1000000, true});

    // Created at this point so that the message about the two order quantities appears directly
    // below their fields.
    m_error = textLabel(QString(), 700, 11, KorviTheme::error, content);
    m_error->setObjectName(QStringLiteral("replenishment-policy-error"));
    m_error->hide();
    m_column->addWidget(m_error);

    addField(expiryKey, QStringLiteral("أقل صلاحية مقبولة بالأيام"), m_values.minimumExpiryDays,
             {0, 1825, false});

    if (!preferredWarehouse.isEmpty()) {
        const QJsonValue name = preferredWarehouse.value(QStringLiteral("name_ar"));
        // A name that is missing or not a string is shown as "-", so the label still tells that a
        // warehouse is set.
        auto *preferred = textLabel(QStringLiteral("المذخر المفضل: ") +
                                        (name.isString() ? name.toString() : QStringLiteral("-")),
                                    700, 11.5, KorviTheme::onSurfaceVariant, content);
        preferred->setObjectName(QStringLiteral("replenishment-preferred-warehouse"));
        m_column->addWidget(preferred);
    }

    m_excluded = new QCheckBox(QStringLiteral("استثناء المادة من التزويد الذكي"), content);
    m_excluded->setObjectName(QStringLiteral("replenishment-excluded"));
    m_excluded->setChecked(m_values.excluded);
    connect(m_excluded, &QCheckBox::toggled, this, [this](bool on) { m_values.excluded = on; });
    m_column->addWidget(m_excluded);

    // The button stays under the form, in view however low the window.
    m_column->setContentsMargins(24, 20, 24, 8);
    m_save = korvi::ordering::labelledButton(QStringLiteral("حفظ"), QStringLiteral("save"), true, this);
    m_save->setObjectName(QStringLiteral("replenishment-policy-save"));
    connect(m_save, &QPushButton::clicked, this, &PolicyEditorDialog::save);
    // This layout belongs to the dialog and not to the scrolled column, which is why the button
    // does not scroll away.
    auto *foot = new QVBoxLayout();
    foot->setContentsMargins(24, 8, 24, 20);
    foot->addWidget(m_save);
    outer->addLayout(foot);
}

QSize PolicyEditorDialog::sizeHint() const
{
    // The whole form: the scroll area alone asks for a part of it only.
    const QSize whole = QDialog::sizeHint();
    // Replaces the scroll area's share of the height with that of the form. If the dialog asks for
    // 500, of which the scroll area is 400, and the form needs 700, the result is 500 - 400 + 700
    // = 800.
    return {whole.width(), whole.height() - m_scroll->sizeHint().height() + m_form->sizeHint().height()};
}

QString PolicyEditorDialog::notANumberText()
{
    return QStringLiteral("أدخل رقماً صحيحاً.");
}

QString PolicyEditorDialog::rangeText(qint64 min, qint64 max)
{
    // The conjunction is written without a space before the second number, as Arabic joins it to
    // the next word; 7 and 180 end in "بين 7 و180."
    return QStringLiteral("القيمة يجب أن تكون بين ") + QString::number(min) + QStringLiteral(" و") +
           QString::number(max) + QLatin1Char('.');
}

QString PolicyEditorDialog::maximumBelowMinimumText()
{
    return QStringLiteral("الحد الأعلى للطلب يجب ألا يقل عن الحد الأدنى.");
}

QString PolicyEditorDialog::errorText() const
{
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the dialog is not on screen and would lose the message.
    return m_error->isHidden() ? QString() : m_error->text();
}

KorviFormField *PolicyEditorDialog::addField(const char *key, const QString &label,
                                             std::optional<qint64> value, Range range)
{
    auto *field = new KorviFormField(label, {}, m_column->parentWidget());
    field->setObjectName(QLatin1String(key) + QStringLiteral("-field"));
    field->edit()->setObjectName(QLatin1String(key));
    field->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    // The text is set before textChanged is connected. The handler may use m_error, which is still
    // null while the first fields are added.
    field->edit()->setText(value ? QString::number(*value) : QString());
    const QString name = QLatin1String(key);
    m_fields.insert(name, field);
    m_ranges.insert(name, range);
    m_column->addWidget(field);

    // Typing keeps the last whole number; the check on saving judges the text.
    connect(field->edit(), &QLineEdit::textChanged, this, [this, name](const QString &text) {
        const std::optional<qint64> number = wholeNumber(text);
        if (name == QLatin1String(maximumOrderKey)) {
            // An empty maximum means no limit. A text that is not a number also clears the value
            // here, but save() refuses that text, so it cannot be accepted as "no limit".
            m_values.maximumOrder = text.trimmed().isEmpty() ? std::nullopt : number;
            setErrorText({});
            return;
        }
        // Clearing "30" with backspace stores 3 and then ignores the empty text, so the copy still
        // holds 3. save() reads the field again and rejects it as empty.
        if (!number)
            return;
        if (name == QLatin1String(lookbackKey))
            m_values.lookbackDays = *number;
        else if (name == QLatin1String(coverageKey))
            m_values.coverageDays = *number;
        else if (name == QLatin1String(safetyKey))
            m_values.safetyStock = *number;
        else if (name == QLatin1String(expiryKey))
            m_values.minimumExpiryDays = *number;
        else if (name == QLatin1String(minimumOrderKey)) {
            m_values.minimumOrder = *number;
            // The message concerns only the minimum and maximum order, so editing either one
            // withdraws it until the next save.
            setErrorText({});
        }
    });
    return field;
}

void PolicyEditorDialog::setErrorText(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

void PolicyEditorDialog::save()
{
    bool valid = true;
    // The loop does not stop at the first failure, so each wrong field gets its message in the
    // same pass. The order of a QHash is unspecified, and nothing here depends on it.
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) {
        const Range range = m_ranges.value(it.key());
        const QString text = it.value()->text().trimmed();
        QString message;
        if (!(range.optional && text.isEmpty())) {
            const std::optional<qint64> number = wholeNumber(text);
            if (!number)
                message = notANumberText();
            else if (*number < range.min || *number > range.max)
                message = rangeText(range.min, range.max);
        }
        // Set on success too, where the empty message clears an error left by an earlier attempt.
        it.value()->setError(message);
        valid = valid && message.isEmpty();
    }
    if (!valid)
        return;
    // Reached only when each field has passed, so the copy matches the texts. A minimum of 10 with
    // a maximum of 5 is refused, equal values pass, and an unset maximum skips the rule.
    if (m_values.maximumOrder && *m_values.maximumOrder < m_values.minimumOrder) {
        setErrorText(maximumBelowMinimumText());
        return;
    }
    accept();
}
