#pragma once

#include <QFrame>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>

class QBoxLayout;
class QHBoxLayout;
class QWidget;

namespace korvi::design {
class KorviLabel;
}

// What the five catalogue-import dialogs share: the import fields and the
// proposed mapping, the lenient readers of jobs and rows, the status labels,
// and the small panels they show.
namespace korvi::catalog_import {

// One import field: the key sent to the server, its Arabic label, and
// whether it is starred. At least one of "name" and "barcode" must be
// mapped before a preview is sent.
struct TargetField
{
    QString targetKey;
    QString label;
    bool required = false;
};

// The twelve fields in the order of the mapping list.
const QList<TargetField> &targetFields();

// A column title as the proposal compares it: trimmed, lower case, "_" and
// "-" as spaces, each run of white space one space. The dashes are replaced
// after the trimming, so "-name-" keeps its outer spaces and matches nothing.
QString normalizeHeader(const QString &header);
// Target key to column title for the titles that match a synonym; targets
// without a match are left out.
QMap<QString, QString> suggestMapping(const QStringList &headers);

// An integer as it is, any other value's trimmed text parsed; 0 when absent
// or not a whole number.
qint64 intOf(const QJsonValue &value);
// The value's text, trimmed; empty for null and absent values.
QString textOf(const QJsonValue &value);
// A map as it is; anything else an empty map.
QJsonObject mapOf(const QJsonValue &value);
// A map, or the JSON text of one; anything else an empty map.
QJsonObject decodeMap(const QJsonValue &value);
// The non-empty trimmed texts of a list, or of the JSON text of one.
QStringList decodeList(const QJsonValue &value);
// The rows of a one-job answer: elements that are not maps are skipped; a
// `rows` that is missing, null or not a list gives none.
QList<QJsonObject> rowsOf(const QJsonObject &answer);

// The sentence for a failure: an API or import-file failure's own message,
// any other as `prefix` followed by its message for the user (a fixed
// sentence when it has none fit to show).
QString failureText(const std::exception_ptr &failure, const QString &prefix);

// The Arabic label of a job or row status; "غير معروف" for none, the word
// itself for one without a label.
QString statusLabel(const QString &status);
// The words of a row's decision ("تجاهل الصف" for "skip"); an unknown code
// as it came.
QString actionLabel(const QString &action);
// The words of a row's apply status ("بانتظار التطبيق" when there is none).
QString applyStatusLabel(const QString &status);

// A typed amount as a whole number of 0 or more: blanks, "," and "،"
// removed; a negative number, a fraction or anything else gives 0.
qint64 nonNegativeInt(const QString &text);

// Whether a typed amount reads as a whole number of 0 or more (blank counts
// as 0): what does not is refused, never saved as 0.
bool readsAsAmount(const QString &text);

// The row decisions, by their wire values.
inline const QString actionActivate = QStringLiteral("activate_existing_product");
inline const QString actionCreateLocal = QStringLiteral("create_local_and_suggest");
inline const QString actionSkip = QStringLiteral("skip");

// A coloured panel with an icon and a bold text: the notice (primary
// container), the error (error container) and the created summary
// (secondary container) of the import dialogs.
class Panel final : public QFrame
{
    Q_OBJECT

public:
    enum class Kind {
        Notice,
        Error,
        Success,
    };

    Panel(Kind kind, const QString &icon, const QString &text, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    // The row beside the text where a panel holds more (the summary's chips).
    QHBoxLayout *extras() const { return m_extras; }

private:
    korvi::design::KorviLabel *m_text;
    QHBoxLayout *m_extras;
};

// A compact line: a small icon, the label with ": " in bold, and the value.
QWidget *infoLine(const QString &icon, const QString &label, const QString &value, QWidget *parent = nullptr);
// A small rounded chip with a text; amber when `warning`.
QWidget *chip(const QString &text, bool warning = false, QWidget *parent = nullptr);
// A dialog's title line: the icon and the title in bold; more may be added
// at its end.
QHBoxLayout *titleRow(const QString &icon, const QString &title);
// Removes and deletes everything a layout holds.
void clearLayout(QBoxLayout *layout);

} // namespace korvi::catalog_import
