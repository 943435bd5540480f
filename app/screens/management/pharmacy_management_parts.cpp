/*
 * Builds small shared widgets and reads values out of server records for the management screens.
 * The record and failure helpers are plain functions that hold no state. The view builders return
 * new widgets parented to the widget they are given, so Qt's parent ownership frees them.
 * headerRow() differs: it returns bare layouts that the caller still has to place. The information
 * card keeps its two labels as members and reads its title and subtitle back from them.
 */
#include "pharmacy_management_parts.h"

#include "app/models/failure_text.h"
#include "app/models/json_readers.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_icon_tile.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_section_header.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QPushButton>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTextLine;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::ui::textLabel;

namespace management_ui {

QString failureSentence(const std::exception_ptr &failure, const QString &fallback)
{
    // userMessageOf() yields an optional; the fallback stands in when the failure carries no
    // sentence of its own.
    return korvi::userMessageOf(failure).value_or(fallback);
}

std::optional<qint64> knownFigure(const QJsonObject &record, const QString &key)
{
    return korvi::json::recordInteger(record.value(key));
}

QJsonObject recordOf(const QJsonObject &record, const QString &key)
{
    // A missing key gives an undefined value, and toObject() turns that or a non-object into an
    // empty object, so lookups can be chained without checks.
    return record.value(key).toObject();
}

QWidget *loadingView(QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("management-loading"));
    auto *column = new QVBoxLayout(view);
    // Equal stretches above and below the spinner keep it in the vertical middle.
    column->addStretch(1);
    column->addWidget(new korvi::design::KorviSpinner(32, QColor::fromRgba(KorviTheme::primary), view), 0,
                      Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

QWidget *failedView(const QString &title, const QString &message, QWidget *parent)
{
    auto *view = new KorviEmptyState(QStringLiteral("cloud_off"), title, message, {}, {}, parent);
    view->setObjectName(QStringLiteral("management-failed"));
    return view;
}

HeaderRow headerRow(const QString &title, const QString &subtitle, const QString &printSlotName,
                    QWidget *parent)
{
    HeaderRow header;
    // The row is created without a parent, so the caller must add it to a layout that takes
    // ownership. The print slot is nested in the row below and follows it.
    header.row = new QHBoxLayout;
    header.row->setSpacing(8);
    header.row->addWidget(new KorviSectionHeader(title, subtitle, parent), 1);
    // The module's print button is placed here by the printing service.
    header.printSlot = new QHBoxLayout;
    header.printSlot->setObjectName(printSlotName);
    header.printSlot->setContentsMargins(0, 0, 0, 0);
    header.row->addLayout(header.printSlot);
    return header;
}

ManagementInfoCard::ManagementInfoCard(const QString &icon, const QString &title, const QString &subtitle,
                                       QWidget *parent)
    : QFrame(parent)
    , m_title(new KorviTextLine(title, this))
    , m_subtitle(textLabel(subtitle, 500, 12, KorviTheme::onSurfaceVariant, this))
{
    KorviTheme::setRole(this, KorviTheme::Role::Card);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    QColor tint = QColor::fromRgba(KorviTheme::primary);
    // 24 of 255 is about 9 percent opacity, which leaves a pale wash of the primary colour behind
    // the full-strength icon.
    tint.setAlpha(24);
    row->addWidget(new KorviIconTile(icon, 44, 12, tint, 22, QColor::fromRgba(KorviTheme::primary), this), 0,
                   Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setObjectName(QStringLiteral("info-title"));
    KorviTypography::style(800, QColor::fromRgba(KorviTheme::onSurface), 13.5).applyTo(m_title);
    m_subtitle->setObjectName(QStringLiteral("info-subtitle"));
    // At most two lines of the subtitle show.
    m_subtitle->setMaximumHeight(m_subtitle->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // Stretch 1 gives the texts all the width that the icon tile leaves.
    row->addLayout(texts, 1);
    // The fixed vertical policy holds the card at its hinted height, so a tall column does not
    // stretch it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString ManagementInfoCard::title() const
{
    return m_title->text();
}

QString ManagementInfoCard::subtitle() const
{
    return m_subtitle->text();
}

QFrame *panel(const QString &title, QWidget *content, QWidget *parent)
{
    QFrame *frame = korvi::ui::cardFrame(parent);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    KorviLabel *heading = textLabel(title, 800, 14, KorviTheme::onSurface, frame);
    heading->setObjectName(QStringLiteral("panel-title"));
    column->addWidget(heading);
    // The panel takes ownership of the content, which must not be null and is destroyed together
    // with the frame.
    content->setParent(frame);
    column->addWidget(content);
    // The stretch takes up spare height below the content, so a panel made taller by its
    // neighbours keeps its heading at the top.
    column->addStretch(1);
    return frame;
}

QPushButton *iconButton(const QString &icon, const QString &tooltip, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setIcon(KorviIcons::icon(icon, QColor::fromRgba(KorviTheme::primary), 22));
    button->setToolTip(tooltip);
    // The button has no text, so screen readers need the tooltip as its name.
    button->setAccessibleName(tooltip);
    KorviTheme::setRole(button, KorviTheme::Role::OutlinedButton);
    return button;
}

} // namespace management_ui
