/*
 * Builds a centred column of icon, title, message and button, and reports a press of the button
 * through retryRequested. The panel does not retry or hide itself: its owner connects to the
 * signal and decides what follows. The two labels hold the texts themselves, so the getters read
 * back what is on show.
 */
#include "korvi_error_panel.h"

#include "app/ui/korvi_icon_tile.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

KorviErrorPanel::KorviErrorPanel(const QString &message, QWidget *parent)
    : QWidget(parent)
    , m_title(new korvi::design::KorviLabel(QString(), this))
    , m_message(new korvi::design::KorviLabel(message, this))
    , m_retry(new QPushButton(retryLabel(), this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(0);
    // This stretch and the equal one after the button share the spare height, which keeps the
    // column in the middle.
    column->addStretch(1);

    column->addWidget(new KorviIconTile(QStringLiteral("error_outline"), 78, 28,
                                        QColor::fromRgba(KorviTheme::errorContainer), 38,
                                        QColor::fromRgba(KorviTheme::error), this),
                      0, Qt::AlignHCenter);
    column->addSpacing(17);

    m_title->setObjectName(QStringLiteral("title"));
    m_title->setWordWrap(true);
    m_title->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignTop);
    KorviTypography::style(800, QColor::fromRgba(KorviTheme::onSurface), 17).applyTo(m_title);
    // The gap under the title goes with it when there is none.
    m_title->setContentsMargins(0, 0, 0, 8);
    // The title starts empty, so it stays hidden until setTitle gives it text.
    m_title->hide();
    column->addWidget(m_title);

    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    m_message->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Lets the user select the error's text with the mouse and copy it.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    KorviTypography::style(700, QColor::fromRgba(KorviTheme::onSurface), 15).applyTo(m_message);
    column->addWidget(m_message);
    column->addSpacing(18);

    m_retry->setObjectName(QStringLiteral("retry"));
    m_retry->setIcon(KorviIcons::icon(u"refresh", QColor::fromRgba(KorviTheme::onPrimary), 20));
    m_retry->setIconSize(QSize(20, 20));
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // The signal takes no argument, so the button's checked flag is dropped.
    connect(m_retry, &QPushButton::clicked, this, &KorviErrorPanel::retryRequested);
}

// Static, so the wording can be had without a panel; the constructor uses it for the button.
QString KorviErrorPanel::retryLabel()
{
    return QStringLiteral("إعادة المحاولة");
}

QString KorviErrorPanel::message() const
{
    return m_message->text();
}

void KorviErrorPanel::setMessage(const QString &message)
{
    // Leaves the title as it was. Unlike the title, an empty message does not hide its label, so
    // the spacing around it remains.
    m_message->setText(message);
}

QString KorviErrorPanel::title() const
{
    return m_title->text();
}

void KorviErrorPanel::setTitle(const QString &title)
{
    m_title->setText(title);
    // A hidden widget takes no room in the column, so an empty title also removes its 8 pixel
    // bottom margin.
    m_title->setVisible(!title.isEmpty());
}
