/*
 * Builds a labelled password input with an optional eye button and a line below for help or an
 * error. The button only emits visibilityToggled; the text is shown or hidden when the owner calls
 * setTextHidden. A null m_visibility or m_help means that part was not requested, so the setters
 * test for it.
 */
#include "account_password_field.h"

#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QAction>
#include <QLineEdit>
#include <QVBoxLayout>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

// fromRgba keeps the alpha channel, which the plain QColor(QRgb) constructor ignores.
QColor color(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

// Shared by the help and error lines. Wrapping lets long messages grow downwards; the parent owns
// the label.
KorviLabel *smallLine(QRgb tint, int weight, QWidget *parent)
{
    auto *label = new KorviLabel({}, parent);
    label->setWordWrap(true);
    KorviTypography::style(weight, color(tint), 12).applyTo(label);
    return label;
}

} // namespace

AccountPasswordField::AccountPasswordField(const QString &label, const QString &objectName,
                                           const QString &help, bool withVisibilityButton, QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_error(smallLine(KorviTheme::error, 600, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *title = new KorviLabel(label, this);
    KorviTypography::style(700, color(KorviTheme::onSurfaceVariant), 13).applyTo(title);
    column->addWidget(title);

    m_edit->setObjectName(objectName);
    m_edit->setAccessibleName(label);
    m_edit->setMinimumHeight(54);
    m_edit->setEchoMode(QLineEdit::Password);
    // Asks input methods not to suggest words from the password or store it.
    m_edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    KorviTypography::style(600, color(KorviTheme::onSurface), 15).applyTo(m_edit);
    if (withVisibilityButton) {
        // The icon is empty for now; setTextHidden at the end of the constructor sets it with the
        // tooltip.
        m_visibility = m_edit->addAction(QIcon(), QLineEdit::TrailingPosition);
        m_visibility->setObjectName(objectName + QStringLiteral("-visibility"));
        connect(m_visibility, &QAction::triggered, this, &AccountPasswordField::visibilityToggled);
    }
    column->addWidget(m_edit);

    if (!help.isEmpty()) {
        m_help = smallLine(KorviTheme::onSurfaceVariant, 500, this);
        m_help->setText(help);
        column->addWidget(m_help);
    }
    m_error->setObjectName(objectName + QStringLiteral("-error"));
    // A hidden label takes no room in the column until setError shows it.
    m_error->hide();
    column->addWidget(m_error);
    // Must come after the action is created, so that the echo mode, flag, icon and tooltip start
    // out in agreement.
    setTextHidden(true);
}

// Icon and tooltip describe what a press asks for, not the present state: hidden text gets the
// "show" pair. A field without the button changes only its echo mode.
void AccountPasswordField::setTextHidden(bool hidden)
{
    m_textHidden = hidden;
    m_edit->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    if (m_visibility == nullptr)
        return;
    m_visibility->setIcon(
        KorviIcons::icon(hidden ? u"visibility" : u"visibility_off", color(KorviTheme::suffixIcon), 20));
    m_visibility->setToolTip(hidden ? QStringLiteral("إظهار كلمة المرور")
                                    : QStringLiteral("إخفاء كلمة المرور"));
}

// Help and error take turns: text hides the help and marks the input, an empty string undoes both.
void AccountPasswordField::setError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
    if (m_help != nullptr)
        m_help->setVisible(text.isEmpty());
    KorviTheme::setError(m_edit, !text.isEmpty());
}

// The label is the only store of the message, so this is empty when there is no error.
QString AccountPasswordField::error() const
{
    return m_error->text();
}

// Leaves the error line and the visibility as they are; the owner resets those separately.
void AccountPasswordField::clearText()
{
    // setText starts a fresh edit history; clear() would leave the old
    // password one undo away.
    m_edit->setText(QString());
    m_edit->setModified(false);
}
