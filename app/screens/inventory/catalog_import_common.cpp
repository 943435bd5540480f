/*
 * Reads the column headers, JSON answers and typed amounts of a catalog import into plain values,
 * and builds the labels, panels and chips that show them. Headers and synonyms pass through the
 * same normalisation before they are compared, so the suggested mapping does not depend on case or
 * separators. The JSON readers answer unusable input with an empty or zero result, and the two
 * that also accept JSON held as text share one parser. The lookup tables are function-local
 * statics, built on first use and not changed afterwards.
 */
#include "catalog_import_common.h"

#include "app/models/failure_text.h"
#include "app/models/json_readers.h"
#include "app/services/catalog_import_file_exception.h"
#include "app/services/transport/api_exception.h"
#include "app/ui/formats/typed_digits.h"
#include "app/ui/korvi_pill.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <optional>
#include <utility>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace korvi::catalog_import {

namespace {

struct Synonyms
{
    // Has to equal a key in targetFields(), since the suggested mapping is stored under it.
    QString targetKey;
    // Both sides are normalised before comparison, so "pack size" and "pack_size" count as the
    // same word. Earlier words win over later ones.
    QStringList words;
};

// Tried in this order, each list in its own order. No word belongs to two
// lists once normalised, so a column never feeds two fields.
const QList<Synonyms> &synonyms()
{
    static const QList<Synonyms> table{
        {QStringLiteral("barcode"),
         {QStringLiteral("barcode"), QStringLiteral("bar code"), QStringLiteral("باركود"),
          QStringLiteral("الباركود"), QStringLiteral("كود"), QStringLiteral("الكود")}},
        {QStringLiteral("name"),
         {QStringLiteral("name"), QStringLiteral("product"), QStringLiteral("product name"),
          QStringLiteral("drug"), QStringLiteral("drug name"), QStringLiteral("اسم"), QStringLiteral("الاسم"),
          QStringLiteral("اسم المادة"), QStringLiteral("اسم الدواء"), QStringLiteral("المادة"),
          QStringLiteral("الدواء")}},
        {QStringLiteral("scientific_name"),
         {QStringLiteral("scientific name"), QStringLiteral("generic name"),
          QStringLiteral("scientific_name"), QStringLiteral("الاسم العلمي"),
          QStringLiteral("المادة العلمية")}},
        {QStringLiteral("dosage_form"),
         {QStringLiteral("dosage form"), QStringLiteral("dosage_form"), QStringLiteral("form"),
          QStringLiteral("الشكل الدوائي"), QStringLiteral("الشكل")}},
        {QStringLiteral("pack_size"),
         {QStringLiteral("pack size"), QStringLiteral("pack_size"), QStringLiteral("package"),
          QStringLiteral("حجم العبوة"), QStringLiteral("العبوة")}},
        {QStringLiteral("purchase_price"),
         {QStringLiteral("purchase price"), QStringLiteral("purchase_price"), QStringLiteral("cost"),
          QStringLiteral("cost price"), QStringLiteral("سعر الشراء"), QStringLiteral("الكلفة"),
          QStringLiteral("سعر الكلفة")}},
        {QStringLiteral("sale_price"),
         {QStringLiteral("sale price"), QStringLiteral("sale_price"), QStringLiteral("selling price"),
          QStringLiteral("price"), QStringLiteral("سعر البيع"), QStringLiteral("السعر")}},
        {QStringLiteral("quantity"),
         {QStringLiteral("quantity"), QStringLiteral("qty"), QStringLiteral("stock"),
          QStringLiteral("الكمية"), QStringLiteral("الرصيد")}},
        {QStringLiteral("supplier"),
         {QStringLiteral("supplier"), QStringLiteral("vendor"), QStringLiteral("المورد"),
          QStringLiteral("المجهز")}},
        {QStringLiteral("shelf"),
         {QStringLiteral("shelf"), QStringLiteral("location"), QStringLiteral("الرف"),
          QStringLiteral("الموقع")}},
        {QStringLiteral("expiry_date"),
         {QStringLiteral("expiry date"), QStringLiteral("expiry_date"), QStringLiteral("expiration"),
          QStringLiteral("تاريخ الانتهاء"), QStringLiteral("الصلاحية")}},
        {QStringLiteral("notes"),
         {QStringLiteral("notes"), QStringLiteral("note"), QStringLiteral("ملاحظات"),
          QStringLiteral("ملاحظة")}},
    };
    return table;
}

// Parses the value's text as JSON and keeps the result only when it is an object or an array.
// Blank text, a syntax error and a bare scalar all give nullopt, so callers cannot tell these
// cases apart.
std::optional<QJsonValue> parsedJson(const QJsonValue &value)
{
    const QString text = textOf(value);
    if (text.isEmpty())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return QJsonValue(document.object());
    if (document.isArray())
        return QJsonValue(document.array());
    return std::nullopt;
}

} // namespace

