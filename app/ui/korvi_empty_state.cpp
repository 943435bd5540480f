/*
 * Builds a fixed column of icon tile, title, optional message and optional button, all in the
 * constructor. Equal stretches above and below hold the column at mid-height. A click on the
 * button runs the stored action, and whatever it throws ends in a logged warning.
 */
#include "korvi_empty_state.h"

#include "app/ui/korvi_icon_tile.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QtDebug>

#include <exception>

using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

// Wraps, so a long text grows downwards instead of forcing the page wider. The type style is left
// to the caller.
QLabel *centredLabel(const QString &text, QWidget *parent)
{
    auto *label = new korvi::design::KorviLabel(text, parent);
    label->setWordWrap(true);
    label->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

} // namespace

KorviEmptyState::KorviEmptyState(const QString &icon, const QString &title, const QString &message,
                                 const QString &actionLabel, std::function<void()> action, QWidget *parent)
    : QWidget(parent)
    , m_action(std::move(action))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(0);
    column->addStretch(1);

    // The 38 pixel icon in a 78 pixel tile leaves 20 on each side.
    column->addWidget(new KorviIconTile(icon, 78, 28, QColor::fromRgba(KorviTheme::primaryContainer), 38,
                                        QColor::fromRgba(KorviTheme::primary), this),
                      0, Qt::AlignHCenter);
    column->addSpacing(17);

    auto *titleLabel = centredLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("title"));
    KorviTypography::style(900, QColor::fromRgba(KorviTheme::onSurface), 18).applyTo(titleLabel);
    column->addWidget(titleLabel);

    auto *messageLabel = centredLabel(message, this);
    messageLabel->setObjectName(QStringLiteral("message"));
    KorviTypography::style(400, QColor::fromRgba(KorviTheme::onSurfaceVariant), 13).applyTo(messageLabel);
    // Without a message no empty line stands under the title.
    if (message.isEmpty()) {
        // The label is still a child of this widget, and one outside the layout would show at the
        // top left corner over the rest unless hidden.
        messageLabel->hide();
    } else {
        column->addSpacing(7);
        column->addWidget(messageLabel);
    }

    // Tests m_action and not the parameter, which was moved from in the initialiser list. A label
    // without an action gets no button, so a click always finds something to call.
    if (!actionLabel.isEmpty() && m_action) {
        column->addSpacing(15);
        m_button = new QPushButton(actionLabel, this);
        m_button->setObjectName(QStringLiteral("action"));
        column->addWidget(m_button, 0, Qt::AlignHCenter);
        connect(m_button, &QPushButton::clicked, this, [this] {
            // Qt does not support exceptions passing through its signal delivery, so none may
            // leave this slot. The second handler takes what is not derived from std::exception
            // and has no text to log.
            try {
                m_action();
            } catch (const std::exception &error) {
                qWarning("Empty state action failed: %s", error.what());
            } catch (...) {
                qWarning("Empty state action failed");
            }
        });
    }
    column->addStretch(1);
}
