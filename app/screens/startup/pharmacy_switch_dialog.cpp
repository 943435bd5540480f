/*
 * Lets the user pick one of the session's approved pharmacies and hands the chosen id back to a
 * coroutine. choose() creates the dialog, waits for it to finish and returns the id, or nothing
 * after a cancel. Each tile stores its id and accepts the dialog, while the cancel button rejects
 * it and leaves the choice empty. The count of unsynchronised operations adds a notice and turns
 * off Escape.
 */
#include "pharmacy_switch_dialog.h"

#include "app/screens/auth/pharmacy_choice_tile.h"
#include "app/screens/auth/selection_notice.h"
#include "app/ui/korvi_dialog_wait.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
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
    setWindowTitle(QStringLiteral("تبديل الصيدلية النشطة"));
    setModal(true);

    // The content scrolls, so a long list of pharmacies never pushes the
    // dialog past a small window.
    auto *content = new QWidget;
    content->setMaximumWidth(contentMaxWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(4, 6, 4, 6);
    column->setSpacing(10);
    auto *intro = new KorviLabel(
        QStringLiteral("اختر الصيدلية بوضوح. ستُغلق شاشات الصيدلية الحالية وتُفتح بيانات النطاق الجديد فقط."));
    intro->setWordWrap(true);
    column->addWidget(intro);
    if (unsyncedOperations > 0) {
        column->addWidget(new SelectionNotice(
            QStringLiteral("pending_actions"),
            QStringLiteral("توجد ") + QString::number(unsyncedOperations) +
                QStringLiteral(" عملية غير محسومة في الصيدلية الحالية. ستبقى محفوظة في طابورها ولن تنتقل إلى "
                               "الصيدلية الجديدة."),
            false));
    }
    // Empty when the session has no active pharmacy; the comparison below is then false for every
    // tile and none is marked as current.
    const std::optional<qint64> current = session.approvedPharmacyId();
    for (const ApprovedPharmacyMembership &pharmacy : session.approvedPharmacies()) {
        // Every tile stays enabled: choosing the current pharmacy again
        // closes the dialog, and the caller then changes nothing.
        auto *tile = new PharmacyChoiceTile(pharmacy);
        tile->setCurrent(current == pharmacy.id);
        // Copied for the handler, because pharmacy refers into the caller's session, which need
        // not outlive the constructor.
        const qint64 id = pharmacy.id;
        connect(tile, &QAbstractButton::clicked, this, [this, id] {
            // Stored before accept(), since closing emits finished and the handler in choose()
            // reads the id at that moment.
            m_chosen = id;
            accept();
        });
        column->addWidget(tile);
    }
    column->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("korvi-pharmacy-switch-scroll"));
    scroll->setWidget(content);
    // Lets the content follow the width of the scroll area, so the texts wrap; the horizontal bar
    // is switched off below.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *cancel = new QPushButton(QStringLiteral("إلغاء"));
    cancel->setObjectName(QStringLiteral("korvi-pharmacy-switch-cancel"));
    KorviTheme::setRole(cancel, KorviTheme::Role::OutlinedButton);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addWidget(scroll, 1);
    layout->addWidget(cancel, 0, Qt::AlignLeading);
    // Leaves room around the content for both side margins and 24 more pixels: with a left margin
    // of 11 the limit is 560 + 22 + 24 = 606.
    setMaximumWidth(contentMaxWidth + 2 * layout->contentsMargins().left() + 24);
    resize(contentMaxWidth, 420);
}

// Swallows Escape alone; other keys still reach QDialog, and the cancel button calls reject()
// directly.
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

// The session is taken by value, so the coroutine holds its own copy rather than a reference to
// the caller's.
QCoro::Task<std::optional<qint64>> PharmacySwitchDialog::choose(QWidget *parent, AuthSession session,
                                                                qint64 unsyncedOperations)
{
    auto *dialog = new PharmacySwitchDialog(session, unsyncedOperations, parent);
    // The result lives outside the dialog and is filled in when finished is emitted, so nothing
    // has to be read from the dialog after the wait, when it may be gone.
    auto chosen = std::make_shared<std::optional<qint64>>();
    connect(dialog, &QDialog::finished, dialog, [dialog, chosen] { *chosen = dialog->chosenId(); });
    auto waiting = korvi::ui::openAndWait(dialog);
    co_await std::move(waiting);
    co_return *chosen;
}