// The order here is the order a caller iterates in. A key added here gets no suggested column
// until synonyms() has an entry with the same key.
const QList<TargetField> &targetFields()
{
    static const QList<TargetField> fields{
        {QStringLiteral("barcode"), QStringLiteral("الباركود"), true},
        {QStringLiteral("name"), QStringLiteral("اسم المادة"), true},
        {QStringLiteral("scientific_name"), QStringLiteral("الاسم العلمي"), false},
        {QStringLiteral("dosage_form"), QStringLiteral("الشكل الدوائي"), false},
        {QStringLiteral("pack_size"), QStringLiteral("حجم العبوة"), false},
        {QStringLiteral("purchase_price"), QStringLiteral("سعر الشراء"), false},
        {QStringLiteral("sale_price"), QStringLiteral("سعر البيع"), false},
        {QStringLiteral("quantity"), QStringLiteral("الكمية"), false},
        {QStringLiteral("supplier"), QStringLiteral("المورد"), false},
        {QStringLiteral("shelf"), QStringLiteral("الرف"), false},
        {QStringLiteral("expiry_date"), QStringLiteral("تاريخ الانتهاء"), false},
        {QStringLiteral("notes"), QStringLiteral("ملاحظات"), false},
    };
    return fields;
}

QString normalizeHeader(const QString &header)
{
    // With Unicode properties on, \s also matches blanks such as the no-break space, which would
    // otherwise keep two equal-looking headers apart.
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString text = header.trimmed().toLower();
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    text.replace(QLatin1Char('-'), QLatin1Char(' '));
    // Runs after the separators became spaces, so a mixed run shrinks to one blank: " Pack_-Size "
    // goes through "pack_-size" and "pack  size" to "pack size".
    text.replace(blanks, QStringLiteral(" "));
    return text;
}

// Maps target keys to headers in their original spelling. Headers "Name" and "Price" give name ->
// "Name" and sale_price -> "Price"; a target without a matching header is absent from the map
// rather than mapped to an empty string.
QMap<QString, QString> suggestMapping(const QStringList &headers)
{
    QHash<QString, QString> byNormal;
    // When two headers normalise to the same text, the later one replaces the earlier, so the
    // mapping can only name the last of them.
    for (const QString &header : headers)
        byNormal.insert(normalizeHeader(header), header);
    QMap<QString, QString> mapping;
    for (const Synonyms &target : synonyms()) {
        for (const QString &word : target.words) {
            const auto found = byNormal.constFind(normalizeHeader(word));
            if (found != byNormal.constEnd()) {
                mapping.insert(target.targetKey, found.value());
                // The first matching word settles the target. With both "Cost" and "Purchase
                // Price" present, purchase_price takes "Purchase Price", because that word stands
                // earlier in its list.
                break;
            }
        }
    }
    return mapping;
}

// An unreadable value and a real zero both come back as 0, so use this only where the two may be
// treated alike.
qint64 intOf(const QJsonValue &value)
{
    return korvi::json::parseInteger(value).value_or(0);
}

QString textOf(const QJsonValue &value)
{
    return korvi::json::recordText(value).trimmed();
}

// Unlike decodeMap, this does not look inside text: an object held as a JSON string gives an empty
// object here.
QJsonObject mapOf(const QJsonValue &value)
{
    return value.isObject() ? value.toObject() : QJsonObject();
}

// Accepts the object itself or text that holds one. Text that parses to an array still gives an
// empty object.
QJsonObject decodeMap(const QJsonValue &value)
{
    if (value.isObject())
        return value.toObject();
    const std::optional<QJsonValue> parsed = parsedJson(value);
    return parsed && parsed->isObject() ? parsed->toObject() : QJsonObject();
}

