/*
 * Shows suggestion records as cards in a scrolling dialog, all built in the constructor. For each
 * record the static helpers work out status, name and details, the shared parts turn these into a
 * card, and its frame joins m_cards in the order of the list. The helpers depend on the JSON
 * record alone, so they can be called without a dialog. Later changes to the caller's list do not
 * reach the cards.
 */
#include "catalog_suggestions_status_dialog.h"

#include "app/models/iso_time.h"
#include "app/screens/inventory/catalog_suggestion_parts.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_pill.h"
#include "app/ui/formats/left_to_right_run.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using korvi::design::KorviTheme;
namespace parts = catalog_suggestions;

// An unknown status comes back unchanged; the shared label function then words it as pending.
QString CatalogSuggestionsStatusDialog::statusOf(const QJsonObject &suggestion)
{
    const QString status = parts::textOf(suggestion, "status");
    return status.isEmpty() ? QStringLiteral("pending") : status;
}

// The text is trimmed before the test, so a name made of spaces gets the placeholder too.
QString CatalogSuggestionsStatusDialog::nameOf(const QJsonObject &suggestion)
{
    const QString name = parts::textOf(suggestion, "suggested_name");
    return name.isEmpty() ? QStringLiteral("بدون اسم") : name;
}

QString CatalogSuggestionsStatusDialog::detailsOf(const QJsonObject &suggestion)
{
    const QString barcode = parts::textOf(suggestion, "suggested_barcode");
    // The server's time in the program's own date format, in local time; a
    // text that is no time is shown as it came. Either stays left to right.
    QString date = parts::textOf(suggestion, "created_at");
    // The conversion can move the day: 22:30 UTC reads 01:30 on the next day at UTC+3.
    if (const std::optional<QDateTime> time = korvi::time::parseIso8601(date))
        date = time->toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm"));
    QString note = parts::textOf(suggestion, "review_notes");
    // A reviewer's note made of spaces counts as empty, so the pharmacy's own note shows in its
    // place.
    if (note.isEmpty())
        note = parts::textOf(suggestion, "notes");
    // A caption is added to a value that is present, because joinDetails() drops empty parts but
    // would keep a bare caption. With a barcode and a note but no date, the line has two parts and
    // one separator.
    return parts::joinDetails(
        {barcode.isEmpty() ? QString() : QStringLiteral("باركود: ") + korvi::ui::leftToRightRun(barcode),
         date.isEmpty() ? QString() : QStringLiteral("التاريخ: ") + korvi::ui::leftToRightRun(date),
         note.isEmpty() ? QString() : QStringLiteral("ملاحظة: ") + note});
}

CatalogSuggestionsStatusDialog::CatalogSuggestionsStatusDialog(const QList<QJsonObject> &suggestions,
                                                               QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("catalog-suggestions-status"));
    setWindowTitle(QStringLiteral("حالة اقتراحات الكتالوج"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 16);
    column->setSpacing(12);
    column->addWidget(parts::dialogTitle(QStringLiteral("حالة اقتراحات الكتالوج"), this));

    auto *content = new QWidget;
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    // With an empty list the loop below adds nothing, and this line is the whole content.
    if (suggestions.isEmpty()) {
        auto *empty = korvi::ui::textLabel(QStringLiteral("لا توجد اقتراحات مرسلة من هذه الصيدلية."), 800, 14,
                                           KorviTheme::onSurface, content);
        empty->setObjectName(QStringLiteral("catalog-suggestions-empty"));
        list->addWidget(empty);
    }
    for (const QJsonObject &suggestion : suggestions) {
        const QString status = statusOf(suggestion);
        const QColor color = parts::statusColor(status);
        // The pill has no owner until suggestionCard() moves it under the card's frame.
        auto *chip = new KorviPill(parts::statusLabel(status), color);
        const parts::Card card = parts::suggestionCard(parts::statusIcon(status), nameOf(suggestion),
                                                       detailsOf(suggestion), chip, content);
        // The frame keeps the raw status and icon name, which the visible label does not give
        // back: an unknown status reads the same as a pending one.
        card.frame->setProperty("suggestionStatus", status);
        card.frame->setProperty("statusIcon", parts::statusIcon(status));
        m_cards.append(card.frame);
        list->addWidget(card.frame);
    }
    // Takes the spare height, so a short list stays at the top instead of spreading out.
    list->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, which goes with the horizontal bar being
    // switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->setMinimumWidth(contentWidth);
    // The hint is read after the cards were added, since it depends on them. A list 200 high asks
    // for 200; one 900 high asks for 460 and scrolls.
    scroll->setMinimumHeight(std::min(content->sizeHint().height(), 460));
    column->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_close = new QPushButton(QStringLiteral("إغلاق"), this);
    m_close->setObjectName(QStringLiteral("catalog-suggestions-status-close"));
    KorviTheme::setRole(m_close, KorviTheme::Role::TextButton);
    m_close->setAutoDefault(false);
    // Closing hands nothing back, so the button ends the dialog with the same result as Escape.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_close);
    column->addLayout(buttons);
}
