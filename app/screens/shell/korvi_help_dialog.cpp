/*
 * Builds a modal dialog that lists the shell's shortcuts, one row for each entry of
 * KorviShellShortcut::all(). The constructor does nearly all the work: it lays out the title, the
 * scrolling rows and the close button, and only then sizes the dialog, because the size is
 * computed from the finished layout. A row keeps no strings of its own; its accessors read the
 * text back from the badge and the label it shows.
 */
#include "korvi_help_dialog.h"

#include "app/screens/shell/korvi_key_badge.h"
#include "app/screens/shell/korvi_shell_shortcuts.h"
#include "app/ui/korvi_icon_tile.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

// The badge and the label are created without a parent. Adding them to layouts installed on
// keyColumn and on this row reparents them, so they are deleted with the row.
KorviShortcutRow::KorviShortcutRow(const QString &keyLabel, const QString &description, QWidget *parent)
    : QWidget(parent)
    , m_badge(new KorviKeyBadge(keyLabel))
    , m_description(new KorviLabel(description))
{
    KorviTypography::style(600, QColor::fromRgba(KorviTheme::onSurface), 13).applyTo(m_description);
    auto *keyColumn = new QWidget;
    keyColumn->setFixedWidth(keyColumnWidth);
    auto *keyLayout = new QHBoxLayout(keyColumn);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    // The badge keeps its own width and the stretch after it takes the rest of the fixed column,
    // so the descriptions start at the same edge whatever the key label's length. Leading
    // alignment follows the layout direction: the right side in a right-to-left layout.
    keyLayout->addWidget(m_badge, 0, Qt::AlignLeading | Qt::AlignVCenter);
    keyLayout->addStretch(1);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 5, 0, 5);
    row->setSpacing(10);
    row->addWidget(keyColumn);
    row->addWidget(m_description, 1);
}

QString KorviShortcutRow::keyLabel() const
{
    return m_badge->label();
}

QString KorviShortcutRow::description() const
{
    return m_description->text();
}

KorviHelpDialog::KorviHelpDialog(QWidget *parent)
    : QDialog(parent)
    , m_close(new QPushButton(closeText()))
{
    setObjectName(QStringLiteral("korvi-desktop-help"));
    setWindowTitle(titleText());
    setModal(true);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(new KorviIconTile(QStringLiteral("keyboard"), 40, 12,
                                          QColor::fromRgba(KorviTheme::primaryContainer), 24,
                                          QColor::fromRgba(KorviTheme::primary)));
    auto *title = new KorviLabel(titleText());
    title->setObjectName(QStringLiteral("korvi-desktop-help-title"));
    KorviTypography::style(800, QColor::fromRgba(KorviTheme::navy), 18).applyTo(title);
    titleRow->addWidget(title, 1);

    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const KorviShellShortcut &binding : KorviShellShortcut::all()) {
        auto *row = new KorviShortcutRow(binding.keyLabel, binding.description);
        // m_rows only refers to the rows; the list widget owns them through its layout.
        m_rows.append(row);
        rows->addWidget(row);
    }
    // The stretch takes up spare height, so a tall dialog leaves a gap below the last row instead
    // of spreading the rows apart.
    rows->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("korvi-desktop-help-rows"));
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // On the dialog's white, not the window colour the scroll area fills with.
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);

    m_close->setObjectName(QStringLiteral("korvi-desktop-help-close"));
    KorviTheme::setRole(m_close, KorviTheme::Role::FilledButton);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(m_close);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(14);
    column->addLayout(titleRow);
    column->addWidget(scroll, 1);
    column->addLayout(actions);
    // As tall as all the rows where the window has the room (a shorter
    // window scrolls them), at least the former 620.
    ensurePolished();
    // A scroll area's size hint is capped and may be shorter than its content, so it is swapped
    // for the list's full height. With a dialog hint of 500, a scroll hint of 300 and a list of
    // 700, whole is 900.
    const int whole = sizeHint().height() - scroll->sizeHint().height() + list->sizeHint().height();
    const int room = parent != nullptr ? parent->window()->height() - 40 : whole;
    // The result never exceeds room. With whole 900, a room of 860 gives 860 and a room of 560
    // gives 560; with whole 500 and a room of 860 the floor applies and gives 620.
    resize(460, std::max(std::min(620, room), std::min(whole, room)));
}

QString KorviHelpDialog::titleText()
{
    return QStringLiteral("اختصارات سطح المكتب V3");
}

QString KorviHelpDialog::closeText()
{
    return QStringLiteral("إغلاق");
}
