/*
 * Supplies the wording, colours, texts and card layout with which a catalogue suggestion is shown,
 * and the sentence for a failed call. The three status functions branch on the same strings and
 * share one fallback, so a new status has to be added to all of them to look consistent. Texts
 * cleaned by textOf() and joined by joinDetails() suit suggestionCard(), which hides an empty
 * details line.
 */
#include "catalog_suggestion_parts.h"

#include "app/models/json_readers.h"
#include "app/services/transport/api_exception.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QFrame>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace catalog_suggestions {

// The match is exact and case-sensitive: "Approved" falls through to the last label, as an empty
// status does.
QString statusLabel(const QString &status)
{
    if (status == u"approved")
        return QStringLiteral("مقبول");
    if (status == u"rejected")
        return QStringLiteral("مرفوض");
    if (status == u"linked")
        return QStringLiteral("مرتبط");
    return QStringLiteral("قيد المراجعة");
}

QString statusIcon(const QString &status)
{
    if (status == u"approved")
        return QStringLiteral("verified");
    if (status == u"rejected")
        return QStringLiteral("cancel");
    if (status == u"linked")
        return QStringLiteral("link");
    return QStringLiteral("hourglass_empty");
}

QColor statusColor(const QString &status)
{
    if (status == u"approved")
        return QColor::fromRgba(KorviTheme::primary);
    if (status == u"rejected")
        return QColor::fromRgba(KorviTheme::error);
    if (status == u"linked")
        return QColor::fromRgba(KorviTheme::secondary);
    // darker(125) divides the colour's brightness by 1.25, so a value of 250 becomes 200.
    return QColor::fromRgba(KorviTheme::amber).darker(125);
}

QString textOf(const QJsonObject &suggestion, const char *key)
{
    return korvi::json::recordText(suggestion.value(QLatin1String(key))).trimmed();
}

// "A", "" and "B" give "A • B", with no separator left for the gap. A part made of spaces counts
// as non-empty, so parts should come trimmed.
QString joinDetails(const QStringList &parts)
{
    QStringList shown;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            shown.append(part);
    }
    return shown.join(QStringLiteral(" • "));
}

KorviLabel *dialogTitle(const QString &text, QWidget *parent)
{
    auto *title = new KorviLabel(text, parent);
    title->setFont(KorviTypography::font(800, 17));
    return title;
}

// The frame owns the labels and the chip, and the returned struct holds plain pointers that are
// valid as long as the frame lives. The caller still has to add the frame to a layout.
Card suggestionCard(const QString &icon, const QString &title, const QString &details, QWidget *chip,
                    QWidget *parent)
{
    Card card;
    card.frame = korvi::ui::cardFrame(parent);
    card.column = new QVBoxLayout(card.frame);
    card.column->setContentsMargins(14, 10, 14, 10);
    card.column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *glyph = new KorviLabel(KorviIcons::glyph(icon), card.frame);
    glyph->setFont(KorviIcons::font(26));
    QPalette accent = glyph->palette();
    accent.setColor(QPalette::WindowText, QColor::fromRgba(KorviTheme::primary));
    glyph->setPalette(accent);
    row->addWidget(glyph, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    card.title = korvi::ui::textLabel(title, 800, 14, KorviTheme::onSurface, card.frame);
    card.title->setObjectName(QStringLiteral("suggestion-title"));
    texts->addWidget(card.title);
    card.details = korvi::ui::textLabel(details, 500, 12, KorviTheme::onSurfaceVariant, card.frame);
    card.details->setObjectName(QStringLiteral("suggestion-details"));
    // The label exists even when hidden; code that sets its text later has to show it as well.
    card.details->setVisible(!details.isEmpty());
    texts->addWidget(card.details);
    row->addLayout(texts, 1);
    card.chip = chip;
    // A card may go without a chip. A given chip is moved under the frame, so the caller can
    // create it without a parent.
    if (chip != nullptr) {
        chip->setParent(card.frame);
        row->addWidget(chip, 0, Qt::AlignTop);
    }
    // The heading row goes in first, so rows the caller adds to the column land beneath it.
    card.column->addLayout(row);
    return card;
}

// Rethrowing is how the type behind an exception_ptr is found, and the pointer must not be null.
// Anything other than an ApiException gives the fallback, so its own text does not reach the user.
QString failureSentence(const std::exception_ptr &failure, const QString &fallback)
{
    try {
        std::rethrow_exception(failure);
    } catch (const korvi::services::ApiException &e) {
        const QString text = e.message().trimmed();
        return text.isEmpty() ? fallback : text;
    } catch (...) {
        return fallback;
    }
}

} // namespace catalog_suggestions
