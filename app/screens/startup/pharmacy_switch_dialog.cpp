#include "pharmacy_switch_dialog.h"

#include "app/ui/korvi_dialog_wait.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;

PharmacySwitchDialog::PharmacySwitchDialog(const AuthSession &session, qint64 unsyncedOperations,
                                           QWidget *parent)
    : QDialog(parent)
    , m_dismissible(unsyncedOperations <= 0)
{
    setObjectName(QStringLiteral("korvi-pharmacy-switch"));
    setWindowTitle(QStringLiteral("تبديل الصيدلية"));
    setModal(true);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->addWidget(new KorviLabel(QStringLiteral("اختر الصيدلية التي تريد العمل عليها")));
    if (unsyncedOperations > 0) {
        column->addWidget(
            new KorviLabel(QStringLiteral("توجد ") + QString::number(unsyncedOperations) +
                           QStringLiteral(" عمليات غير مزامنة ستبقى محفوظة للصيدلية الحالية.")));
    }
    const std::optional<qint64> current = session.approvedPharmacyId();
    for (const ApprovedPharmacyMembership &pharmacy : session.approvedPharmacies()) {
        auto *button = new QPushButton(pharmacy.name);
        button->setObjectName(QStringLiteral("pharmacy-choice-") + QString::number(pharmacy.id));
        KorviTheme::setRole(button, KorviTheme::Role::OutlinedButton);
        button->setEnabled(current != pharmacy.id);
        const qint64 id = pharmacy.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            m_chosen = id;
            accept();
        });
        column->addWidget(button);
    }
    auto *cancel = new QPushButton(QStringLiteral("إلغاء"));
    cancel->setObjectName(QStringLiteral("korvi-pharmacy-switch-cancel"));
    KorviTheme::setRole(cancel, KorviTheme::Role::OutlinedButton);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(cancel);
}

void PharmacySwitchDialog::keyPressEvent(QKeyEvent *event)
{
    // With unsynchronised changes the choice is made deliberately, never by
    // a stray Escape.
    if (!m_dismissible && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QCoro::Task<std::optional<qint64>> PharmacySwitchDialog::choose(QWidget *parent, AuthSession session,
                                                                qint64 unsyncedOperations)
{
    auto *dialog = new PharmacySwitchDialog(session, unsyncedOperations, parent);
    auto chosen = std::make_shared<std::optional<qint64>>();
    connect(dialog, &QDialog::finished, dialog, [dialog, chosen] { *chosen = dialog->chosenId(); });
    auto waiting = korvi::ui::openAndWait(dialog);
    co_await std::move(waiting);
    co_return *chosen;
}
