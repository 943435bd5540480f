/*
 * Stacks a label, a line edit and an error label, and sends every change of the error through
 * setError, which keeps the message, its visibility and the field's error look in step. Typing by
 * the user clears the error; text set by the program leaves it, as textEdited is not sent then.
 */
#include "korvi_form_field.h"

#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QLineEdit>
#include <QVBoxLayout>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;

KorviFormField::KorviFormField(const QString &label, const QString &icon, QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_error(korvi::ui::textLabel(QString(), 600, 12, KorviTheme::error, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(korvi::ui::textLabel(label, 700, 13, KorviTheme::onSurfaceVariant, this));
    // The label above is a separate widget, so assistive tools get the field's name from here.
    m_edit->setAccessibleName(label);
    m_edit->setMinimumHeight(46);
    if (!icon.isEmpty())
        m_edit->addAction(KorviIcons::icon(icon, QColor::fromRgba(KorviTheme::suffixIcon), 20),
                          QLineEdit::LeadingPosition);
    column->addWidget(m_edit);
    m_error->hide();
    column->addWidget(m_error);
    connect(m_edit, &QLineEdit::textEdited, this, [this] { setError(QString()); });
}

QString KorviFormField::text() const
{
    return m_edit->text();
}

void KorviFormField::setError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
    KorviTheme::setError(m_edit, !text.isEmpty());
}

QString KorviFormField::error() const
{
    // Asks isHidden and not isVisible: while the form itself is not on screen isVisible is false,
    // and a message already set would read as none.
    return m_error->isHidden() ? QString() : m_error->text();
}
