/*
 * Builds a modal yes-or-no question and reports the answer as the dialog's result code: the
 * continue button runs accept, the cancel button runs reject. The constructor does all the work,
 * stacking title, body and button row in one column. It performs no logout itself, so the caller
 * has to read the result and act on it. Both texts come from static methods, which makes the
 * wording readable without creating a dialog.
 */
#include "other_devices_logout_dialog.h"

#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QPushButton>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

OtherDevicesLogoutDialog::OtherDevicesLogoutDialog(QWidget *parent)
    : QDialog(parent)
    , m_cancel(new QPushButton(QStringLiteral("إلغاء"), this))
    , m_continue(new QPushButton(QStringLiteral("متابعة"), this))
{
    setObjectName(QStringLiteral("korvi-other-devices-dialog"));
    setWindowTitle(titleText());
    setModal(true);
    setMinimumWidth(420);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(14);
    auto *title = new KorviLabel(titleText(), this);
    KorviTypography::style(800, QColor::fromRgba(KorviTheme::onSurface), 18).applyTo(title);
    column->addWidget(title);
    auto *body = new KorviLabel(bodyText(), this);
    body->setWordWrap(true);
    KorviTypography::style(500, QColor::fromRgba(KorviTheme::onSurfaceVariant), 14).applyTo(body);
    column->addWidget(body);

    // Created without a parent: the column takes ownership when the row is added to it below.
    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    // The stretch comes first and soaks up the spare width, which pushes both buttons to the end
    // of the row.
    actions->addStretch(1);
    m_cancel->setObjectName(QStringLiteral("korvi-other-devices-cancel"));
    KorviTheme::setRole(m_cancel, KorviTheme::Role::TextButton);
    m_continue->setObjectName(QStringLiteral("korvi-other-devices-continue"));
    actions->addWidget(m_cancel);
    actions->addWidget(m_continue);
    column->addLayout(actions);

    // Enter answers nothing by itself: ending other sessions is chosen, never defaulted.
    m_cancel->setAutoDefault(false);
    m_continue->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_continue, &QPushButton::clicked, this, &QDialog::accept);
}

QString OtherDevicesLogoutDialog::titleText()
{
    return QStringLiteral("إنهاء جلسات الأجهزة الأخرى");
}

QString OtherDevicesLogoutDialog::bodyText()
{
    return QStringLiteral("سيتم تسجيل خروج كل الأجهزة الأخرى، مع إبقاء هذا الجهاز متصلاً.");
}
