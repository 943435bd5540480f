#pragma once

#include <QColor>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <exception>

class QBoxLayout;
class QDialog;
class QFrame;
class QWidget;

namespace korvi::design {
class KorviLabel;
}

// What the catalogue-suggestion dialogs share: the status names, the texts
// read from a suggestion, the card they show one suggestion in, and the
// sentence of a failure.
namespace catalog_suggestions {

// "مقبول", "مرفوض", "مرتبط"; "قيد المراجعة" for "pending" and any other value.
QString statusLabel(const QString &status);
// The Material icon of a status: verified, cancel, link, else an hourglass.
QString statusIcon(const QString &status);
QColor statusColor(const QString &status);

// A value of the map as text, trimmed; empty when it is missing.
QString textOf(const QJsonObject &suggestion, const char *key);
// The non-empty parts joined by " • ".
QString joinDetails(const QStringList &parts);

// A dialog's heading in the kit's title style.
korvi::design::KorviLabel *dialogTitle(const QString &text, QWidget *parent);

// One suggestion as a card: the icon in the accent tint, the title in bold,
// the details line under it (hidden when empty) and the chip at the end.
struct Card
{
    QFrame *frame = nullptr;
    korvi::design::KorviLabel *title = nullptr;
    korvi::design::KorviLabel *details = nullptr;
    QWidget *chip = nullptr;
    // The card's column, for rows added under the details.
    QBoxLayout *column = nullptr;
};
Card suggestionCard(const QString &icon, const QString &title, const QString &details, QWidget *chip,
                    QWidget *parent);

// The message of an ApiException (when it has one), else `fallback`.
QString failureSentence(const std::exception_ptr &failure, const QString &fallback);

} // namespace catalog_suggestions