QStringList decodeList(const QJsonValue &value)
{
    QJsonArray list;
    if (value.isArray()) {
        list = value.toArray();
    } else if (const std::optional<QJsonValue> parsed = parsedJson(value); parsed && parsed->isArray()) {
        list = parsed->toArray();
    }
    QStringList texts;
    // std::as_const keeps the range loop from calling the non-const begin(), which could detach
    // the array.
    for (const QJsonValue &element : std::as_const(list)) {
        const QString text = textOf(element);
        // Blank elements are dropped, so ["a", " ", "b"] gives two texts and an index in the
        // result need not match the position in the source.
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

QList<QJsonObject> rowsOf(const QJsonObject &answer)
{
    QList<QJsonObject> rows;
    const QJsonValue value = answer.value(QStringLiteral("rows"));
    if (!value.isArray())
        return rows;
    const QJsonArray list = value.toArray();
    for (const QJsonValue &element : list) {
        // Elements that are not objects are skipped, so the result can be shorter than the
        // answer's array.
        if (element.isObject())
            rows.append(element.toObject());
    }
    return rows;
}

// The prefix is added only to failures other than the two exception types caught by name, whose
// messages are returned unchanged. The pointer must hold an exception, because rethrowing a null
// exception_ptr is undefined.
QString failureText(const std::exception_ptr &failure, const QString &prefix)
{
    try {
        std::rethrow_exception(failure);
    } catch (const korvi::services::ApiException &api) {
        return api.message();
    } catch (const korvi::services::CatalogImportFileException &file) {
        return file.message();
    } catch (...) {
    }
    // Reached only through the catch-all. A missing or blank message falls back to the general
    // text, so the prefix never stands alone.
    const QString message = korvi::userMessageOf(failure).value_or(QString()).trimmed();
    return prefix + (message.isEmpty() ? QStringLiteral("حدث خطأ غير متوقع.") : message);
}

QString statusLabel(const QString &status)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("draft"), QStringLiteral("مسودة")},
        {QStringLiteral("preview_ready"), QStringLiteral("المعاينة جاهزة")},
        {QStringLiteral("ready"), QStringLiteral("جاهز")},
        {QStringLiteral("invalid"), QStringLiteral("غير صالح")},
        {QStringLiteral("duplicate"), QStringLiteral("مكرر")},
        {QStringLiteral("cancelled"), QStringLiteral("ملغي")},
        {QStringLiteral("applied"), QStringLiteral("مطبق")},
    };
    if (status.isEmpty())
        return QStringLiteral("غير معروف");
    // A status without an entry is shown as its raw code, so a new one stays visible instead of
    // turning blank.
    return labels.value(status, status);
}

// Unknown actions, the empty one included, are returned unchanged.
QString actionLabel(const QString &action)
{
    if (action == actionActivate)
        return QStringLiteral("تفعيل منتج مركزي");
    if (action == actionCreateLocal)
        return QStringLiteral("إنشاء مادة محلية واقتراح");
    if (action == actionSkip)
        return QStringLiteral("تجاهل الصف");
    return action;
}

QString applyStatusLabel(const QString &status)
{
    // An empty status means waiting here, whereas statusLabel calls it unknown, so this test has
    // to come before the fallback to statusLabel.
    if (status.isEmpty() || status == u"pending")
        return QStringLiteral("بانتظار التطبيق");
    if (status == u"skipped")
        return QStringLiteral("متجاهل");
    if (status == u"failed")
        return QStringLiteral("تعذر التطبيق");
    // Statuses shared with the general table, such as "applied", get their label there.
    return statusLabel(status);
}

namespace {

// The typed amount without its separators, its digits read as ASCII ones.
QString amountDigits(const QString &text)
{
    // Both the Latin and the Arabic comma (U+060C) are dropped as separators, as are inner spaces:
    // "1,250" becomes "1250".
    QString digits = korvi::ui::latinDigits(text).trimmed();
    digits.remove(QLatin1Char(','));
    digits.remove(QChar(0x060C));
    digits.remove(QLatin1Char(' '));
    return digits;
}

} // namespace

// Gives 0 for whatever is not a positive whole number within qint64: "1,250" gives 1250, while
// "-5", "abc" and 9223372036854775808 give 0. Use readsAsAmount to tell a typed zero from
// unreadable text.
qint64 nonNegativeInt(const QString &text)
{
    const QString digits = amountDigits(text);
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(digits).hasMatch())
        return 0;
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    return ok && number > 0 ? number : 0;
}

// Stricter on signs than nonNegativeInt: "-5" is refused here, although it would read as 0 there.
bool readsAsAmount(const QString &text)
{
    const QString digits = amountDigits(text);
    // An empty field is accepted, and nonNegativeInt then reads it as 0.
    if (digits.isEmpty())
        return true;
    static const QRegularExpression whole(QStringLiteral("^\\+?[0-9]+$"));
    if (!whole.match(digits).hasMatch())
        return false;
    bool ok = false;
    digits.toLongLong(&ok);
    // The pattern sets no limit on length, so the conversion itself has to reject numbers too
    // large for qint64.
    return ok;
}

// --- panels -----------------------------------------------------------------

Panel::Panel(Kind kind, const QString &icon, const QString &text, QWidget *parent)
    : QFrame(parent)
    , m_text(new KorviLabel(text, this))
    , m_extras(new QHBoxLayout)
{
    // These colours stay for kinds other than Error and Success.
    QRgb fill = KorviTheme::primaryContainer;
    QRgb ink = KorviTheme::onPrimaryContainer;
    if (kind == Kind::Error) {
        fill = KorviTheme::errorContainer;
        ink = KorviTheme::onErrorContainer;
    } else if (kind == Kind::Success) {
        fill = KorviTheme::secondaryContainer;
        ink = KorviTheme::onSecondaryContainer;
    }
    // Must be set before the style sheet, which builds its selector from objectName(). The id in
    // the selector keeps the fill and rounded corners off other frames inside the panel.
    setObjectName(kind == Kind::Error ? QStringLiteral("import-error") : QStringLiteral("import-notice"));
    setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border-radius: 14px; }")
                      .arg(objectName(), QColor::fromRgba(fill).name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto *glyph = new KorviLabel(KorviIcons::glyph(icon), this);
    glyph->setFont(KorviIcons::font(22));
    KorviTypography::style(400, QColor::fromRgba(ink)).applyTo(glyph);
    // Set again after the typography, so the glyph keeps the icon font whatever applyTo put on the
    // label.
    glyph->setFont(KorviIcons::font(22));
    row->addWidget(glyph, 0, Qt::AlignTop);
    KorviTypography::style(800, QColor::fromRgba(ink), 13).applyTo(m_text);
    m_text->setWordWrap(true);
    // Plain text shows characters such as < literally instead of letting a message be taken for
    // rich text.
    m_text->setTextFormat(Qt::PlainText);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    m_extras->setSpacing(6);
    // The extras layout was created without a parent; adding it here hands it to the row.
    row->addLayout(m_extras);
}

QString Panel::text() const
{
    return m_text->text();
}

void Panel::setText(const QString &text)
{
    m_text->setText(text);
}

QWidget *infoLine(const QString &icon, const QString &label, const QString &value, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *glyph = new KorviLabel(KorviIcons::glyph(icon), line);
    KorviTypography::style(400, QColor::fromRgba(KorviTheme::primary)).applyTo(glyph);
    glyph->setFont(KorviIcons::font(16));
    row->addWidget(glyph);
    auto *caption = new KorviLabel(label + QStringLiteral(": "), line);
    KorviTypography::style(800, QColor::fromRgba(KorviTheme::onSurface), 13).applyTo(caption);
    row->addWidget(caption);
    auto *text = new KorviLabel(value, line);
    text->setTextFormat(Qt::PlainText);
    KorviTypography::style(500, QColor::fromRgba(KorviTheme::onSurface), 13).applyTo(text);
    text->setObjectName(QStringLiteral("import-info-value"));
    row->addWidget(text);
    line->setObjectName(QStringLiteral("import-info"));
    // Joins caption and value so that assistive tools can announce the line as one phrase.
    line->setAccessibleName(label + QStringLiteral(": ") + value);
    return line;
}

QWidget *chip(const QString &text, bool warning, QWidget *parent)
{
    auto *pill = new KorviPill(text, QColor::fromRgba(warning ? KorviTheme::amber : KorviTheme::primary),
                               warning ? QStringLiteral("warning_amber") : QString(), parent);
    pill->setObjectName(QStringLiteral("import-chip"));
    return pill;
}

// The row and its labels have no parent yet. The caller must add the row to a widget's layout,
// which then takes them over.
QHBoxLayout *titleRow(const QString &icon, const QString &title)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *glyph = new KorviLabel(KorviIcons::glyph(icon));
    KorviTypography::style(400, QColor::fromRgba(KorviTheme::primary)).applyTo(glyph);
    glyph->setFont(KorviIcons::font(24));
    row->addWidget(glyph);
    auto *text = new KorviLabel(title);
    text->setObjectName(QStringLiteral("import-title"));
    KorviTypography::style(800, QColor::fromRgba(KorviTheme::onSurface), 17).applyTo(text);
    row->addWidget(text, 1);
    return row;
}

// Empties the layout but keeps it usable for refilling. takeAt(0) shifts the remaining items down,
// so the loop ends when it returns null.
void clearLayout(QBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // deleteLater leaves the widget alive until the event loop runs, so it is hidden at
            // once to keep it from showing beside its replacements. The delay also allows a call
            // from a signal of one of these widgets.
            widget->hide();
            widget->deleteLater();
        } else if (auto *inner = qobject_cast<QBoxLayout *>(item->layout())) {
            // Deleting a layout does not delete the widgets it arranges, so a nested box is
            // emptied first.
            clearLayout(inner);
        }
        // For a widget this frees only the wrapper item; for a nested layout the item is the
        // layout itself. Spacers need nothing more than this.
        delete item;
    }
}

} // namespace korvi::catalog_import
