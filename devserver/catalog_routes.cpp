/*
 * Serves the catalogue routes of a pharmacy's stock: finding central products and adding them to
 * the stock, sending and reviewing suggestions, and importing rows from a supplier's list. Each
 * handler registered through `add` runs inside `runGuarded`, gets the organisation id from it, and
 * turns a bad request away by throwing through `refuse`. An import goes in steps: `createImport`
 * stores a checked preview, `rowDecision` records what to do with each row, and `applyImport`
 * writes stock once no row is undecided, while `cancelImport` closes the job instead. Rows applied
 * as local items also become suggestions, which reviewers then approve, link or reject. Handlers
 * that write dereference `context.userId`, so they need a signed-in user.
 */
#include "devserver/catalog_routes.h"

#include "devserver/pharmacy_context.h"

#include <QDate>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace korvi::devserver {

namespace {

const QString catalogBase = QStringLiteral("/api/v1/pharmacy/management/catalog");
const QString invalidInput = QStringLiteral("البيانات المدخلة غير صالحة.");
const QString inventoryRight = QStringLiteral("pharmacy.inventory");
// The review routes pass these rights to the guard in place of the inventory right, because a
// review changes the central catalogue and not one pharmacy's stock.
const QStringList reviewRights{QStringLiteral("products.manage"), QStringLiteral("catalog.import")};

// Rows one import may carry: 500 pass and 501 are refused. The refusal text in `createImport`
// spells the number out, so both have to change together.
constexpr int importRowLimit = 500;

// Leaves the handler by throwing a finished error response. Being `[[noreturn]]`, it lets callers
// use a value right after the check that refused its absence, such as dereferencing an optional.
[[noreturn]] void refuse(int status, const QString &message, const FieldErrors &errors = {})
{
    throw RouteRefusal{HttpResponse::error(status, message, errors)};
}

// A 422 about one field: the general message on top, and the given text under the field's name so
// that a client can show it beside the input.
[[noreturn]] void refuseField(const QString &field, const QString &text)
{
    refuse(422, invalidInput, {{field, {text}}});
}

// Gives 0 for an id that is missing, unreadable, zero or negative, so callers test a single value.
// The handlers turn that 0 into a 404, the same answer as for an id that does not exist.
qint64 pathId(const RouteContext &context, const char *name = "id")
{
    bool ok = false;
    const qint64 id = context.request.pathParams.value(QString::fromLatin1(name)).toLongLong(&ok);
    return ok && id > 0 ? id : 0;
}

// A limit from the query within [1, ceiling]; `fallback` when absent or unreadable.
int limitOf(const RouteContext &context, int fallback, int ceiling)
{
    bool ok = false;
    const int limit =
        PharmacyContext::queryValue(context.request, QStringLiteral("limit")).value_or(QString()).toInt(&ok);
    // With a fallback of 40 and a ceiling of 100, "500" gives 100, while "0", "-3" and "abc" give
    // 40. A limit that is too large is cut down and not refused.
    return ok && limit > 0 ? std::min(limit, ceiling) : fallback;
}

// A member that yields no text becomes an empty string, as does one made of spaces, so callers
// need only `isEmpty()` to tell whether something was given.
QString trimmedText(const Json &body, const char *key)
{
    return stringMember(body, key).value_or(QString()).trimmed();
}

// Keeps a database NULL as a JSON null instead of an empty string. `approveSuggestion` relies on
// that difference when it tests whether a suggestion has a barcode.
Json columnText(const SqliteStatement &statement, int column)
{
    return statement.isNull(column) ? Json(nullptr) : Json(toStd(statement.columnText(column)));
}

// A whole non-negative amount of a body; absent gives `fallback`.
qint64 amountOf(const Json &body, const char *key, qint64 fallback)
{
    if (!body.is_object() || !body.contains(key) || body.at(key).is_null())
        return fallback;
    const std::optional<qint64> value = integerMember(body, key);
    // A value that is present but wrong is refused with a 422 and does not fall back: only an
    // absent or null member takes `fallback`. The upper bound is the ledger's own quantity
    // ceiling, used here for prices too.
    if (!value || *value < 0 || *value > PharmacyLedger::quantityCeiling)
        refuseField(QString::fromLatin1(key), QStringLiteral("القيمة يجب أن تكون رقماً صحيحاً غير سالب."));
    return *value;
}

// A cell's text: strings trimmed, numbers in digits, nothing for null.
QString cellText(const Json &value)
{
    if (value.is_string())
        return fromStd(value.get<std::string>()).trimmed();
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    // Fifteen significant digits drop the noise of binary fractions and the empty decimals: 12.0
    // becomes "12", which `wholeNumber` accepts, while 12.5 stays "12.5" and is refused there.
    if (value.is_number())
        return QString::number(value.get<double>(), 'g', 15);
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// The whole non-negative number of an import cell; absent when it is not one.
std::optional<qint64> wholeNumber(const QString &text)
{
    QString digits = text;
    // Commas are taken as thousands separators, so "1,250" reads as 1250. A decimal point is not
    // removed, so "12.5" is no whole number.
    digits.remove(u',');
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    if (!ok || value < 0 || value > PharmacyLedger::quantityCeiling)
        return std::nullopt;
    return value;
}

// What an import row gives an item: the value decided for it where the
// decision gave one, else the row's own.
struct ImportRowValues
{
    const Json &payload;
    const Json &normalized;

    QString text(const char *payloadKey, const char *normalizedKey) const
    {
        const Json fromPayload = payload.is_object() ? payload.value(payloadKey, Json()) : Json();
        // The decision wins whenever its text is not empty. A decided quantity of 0 reads as "0"
        // and replaces the row's 10, whereas a null or blank member leaves the row's 10 in place;
        // a decision therefore cannot blank out a text of the row.
        if (!fromPayload.is_null() && !cellText(fromPayload).isEmpty())
            return cellText(fromPayload);
        return fromStd(normalized.value(normalizedKey, std::string()));
    }

    qint64 number(const char *payloadKey, const char *normalizedKey) const
    {
        // Text that is absent or not a whole number counts as 0. `createImport` has already marked
        // rows with unreadable prices or quantities invalid, so for rows that get applied a 0 from
        // the file means a blank cell or a real zero.
        return wholeNumber(text(payloadKey, normalizedKey)).value_or(0);
    }

    // Prices, alert level, shelf, notes and expiry, in the ledger's card fields.
    Json operationalFields() const
    {
        // The three amounts are set even when they are 0, and `applyImport` reads them with `at()`
        // on that ground. The alert level has no import column, so it can come only from the
        // decision payload.
        Json fields{{"purchase_price_iqd", number("purchase_price_iqd", "purchase_price")},
                    {"sale_price_iqd", number("sale_price_iqd", "sale_price")},
                    {"minimum_stock_quantity", number("minimum_stock_quantity", "minimum_stock_quantity")}};
        for (const auto &[key, payloadKey, normalizedKey] :
             {std::tuple{"shelf_location", "shelf_location", "shelf"}, std::tuple{"notes", "notes", "notes"},
              std::tuple{"expiry_date", "expiry_date", "expiry_date"}}) {
            // Empty texts are left out instead of being set to "", so that `applyImport` can tell
            // by `contains` whether the row says anything about the shelf or the expiry.
            if (const QString value = text(payloadKey, normalizedKey); !value.isEmpty())
                fields[key] = toStd(value);
        }
        return fields;
    }

    // The name and identity of a local item made of the row itself.
    void addRowIdentity(Json &fields) const
    {
        const QString name = fromStd(normalized.value("name", std::string()));
        // A row without a name takes its barcode as product name, so the ledger gets a name to
        // check. A nameless row that matches no central product is marked invalid in
        // `createImport`.
        fields["product_name"] =
            toStd(name.isEmpty() ? fromStd(normalized.value("barcode", std::string())) : name);
        // These come from the normalized row alone: the decision payload cannot rename a local
        // item or change its barcode. The check for blocked barcodes in `applyImport` reads the
        // same source and depends on this.
        for (const char *key : {"scientific_name", "dosage_form", "pack_size", "barcode"}) {
            if (normalized.contains(key))
                fields[key] = normalized.at(key);
        }
    }
};

// A refusal of the ledger as one line of a row's errors, naming the field.
QString rowErrorOf(const LedgerOutcome &refusal)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("product_name"), QStringLiteral("اسم المادة")},
        {QStringLiteral("scientific_name"), QStringLiteral("الاسم العلمي")},
        {QStringLiteral("dosage_form"), QStringLiteral("الشكل الدوائي")},
        {QStringLiteral("pack_size"), QStringLiteral("حجم العبوة")},
        {QStringLiteral("barcode"), QStringLiteral("الباركود")},
        {QStringLiteral("shelf_location"), QStringLiteral("الرف")},
        {QStringLiteral("notes"), QStringLiteral("الملاحظات")},
    };
    // Only the first field of the refusal is named. A field without a label here, such as a price,
    // gives the ledger's message alone, without a prefix.
    const QString field = refusal.errors.empty() ? QString() : refusal.errors.front().first;
    const QString label = labels.value(field);
    return label.isEmpty() ? refusal.message : label + QStringLiteral(": ") + refusal.message;
}

// A refusal met while applying an import, naming the row it met.
[[noreturn]] void refuseRow(qint64 rowNumber, const LedgerOutcome &refusal)
{
    const QString text = QStringLiteral("الصف %1: %2").arg(rowNumber).arg(rowErrorOf(refusal));
    // A client shows the field's message where there is one: it names the row too.
    FieldErrors errors;
    // Each refused field gets the same text, already carrying the row number, because the field
    // names alone do not say which row of the import was meant.
    for (const auto &error : refusal.errors)
        errors.emplace_back(error.first, QStringList{text});
    refuse(refusal.httpStatus, text, errors);
}

// The columns a mapping may name. `createImport` looks these keys up in the mapping and ignores
// others, and they become the keys of a row's normalized payload, which `ImportRowValues` reads by
// the same spelling.
const char *const importTargets[] = {"barcode",   "name",           "scientific_name", "dosage_form",
                                     "pack_size", "purchase_price", "sale_price",      "quantity",
                                     "supplier",  "shelf",          "expiry_date",     "notes"};

} // namespace

// The catalogue store works on the same database as `m_store`, so ids read through one can be used
// with the other.
CatalogRoutes::CatalogRoutes(DevStore &store)
    : m_store(store)
    , m_catalog(store.database())
{}

void CatalogRoutes::add(Router &api, const QByteArray &method, const QString &path, const QStringList &rights,
                        Handler handler)
{
    // The lambda keeps `this`, so this object must live as long as the router that holds its
    // routes. The rights and the member pointer are copied into it; the inner lambda borrows them
    // by reference only for the length of the call.
    api.add(
        method, catalogBase + path,
        [this, rights, handler](const RouteContext &context) {
            return runGuarded(m_store, context, rights, [&](qint64 organizationId) {
                return (this->*handler)(context, organizationId);
            });
        },
        true);
}

void CatalogRoutes::addTo(Router &api)
{
    const QStringList inventory{inventoryRight};
    add(api, "GET", QStringLiteral("/search"), inventory, &CatalogRoutes::search);
    add(api, "GET", QStringLiteral("/barcode-lookup"), inventory, &CatalogRoutes::barcodeLookup);
    add(api, "POST", QStringLiteral("/{id}/activate"), inventory, &CatalogRoutes::activate);
    add(api, "GET", QStringLiteral("/suggestions"), inventory, &CatalogRoutes::suggestions);
    add(api, "POST", QStringLiteral("/suggestions"), inventory, &CatalogRoutes::submitSuggestion);
    add(api, "GET", QStringLiteral("/suggestions/review-queue"), reviewRights, &CatalogRoutes::reviewQueue);
    add(api, "POST", QStringLiteral("/suggestions/{id}/approve"), reviewRights,
        &CatalogRoutes::approveSuggestion);
    add(api, "POST", QStringLiteral("/suggestions/{id}/reject"), reviewRights,
        &CatalogRoutes::rejectSuggestion);
    add(api, "POST", QStringLiteral("/suggestions/{id}/link-product"), reviewRights,
        &CatalogRoutes::linkSuggestion);
    add(api, "GET", QStringLiteral("/imports"), inventory, &CatalogRoutes::importJobs);
    add(api, "POST", QStringLiteral("/imports"), inventory, &CatalogRoutes::createImport);
    add(api, "GET", QStringLiteral("/imports/{id}"), inventory, &CatalogRoutes::importJob);
    add(api, "POST", QStringLiteral("/imports/{id}/rows/{rowId}/decision"), inventory,
        &CatalogRoutes::rowDecision);
    add(api, "POST", QStringLiteral("/imports/{id}/cancel"), inventory, &CatalogRoutes::cancelImport);
    add(api, "POST", QStringLiteral("/imports/{id}/apply"), inventory, &CatalogRoutes::applyImport);
}

// Registers a switch for tests that sets how `rowJson` writes lists and maps. The setting stays
// until the next call and is shared by all pharmacies. This handler does not go through `add`, so
// it returns its error instead of throwing a refusal.
void CatalogRoutes::addControlTo(Router &control)
{
    control.add("POST", QStringLiteral("/__test/catalog-imports"), [this](const RouteContext &context) {
        if (!context.body.is_object() || !context.body.contains("rows_as_text") ||
            !context.body.at("rows_as_text").is_boolean())
            return HttpResponse::error(422, QStringLiteral("rows_as_text must be true or false"));
        m_rowsAsText = context.body.at("rows_as_text").get<bool>();
        return HttpResponse::json(200, Json{{"rows_as_text", m_rowsAsText}});
    });
}

// --- catalogue ---------------------------------------------------------------

HttpResponse CatalogRoutes::search(const RouteContext &context, qint64 organizationId)
{
    const QString query =
        PharmacyContext::queryValue(context.request, QStringLiteral("q")).value_or(QString()).trimmed();
    const QString barcode =
        PharmacyContext::queryValue(context.request, QStringLiteral("barcode")).value_or(QString()).trimmed();
    // The texts are joined before the search, and `coalesce` is needed because in SQLite joining
    // with a NULL gives NULL, which would hide a product lacking one optional text. Matching
    // inside the text covers names and barcodes, while the separate barcode filter wants the whole
    // code. SQLite's own `lower` folds ASCII letters only. An empty filter matches everything, so
    // with neither given the newest products come back.
    auto statement = m_store.database().prepare(
        "SELECT id FROM central_products WHERE (?1 = '' OR instr(lower(trade_name_ar || ' ' || "
        "coalesce(trade_name_en, '') || ' ' || coalesce(scientific_name_ar, '') || ' ' || "
        "coalesce(scientific_name_en, '') || ' ' || coalesce(barcode, '')), lower(?1)) > 0) AND (?2 = '' OR "
        "barcode = ?2) ORDER BY id DESC LIMIT ?3");
    statement.bindText(1, query).bindText(2, barcode).bindInt(3, limitOf(context, 40, 100));
    Json products = Json::array();
    QList<qint64> ids;
    while (statement.step())
        ids.append(statement.columnInt(0));
    // The ids were read a moment ago, so the lookup is dereferenced without a check. Reading them
    // all first keeps the search statement from being stepped while `product` runs its own
    // queries.
    for (const qint64 id : ids)
        products.push_back(*m_catalog.product(id, organizationId));
    return HttpResponse::json(200, Json{{"data", std::move(products)}});
}

// Answers for one exact barcode: a blank one is a 422 and an unknown one a 404, unlike `search`,
// which returns an empty list when nothing matches.
HttpResponse CatalogRoutes::barcodeLookup(const RouteContext &context, qint64 organizationId)
{
    const QString barcode =
        PharmacyContext::queryValue(context.request, QStringLiteral("barcode")).value_or(QString()).trimmed();
    if (barcode.isEmpty())
        refuseField(QStringLiteral("barcode"), QStringLiteral("الباركود مطلوب."));
    auto statement = m_store.database().prepare("SELECT id FROM central_products WHERE barcode = ?1");
    statement.bindText(1, barcode);
    if (!statement.step())
        refuse(404, QStringLiteral("لا يوجد منتج بهذا الباركود في الكتالوج المركزي."));
    return HttpResponse::json(200,
                              Json{{"data", *m_catalog.product(statement.columnInt(0), organizationId)}});
}

HttpResponse CatalogRoutes::activate(const RouteContext &context, qint64 organizationId)
{
    const qint64 productId = pathId(context);
    // The product is looked up only for a usable id; an id of 0 falls into the same 404 as an
    // unknown product.
    const std::optional<Json> product = productId ? m_catalog.product(productId) : std::nullopt;
    if (!product)
        refuse(404, QStringLiteral("المنتج غير موجود في الكتالوج المركزي."));
    if (!context.body.is_object())
        refuseField(QStringLiteral("sale_price_iqd"), QStringLiteral("بيانات التفعيل غير صالحة."));
    const QString barcode = product->at("barcode").is_string() ? fromStd(product->at("barcode")) : QString();
    // An item already in stock ends the request with a 200 and `already_active`. This comes before
    // the amounts are read, so a repeated activation neither adds the sent quantity again nor
    // changes prices. The search goes by product and by barcode, as the pharmacy may hold the item
    // without having activated it here.
    if (const std::optional<InventoryItemRow> existing =
            m_catalog.itemFor(organizationId, productId, barcode))
        return HttpResponse::json(200, Json{{"status", "already_active"},
                                            {"message", "المادة مضافة إلى مخزون الصيدلية مسبقاً."},
                                            {"data", ManagementStore::itemJson(*existing)},
                                            {"meta", {{"product_id", productId}}}});
    const qint64 stock = amountOf(context.body, "stock_quantity", 0);
    Json fields{{"product_name", product->at("trade_name_ar")},
                {"purchase_price_iqd", amountOf(context.body, "purchase_price_iqd", 0)},
                {"sale_price_iqd", amountOf(context.body, "sale_price_iqd", 0)},
                {"minimum_stock_quantity", amountOf(context.body, "minimum_stock_quantity", 0)}};
    // The catalogue and the ledger name these members differently, hence the pairs. Null members
    // are skipped so that the ledger gets no nulls for texts the product lacks.
    for (const auto &[from, to] :
         {std::pair{"trade_name_en", "name_en"}, std::pair{"scientific_name_ar", "scientific_name"},
          std::pair{"dosage_form", "dosage_form"}, std::pair{"pack_size", "pack_size"},
          std::pair{"barcode", "barcode"}}) {
        if (product->at(from).is_string())
            fields[to] = product->at(from);
    }
    // The item has one scientific name: the Arabic one if the product has it, otherwise the
    // English one.
    if (!product->at("scientific_name_ar").is_string() && product->at("scientific_name_en").is_string())
        fields["scientific_name"] = product->at("scientific_name_en");
    for (const char *key : {"expiry_date", "shelf_location", "notes"}) {
        if (const QString text = trimmedText(context.body, key); !text.isEmpty())
            fields[key] = toStd(text);
    }
    const PharmacyLedger::Actor actor{organizationId, *context.userId, QString()};
    // The opening stock is booked as a purchase, and the callback ties the new item to its central
    // product. Without that tie, a product with no barcode would leave nothing in the item to
    // recognise it by.
    const LedgerOutcome outcome =
        m_catalog.createItem(actor, fields, stock, QStringLiteral("purchase"),
                             [productId](InventoryItemRow &row) { row.centralProductId = productId; });
    // The ledger checks texts and amounts itself; its status, message and field errors are passed
    // on unchanged.
    if (outcome.kind != LedgerOutcome::Kind::Applied)
        refuse(outcome.httpStatus, outcome.message, outcome.errors);
    return HttpResponse::json(201, Json{{"status", "activated"},
                                        {"message", "تمت إضافة المادة من الكتالوج إلى مخزون الصيدلية."},
                                        {"data", outcome.record},
                                        {"meta", {{"product_id", productId}}}});
}

// --- suggestions -------------------------------------------------------------

Json CatalogRoutes::suggestionJson(qint64 suggestionId)
{
    auto statement = m_store.database().prepare(
        "SELECT s.id, s.organization_id, o.name, s.suggested_name, s.suggested_barcode, s.scientific_name, "
        "s.dosage_form, s.pack_size, s.purchase_price_iqd, s.sale_price_iqd, s.notes, s.status, "
        "s.review_notes, "
        "s.product_id, s.import_row_id, s.created_at, s.reviewed_at FROM catalog_suggestions s JOIN "
        "organizations o "
        "ON o.id = s.organization_id WHERE s.id = ?1");
    statement.bindInt(1, suggestionId);
    statement.step();
    return Json{{"id", statement.columnInt(0)},
                {"organization_id", statement.columnInt(1)},
                {"pharmacy_name", toStd(statement.columnText(2))},
                {"suggested_name", toStd(statement.columnText(3))},
                {"suggested_barcode", columnText(statement, 4)},
                {"scientific_name", columnText(statement, 5)},
                {"dosage_form", columnText(statement, 6)},
                {"pack_size", columnText(statement, 7)},
                {"purchase_price_iqd", statement.columnInt(8)},
                {"sale_price_iqd", statement.columnInt(9)},
                {"notes", columnText(statement, 10)},
                {"status", toStd(statement.columnText(11))},
                {"review_notes", columnText(statement, 12)},
                {"product_id", statement.isNull(13) ? Json(nullptr) : Json(statement.columnInt(13))},
                {"import_row_id", statement.isNull(14) ? Json(nullptr) : Json(statement.columnInt(14))},
                {"source", statement.isNull(14) ? "manual" : "import"},
                {"created_at", toStd(statement.columnText(15))},
                {"reviewed_at", columnText(statement, 16)}};
}

// Shared by `submitSuggestion`, which passes no import row, and `applyImport`, which passes the
// row that made the item. The name is stored as it is given, so the caller has to make sure that
// it is not empty.
qint64 CatalogRoutes::insertSuggestion(qint64 organizationId, qint64 userId, const Json &fields,
                                       std::optional<qint64> importRowId)
{
    auto statement = m_store.database().prepare(
        "INSERT INTO catalog_suggestions (organization_id, suggested_name, suggested_barcode, "
        "scientific_name, "
        "dosage_form, pack_size, purchase_price_iqd, sale_price_iqd, notes, status, import_row_id, "
        "created_by, "
        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'pending', ?10, ?11, ?12)");
    statement.bindInt(1, organizationId).bindText(2, trimmedText(fields, "suggested_name"));
    int index = 3;
    // Binds parameters 3 to 6 in the order of the INSERT's columns. Blank texts become NULL, so a
    // suggestion sent with a barcode of spaces counts as having none when it is approved.
    for (const char *key : {"suggested_barcode", "scientific_name", "dosage_form", "pack_size"}) {
        const QString text = trimmedText(fields, key);
        text.isEmpty() ? statement.bindNull(index) : statement.bindText(index, text);
        ++index;
    }
    // A bad amount throws here, before the insert runs, so no half-checked suggestion is stored.
    statement.bindInt(7, amountOf(fields, "purchase_price_iqd", 0))
        .bindInt(8, amountOf(fields, "sale_price_iqd", 0));
    const QString notes = trimmedText(fields, "notes");
    notes.isEmpty() ? statement.bindNull(9) : statement.bindText(9, notes);
    importRowId ? statement.bindInt(10, *importRowId) : statement.bindNull(10);
    statement.bindInt(11, userId).bindText(12, CatalogStore::now());
    statement.run();
    // Has to be read before another insert on this connection, which would replace the id.
    return m_store.database().lastInsertRowId();
}

// The first column of the statement must be the id. `record` builds the answer for one id and is
// either `suggestionJson` or `jobJson`, which keeps the lists and the single answers in the same
// form and leaves the order and limit to the caller's query.
HttpResponse CatalogRoutes::listAnswer(SqliteStatement &statement, Json (CatalogRoutes::*record)(qint64))
{
    // The ids first: each record reads the database again.
    QList<qint64> ids;
    while (statement.step())
        ids.append(statement.columnInt(0));
    Json list = Json::array();
    for (const qint64 id : ids)
        list.push_back((this->*record)(id));
    return HttpResponse::json(200, Json{{"data", std::move(list)}});
}

HttpResponse CatalogRoutes::suggestions(const RouteContext &context, qint64 organizationId)
{
    auto statement = m_store.database().prepare(
        "SELECT id FROM catalog_suggestions WHERE organization_id = ?1 ORDER BY id DESC LIMIT ?2");
    statement.bindInt(1, organizationId).bindInt(2, limitOf(context, 50, 100));
    return listAnswer(statement, &CatalogRoutes::suggestionJson);
}

HttpResponse CatalogRoutes::submitSuggestion(const RouteContext &context, qint64 organizationId)
{
    if (trimmedText(context.body, "suggested_name").isEmpty())
        refuseField(QStringLiteral("suggested_name"), QStringLiteral("اسم المادة المقترحة مطلوب."));
    const qint64 id = insertSuggestion(organizationId, *context.userId, context.body, std::nullopt);
    return HttpResponse::json(201, Json{{"status", "pending"},
                                        {"message", "تم إرسال الاقتراح للمراجعة المركزية."},
                                        {"data", suggestionJson(id)},
                                        {"meta", Json::object()}});
}

// Covers the suggestions of all pharmacies, which is why the organisation id is not used. Without
// a status, or with "all", reviewed ones are listed too; a client that wants only open ones must
// ask for "pending". An unknown status gives an empty list, not an error.
HttpResponse CatalogRoutes::reviewQueue(const RouteContext &context, qint64)
{
    const QString status =
        PharmacyContext::queryValue(context.request, QStringLiteral("status")).value_or(QString()).trimmed();
    auto statement = m_store.database().prepare("SELECT id FROM catalog_suggestions WHERE (?1 = '' OR ?1 = "
                                                "'all' OR status = ?1) ORDER BY id DESC LIMIT ?2");
    statement.bindText(1, status).bindInt(2, limitOf(context, 50, 100));
    return listAnswer(statement, &CatalogRoutes::suggestionJson);
}

// The gate of the three review actions: it returns the id only while the suggestion is pending, so
// a suggestion is reviewed once and a second attempt gets a 409. It does not compare
// organisations, because reviewers work across pharmacies.
qint64 CatalogRoutes::pendingSuggestion(const RouteContext &context)
{
    const qint64 id = pathId(context);
    auto statement = m_store.database().prepare("SELECT status FROM catalog_suggestions WHERE id = ?1");
    statement.bindInt(1, id);
    if (!id || !statement.step())
        refuse(404, QStringLiteral("الاقتراح غير موجود."));
    if (statement.columnText(0) != u"pending")
        refuse(409, QStringLiteral("تمت مراجعة هذا الاقتراح مسبقاً."));
    return id;
}

namespace {

// Writes the result of a review without looking at the current status, so callers go through
// `pendingSuggestion` first. With no product given, `coalesce` keeps the stored `product_id`,
// which is how a rejection leaves it as it was. Blank notes become NULL.
void markReviewed(SqliteDatabase &db, qint64 id, const QString &status, const QString &notes,
                  std::optional<qint64> productId, qint64 reviewer)
{
    auto statement = db.prepare("UPDATE catalog_suggestions SET status = ?2, review_notes = ?3, product_id = "
                                "coalesce(?4, product_id), reviewed_by = ?5, reviewed_at = ?6 WHERE id = ?1");
    statement.bindInt(1, id).bindText(2, status);
    notes.isEmpty() ? statement.bindNull(3) : statement.bindText(3, notes);
    productId ? statement.bindInt(4, *productId) : statement.bindNull(4);
    statement.bindInt(5, reviewer).bindText(6, CatalogStore::now());
    statement.run();
}

} // namespace

HttpResponse CatalogRoutes::approveSuggestion(const RouteContext &context, qint64)
{
    const qint64 id = pendingSuggestion(context);
    const Json suggestion = suggestionJson(id);
    const Json barcode = suggestion.at("suggested_barcode");
    // A barcode belongs to one central product. The check stands before the insert so that a taken
    // code ends in a 409 with nothing written, and the reviewer links the suggestion to that
    // product instead. Suggestions without a barcode skip it.
    if (barcode.is_string()) {
        auto taken = m_store.database().prepare("SELECT 1 FROM central_products WHERE barcode = ?1");
        taken.bindText(1, fromStd(barcode));
        if (taken.step())
            refuse(409, QStringLiteral("الباركود مستخدم لمنتج في الكتالوج؛ اربط الاقتراح به بدلاً من قبوله."));
    }
    // The suggested name becomes the Arabic trade name. The suggested prices are not passed on:
    // they are the pharmacy's own and stay with the suggestion.
    const qint64 productId =
        m_catalog.insertProduct(Json{{"trade_name_ar", suggestion.at("suggested_name")},
                                     {"scientific_name_ar", suggestion.at("scientific_name")},
                                     {"dosage_form", suggestion.at("dosage_form")},
                                     {"pack_size", suggestion.at("pack_size")},
                                     {"barcode", barcode}});
    // Runs after the product is made because it stores the product's id; the suggestion is then
    // read again so that the answer shows its new status.
    markReviewed(m_store.database(), id, QStringLiteral("approved"),
                 trimmedText(context.body, "review_notes"), productId, *context.userId);
    return HttpResponse::json(200, Json{{"message", "تم قبول الاقتراح وإضافته إلى الكتالوج المركزي."},
                                        {"data", suggestionJson(id)},
                                        {"product", *m_catalog.product(productId)}});
}

HttpResponse CatalogRoutes::rejectSuggestion(const RouteContext &context, qint64)
{
    const qint64 id = pendingSuggestion(context);
    markReviewed(m_store.database(), id, QStringLiteral("rejected"),
                 trimmedText(context.body, "review_notes"), std::nullopt, *context.userId);
    return HttpResponse::json(200, Json{{"message", "تم رفض الاقتراح."}, {"data", suggestionJson(id)}});
}

HttpResponse CatalogRoutes::linkSuggestion(const RouteContext &context, qint64)
{
    const qint64 id = pendingSuggestion(context);
    const std::optional<qint64> productId = integerMember(context.body, "product_id");
    // The product is checked before anything is written, so an unknown id leaves the suggestion
    // pending and its product without a new barcode.
    if (!productId || !m_catalog.product(*productId))
        refuseField(QStringLiteral("product_id"), QStringLiteral("المنتج المركزي غير موجود."));
    // The barcode is the one the reviewer sends, not the one in the suggestion. If the conditions
    // of the update do not hold, it changes no row and the link still goes through, so the
    // product's barcode in the answer may differ from the one sent.
    const QString barcode = trimmedText(context.body, "barcode");
    if (!barcode.isEmpty()) {
        // The product takes the barcode when it has none and no other product has it.
        auto set = m_store.database().prepare("UPDATE central_products SET barcode = ?2 WHERE id = ?1 AND "
                                              "barcode IS NULL AND NOT EXISTS (SELECT 1 "
                                              "FROM central_products WHERE barcode = ?2)");
        set.bindInt(1, *productId).bindText(2, barcode);
        set.run();
    }
    markReviewed(m_store.database(), id, QStringLiteral("linked"), trimmedText(context.body, "review_notes"),
                 *productId, *context.userId);
    return HttpResponse::json(200, Json{{"message", "تم ربط الاقتراح بالمنتج المركزي."},
                                        {"data", suggestionJson(id)},
                                        {"product", *m_catalog.product(*productId)}});
}

// --- imports -----------------------------------------------------------------

Json CatalogRoutes::jobJson(qint64 jobId)
{
    auto statement = m_store.database().prepare(
        "SELECT id, status, source_name, file_name, total_rows, valid_rows, invalid_rows, duplicate_rows, "
        "mapping, "
        "cancel_reason, created_at, updated_at FROM catalog_import_jobs WHERE id = ?1");
    statement.bindInt(1, jobId);
    statement.step();
    return Json{{"id", statement.columnInt(0)},
                {"status", toStd(statement.columnText(1))},
                {"source_name", toStd(statement.columnText(2))},
                {"file_name", columnText(statement, 3)},
                {"total_rows", statement.columnInt(4)},
                {"valid_rows", statement.columnInt(5)},
                {"invalid_rows", statement.columnInt(6)},
                {"duplicate_rows", statement.columnInt(7)},
                {"mapping", parseJson(statement.columnText(8).toUtf8()).value_or(Json::object())},
                {"cancel_reason", columnText(statement, 9)},
                {"created_at", toStd(statement.columnText(10))},
                {"updated_at", toStd(statement.columnText(11))}};
}

namespace {

// `rowJson` reads these by position, 0 for the id up to 11 for the raw payload, so a new column
// belongs at the end or every later index there shifts. Both `importJob` and `rowDecision` select
// with this list.
constexpr const char *rowColumns =
    "id, row_number, normalized_payload, validation_status, validation_errors, "
    "duplicate_flags, decision_action, product_id, decision_payload, apply_status, "
    "inventory_item_id, raw_payload";

} // namespace

Json CatalogRoutes::rowJson(const SqliteStatement &statement)
{
    // Lists and maps are stored as JSON text; some servers answer them so.
    const auto structured = [&](int column, const Json &empty) -> Json {
        const QString text = statement.isNull(column) ? QString() : statement.columnText(column);
        // With the switch on, a map holding a name is sent as a string containing that JSON, and a
        // missing list as the string "[]". A client must be able to read both forms.
        if (m_rowsAsText)
            return toStd(text.isEmpty() ? QString::fromUtf8(dumpJson(empty)) : text);
        return text.isEmpty() ? empty : parseJson(text.toUtf8()).value_or(empty);
    };
    return Json{{"id", statement.columnInt(0)},
                {"row_number", statement.columnInt(1)},
                {"normalized_payload", structured(2, Json::object())},
                {"validation_status", toStd(statement.columnText(3))},
                {"validation_errors", structured(4, Json::array())},
                {"duplicate_flags", structured(5, Json::array())},
                {"decision_action", columnText(statement, 6)},
                {"product_id", statement.isNull(7) ? Json(nullptr) : Json(statement.columnInt(7))},
                {"decision_payload", statement.isNull(8) ? Json(nullptr) : structured(8, Json::object())},
                {"apply_status", columnText(statement, 9)},
                {"inventory_item_id", statement.isNull(10) ? Json(nullptr) : Json(statement.columnInt(10))},
                {"raw_payload", structured(11, Json::object())}};
}

// Finds the job of the path and ties it to the pharmacy. A job of another pharmacy gets the same
// 404 as one that does not exist. Handlers with a job in their path call this before anything else
// that uses the id.
qint64 CatalogRoutes::jobOf(const RouteContext &context, qint64 organizationId)
{
    const qint64 id = pathId(context);
    auto statement = m_store.database().prepare(
        "SELECT 1 FROM catalog_import_jobs WHERE id = ?1 AND organization_id = ?2");
    statement.bindInt(1, id).bindInt(2, organizationId);
    if (!id || !statement.step())
        refuse(404, QStringLiteral("ملف الاستيراد غير موجود."));
    return id;
}

HttpResponse CatalogRoutes::importJobs(const RouteContext &context, qint64 organizationId)
{
    auto statement = m_store.database().prepare(
        "SELECT id FROM catalog_import_jobs WHERE organization_id = ?1 ORDER BY id DESC LIMIT ?2");
    statement.bindInt(1, organizationId).bindInt(2, limitOf(context, 50, 100));
    return listAnswer(statement, &CatalogRoutes::jobJson);
}

HttpResponse CatalogRoutes::importJob(const RouteContext &context, qint64 organizationId)
{
    const qint64 id = jobOf(context, organizationId);
    // The joined text lives until the end of this statement, long enough for `prepare` to read it.
    // The id breaks ties so that rows come in a fixed order.
    auto statement = m_store.database().prepare(
        QByteArray(QByteArray("SELECT ") + rowColumns +
                   " FROM catalog_import_rows WHERE job_id = ?1 ORDER BY row_number, id")
            .constData());
    statement.bindInt(1, id);
    Json rows = Json::array();
    while (statement.step())
        rows.push_back(rowJson(statement));
    return HttpResponse::json(200, Json{{"data", jobJson(id)}, {"rows", std::move(rows)}});
}

// Lets `createImport` tell whether a row without a name could still be activated as an existing
// product. An empty barcode answers false without a query.
bool CatalogRoutes::centralProductWithBarcode(const QString &barcode)
{
    if (barcode.isEmpty())
        return false;
    auto statement = m_store.database().prepare("SELECT 1 FROM central_products WHERE barcode = ?1 LIMIT 1");
    statement.bindText(1, barcode);
    return statement.step();
}

// Stores a job and its checked rows as a preview; stock is only looked at, not changed. Faults of
// the request as a whole refuse it before anything is written, while faults of a single row are
// stored with that row so that the pharmacist sees them all at once.
HttpResponse CatalogRoutes::createImport(const RouteContext &context, qint64 organizationId)
{
    const Json &body = context.body;
    const QString source = trimmedText(body, "source_name");
    if (source.isEmpty())
        refuseField(QStringLiteral("source_name"), QStringLiteral("اسم مصدر الاستيراد مطلوب."));
    const Json mapping = body.is_object() ? body.value("mapping", Json()) : Json();
    if (!mapping.is_object())
        refuseField(QStringLiteral("mapping"), QStringLiteral("ربط الأعمدة غير صالح."));
    // From import target to the column title in the file, for instance "name" to "Item". Targets
    // with a blank title are left out, and their values are then absent from each row.
    QHash<QString, QString> columns;
    for (const char *target : importTargets) {
        const QString title = trimmedText(mapping, target);
        if (!title.isEmpty())
            columns.insert(QString::fromLatin1(target), title);
    }
    // Without either column each row would fail the check for a name or barcode further down, so
    // the mapping is refused as a whole.
    if (!columns.contains(QStringLiteral("name")) && !columns.contains(QStringLiteral("barcode")))
        refuseField(QStringLiteral("mapping"), QStringLiteral("اربط عمود الاسم أو الباركود على الأقل."));
    const Json rows = body.is_object() ? body.value("rows", Json()) : Json();
    if (!rows.is_array() || rows.empty())
        refuseField(QStringLiteral("rows"), QStringLiteral("لا توجد صفوف للاستيراد."));
    if (rows.size() > importRowLimit)
        refuseField(QStringLiteral("rows"), QStringLiteral("الحد الأعلى في المعاينة الواحدة هو 500 صف."));

    SqliteDatabase &db = m_store.database();
    const QString now = CatalogStore::now();
    // The job is inserted before its rows because they carry its id. The counts start at 0 and are
    // filled in after the loop; `?7` serves as both creation and update time.
    auto job = db.prepare(
        "INSERT INTO catalog_import_jobs (organization_id, status, source_name, file_name, mapping, "
        "total_rows, valid_rows, invalid_rows, duplicate_rows, created_by, created_at, updated_at) "
        "VALUES (?1, 'preview_ready', ?2, ?3, ?4, ?5, 0, 0, 0, ?6, ?7, ?7)");
    const QString fileName = trimmedText(body, "file_name");
    job.bindInt(1, organizationId).bindText(2, source);
    fileName.isEmpty() ? job.bindNull(3) : job.bindText(3, fileName);
    job.bindText(4, QString::fromUtf8(dumpJson(mapping))).bindInt(5, qint64(rows.size()));
    job.bindInt(6, *context.userId).bindText(7, now);
    job.run();
    const qint64 jobId = db.lastInsertRowId();

    qint64 valid = 0;
    qint64 invalid = 0;
    qint64 duplicates = 0;
    // Every row of a barcode that the file repeats is flagged, the first
    // too: the pharmacist decides each of them knowing of the others.
    QHash<QString, int> barcodeUses;
    // A pass of its own, because the first row with a barcode cannot know that a later one repeats
    // it. The codes go through `cellText`, so the number 123 and the text " 123 " count as the
    // same barcode. If no barcode column is mapped there is nothing to count and the loop ends.
    for (const Json &row : rows) {
        if (!row.is_object())
            continue;
        const auto column = columns.constFind(QStringLiteral("barcode"));
        if (column == columns.cend())
            break;
        if (const QString barcode = cellText(row.value(toStd(column.value()), Json())); !barcode.isEmpty())
            ++barcodeUses[barcode];
    }
    int number = 0;
    for (const Json &row : rows) {
        // Counts from 1 and includes entries that are not objects, so the number matches the
        // position in the sent list.
        ++number;
        Json normalized = Json::object();
        Json errors = Json::array();
        Json flags = Json::array();
        for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
            const Json cell = row.is_object() ? row.value(toStd(it.value()), Json()) : Json();
            const QString text = cellText(cell);
            // The normalized row holds only texts that are not empty, all of them strings. The
            // reads below and `ImportRowValues` depend on both: a key that is present has a value,
            // and it can be read as a string.
            if (!text.isEmpty())
                normalized[toStd(it.key())] = toStd(text);
        }
        const QString name = fromStd(normalized.value("name", std::string()));
        const QString barcode = fromStd(normalized.value("barcode", std::string()));
        if (!row.is_object())
            errors.push_back("الصف ليس سجلاً صالحاً.");
        else if (name.isEmpty() && barcode.isEmpty())
            errors.push_back("الاسم أو الباركود مطلوب.");
        for (const auto &[key, text] :
             {std::pair{"purchase_price", "سعر الشراء يجب أن يكون رقماً صحيحاً غير سالب."},
              std::pair{"sale_price", "سعر البيع يجب أن يكون رقماً صحيحاً غير سالب."},
              std::pair{"quantity", "الكمية يجب أن تكون رقماً صحيحاً غير سالب."}}) {
            // Only a cell with text is checked; a blank price or quantity is no error and counts
            // as 0 when the row is applied. "1,250" passes, "12.5" and "-3" do not.
            if (normalized.contains(key) && !wholeNumber(fromStd(normalized.at(key))))
                errors.push_back(text);
        }
        // Only an ISO date that exists passes: "2026-02-28" is accepted, "2026-02-30" and
        // "28/02/2026" are errors.
        if (normalized.contains("expiry_date") &&
            !QDate::fromString(fromStd(normalized.at("expiry_date")), Qt::ISODate).isValid())
            errors.push_back("تاريخ الانتهاء غير صالح (YYYY-MM-DD).");
        if (errors.empty()) {
            // What the apply would refuse is refused here, on its row: the
            // texts and amounts of the item the row would make, and a row
            // without a name that could not be linked to a product instead.
            Json fields = ImportRowValues{Json::object(), normalized}.operationalFields();
            ImportRowValues{Json::object(), normalized}.addRowIdentity(fields);
            // A row with only a barcode passes if the central catalogue has that code, since it
            // can be activated as that product. It then still meets the ledger's check, with the
            // barcode standing as its name.
            if (name.isEmpty() && !centralProductWithBarcode(barcode))
                errors.push_back("اسم المادة مطلوب، ولا يطابق باركود الصف منتجاً مركزياً يمكن ربطه.");
            else if (const std::optional<LedgerOutcome> refused = PharmacyLedger::refusalOfItemFields(fields))
                errors.push_back(toStd(rowErrorOf(*refused)));
        }
        // Flags are hints and not errors: a flagged row can still be applied. The stock is
        // searched by barcode alone, because a row has no central product until one is chosen for
        // it.
        if (!barcode.isEmpty()) {
            if (barcodeUses.value(barcode) > 1)
                flags.push_back("باركود مكرر في الملف.");
            if (m_catalog.itemFor(organizationId, std::nullopt, barcode))
                flags.push_back("المادة موجودة في مخزون الصيدلية.");
        }
        // Errors outrank flags. A duplicate counts as valid too, so valid and invalid add up to
        // the total: of 10 rows with 2 invalid and 3 duplicates, 8 are valid and 3 of those 8 are
        // duplicates. An invalid row keeps its flags but is not counted among the duplicates.
        QString status = QStringLiteral("ready");
        if (!errors.empty()) {
            status = QStringLiteral("invalid");
            ++invalid;
        } else if (!flags.empty()) {
            status = QStringLiteral("duplicate");
            ++duplicates;
            ++valid;
        } else {
            ++valid;
        }
        auto insert =
            db.prepare("INSERT INTO catalog_import_rows (job_id, row_number, raw_payload, "
                       "normalized_payload, validation_status, validation_errors, duplicate_flags) VALUES "
                       "(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        // The decision is not set here, and `applyImport` reads that as undecided: even a row that
        // is ready needs a decision. An entry that was not an object is stored with an empty raw
        // payload.
        insert.bindInt(1, jobId).bindInt(2, number);
        insert.bindText(3, QString::fromUtf8(dumpJson(row.is_object() ? row : Json::object())));
        insert.bindText(4, QString::fromUtf8(dumpJson(normalized))).bindText(5, status);
        insert.bindText(6, QString::fromUtf8(dumpJson(errors)))
            .bindText(7, QString::fromUtf8(dumpJson(flags)));
        insert.run();
    }
    auto counts = db.prepare("UPDATE catalog_import_jobs SET valid_rows = ?2, invalid_rows = ?3, "
                             "duplicate_rows = ?4 WHERE id = ?1");
    counts.bindInt(1, jobId).bindInt(2, valid).bindInt(3, invalid).bindInt(4, duplicates);
    counts.run();
    return HttpResponse::json(201, Json{{"message", "تم إنشاء معاينة الاستيراد."},
                                        {"data", jobJson(jobId)},
                                        {"summary",
                                         {{"total_rows", qint64(rows.size())},
                                          {"valid_rows", valid},
                                          {"invalid_rows", invalid},
                                          {"duplicate_rows", duplicates}}}});
}

namespace {

// A job that still takes decisions, cancellation and apply.
void requireOpen(SqliteDatabase &db, qint64 jobId)
{
    auto statement = db.prepare("SELECT status FROM catalog_import_jobs WHERE id = ?1");
    statement.bindInt(1, jobId);
    statement.step();
    const QString status = statement.columnText(0);
    if (status == u"cancelled")
        refuse(409, QStringLiteral("ملف الاستيراد ملغي."));
    if (status == u"applied")
        refuse(409, QStringLiteral("تم تطبيق ملف الاستيراد مسبقاً."));
}

// Moves the update time and, if a status is given, the status. An empty one is bound as NULL, and
// `coalesce` then keeps the stored status, as after a row decision.
void touch(SqliteDatabase &db, qint64 jobId, const QString &status)
{
    auto statement = db.prepare(
        "UPDATE catalog_import_jobs SET status = coalesce(?2, status), updated_at = ?3 WHERE id = ?1");
    statement.bindInt(1, jobId);
    status.isEmpty() ? statement.bindNull(2) : statement.bindText(2, status);
    statement.bindText(3, CatalogStore::now());
    statement.run();
}

} // namespace

// Stores the decision for one row and returns the row as it now stands. A decision may be changed
// while the job is open, and each call replaces action, product and payload together: a payload
// that is not sent again is cleared.
HttpResponse CatalogRoutes::rowDecision(const RouteContext &context, qint64 organizationId)
{
    SqliteDatabase &db = m_store.database();
    const qint64 jobId = jobOf(context, organizationId);
    requireOpen(db, jobId);
    const qint64 rowId = pathId(context, "rowId");
    // The row is looked up together with its job, so a row id from another job, perhaps another
    // pharmacy's, gives a 404.
    auto row = db.prepare("SELECT apply_status FROM catalog_import_rows WHERE id = ?1 AND job_id = ?2");
    row.bindInt(1, rowId).bindInt(2, jobId);
    if (!rowId || !row.step())
        refuse(404, QStringLiteral("صف الاستيراد غير موجود."));
    if (!row.isNull(0) && row.columnText(0) == u"applied")
        refuse(409, QStringLiteral("تم تطبيق هذا الصف مسبقاً."));
    const QString action = trimmedText(context.body, "action");
    if (action != u"activate_existing_product" && action != u"create_local_and_suggest" && action != u"skip")
        refuseField(QStringLiteral("action"), QStringLiteral("قرار صف الاستيراد غير صالح."));
    std::optional<qint64> productId;
    if (context.body.contains("product_id") && !context.body.at("product_id").is_null()) {
        // A product that is sent has to exist whatever the action, although only
        // `activate_existing_product` requires one and stores it.
        productId = integerMember(context.body, "product_id");
        if (!productId || !m_catalog.product(*productId))
            refuseField(QStringLiteral("product_id"), QStringLiteral("المنتج المركزي غير موجود."));
    }
    if (action == u"activate_existing_product" && !productId)
        refuseField(QStringLiteral("product_id"), QStringLiteral("اختيار المنتج المركزي مطلوب."));
    const Json payload = context.body.value("decision_payload", Json());
    if (!payload.is_null() && !payload.is_object())
        refuseField(QStringLiteral("decision_payload"), QStringLiteral("بيانات القرار غير صالحة."));
    // Called only for the check: a negative or too large amount throws here, before the update,
    // and the returned values are not needed. The payload's texts are not checked at this point;
    // they meet the ledger in `applyImport`, where `refuseRow` names the row.
    for (const char *key : {"purchase_price_iqd", "sale_price_iqd", "quantity", "minimum_stock_quantity"})
        amountOf(payload.is_object() ? payload : Json::object(), key, 0);

    auto update =
        db.prepare("UPDATE catalog_import_rows SET decision_action = ?2, product_id = ?3, decision_payload "
                   "= ?4 WHERE id = ?1");
    update.bindInt(1, rowId).bindText(2, action);
    // Any other action clears the product, so a row changed from activation to "skip" does not
    // keep the product chosen before.
    productId &&action == u"activate_existing_product" ? update.bindInt(3, *productId) : update.bindNull(3);
    payload.is_object() ? update.bindText(4, QString::fromUtf8(dumpJson(payload))) : update.bindNull(4);
    update.run();
    touch(db, jobId, QString());
    auto read =
        db.prepare(QByteArray(QByteArray("SELECT ") + rowColumns + " FROM catalog_import_rows WHERE id = ?1")
                       .constData());
    read.bindInt(1, rowId);
    read.step();
    return HttpResponse::json(200, Json{{"message", "تم حفظ قرار الصف."}, {"data", rowJson(read)}});
}

// Closes an open job without touching its rows, which can still be read through `importJob`.
// Cancelling is final, since `requireOpen` then refuses decisions, apply and a second
// cancellation. The reason is optional and stored as NULL when blank.
HttpResponse CatalogRoutes::cancelImport(const RouteContext &context, qint64 organizationId)
{
    SqliteDatabase &db = m_store.database();
    const qint64 jobId = jobOf(context, organizationId);
    requireOpen(db, jobId);
    auto statement = db.prepare("UPDATE catalog_import_jobs SET cancel_reason = ?2 WHERE id = ?1");
    const QString reason = trimmedText(context.body, "reason");
    statement.bindInt(1, jobId);
    reason.isEmpty() ? statement.bindNull(2) : statement.bindText(2, reason);
    statement.run();
    touch(db, jobId, QStringLiteral("cancelled"));
    return HttpResponse::json(200, Json{{"message", "تم إلغاء ملف الاستيراد."}, {"data", jobJson(jobId)}});
}

// Turns the decided rows into stock. It first reads all rows and refuses the whole job if one is
// undecided, invalid without being skipped, or blocked by its barcode; only then does it write,
// row by row in file order, and close the job.
HttpResponse CatalogRoutes::applyImport(const RouteContext &context, qint64 organizationId)
{
    SqliteDatabase &db = m_store.database();
    const qint64 jobId = jobOf(context, organizationId);
    // Job 12 needs exactly `APPLY_IMPORT_JOB_12`, so a confirmation for one job does not pass for
    // another. The expected phrase is given in the refusal. This is checked before the status, so
    // a wrong phrase on a closed job gives a 422 and not a 409.
    const QString expected = QStringLiteral("APPLY_IMPORT_JOB_%1").arg(jobId);
    if (trimmedText(context.body, "confirmation") != expected)
        refuseField(QStringLiteral("confirmation"),
                    QStringLiteral("عبارة التأكيد غير مطابقة: %1").arg(expected));
    requireOpen(db, jobId);

    // One import row as read at the start. An empty `action` means undecided.
    struct Row
    {
        qint64 id;
        qint64 number;
        QString status;
        QString action;
        std::optional<qint64> productId;
        Json normalized;
        Json payload;
    };
    QList<Row> rows;
    auto read = db.prepare("SELECT id, validation_status, decision_action, product_id, normalized_payload, "
                           "decision_payload, row_number FROM catalog_import_rows WHERE job_id = ?1 "
                           "ORDER BY row_number, id");
    read.bindInt(1, jobId);
    // All rows are copied out before the loop below updates the same table. Column 6 is the row
    // number, selected last though it is the second member.
    while (read.step()) {
        rows.append(Row{read.columnInt(0), read.columnInt(6), read.columnText(1),
                        read.isNull(2) ? QString() : read.columnText(2),
                        read.isNull(3) ? std::nullopt : std::optional<qint64>(read.columnInt(3)),
                        parseJson(read.columnText(4).toUtf8()).value_or(Json::object()),
                        read.isNull(5) ? Json::object()
                                       : parseJson(read.columnText(5).toUtf8()).value_or(Json::object())});
    }
    qint64 undecided = 0;
    qint64 invalidKept = 0;
    for (const Row &row : rows) {
        // Undecided rows are reported first. An invalid row needs an explicit "skip": it is not
        // dropped by itself, so the pharmacist has seen each row that will not be imported.
        undecided += row.action.isEmpty() ? 1 : 0;
        invalidKept += row.status == u"invalid" && row.action != u"skip" ? 1 : 0;
    }
    if (undecided > 0)
        refuse(409, QStringLiteral("يوجد %1 صف بلا قرار؛ قرر كل الصفوف قبل التطبيق.").arg(undecided));
    if (invalidKept > 0)
        refuse(409, QStringLiteral("يوجد %1 صف غير صالح لم يُتجاهل.").arg(invalidKept));

    // A row decided "create a local item and suggest" makes a new item of
    // its own. Its barcode may not be one the stock holds or one another
    // such row takes: the item could not be made as decided, and adding to
    // the item of that barcode instead would lose the row's name, prices,
    // shelf and expiry. Nothing is written while any row is so.
    {
        // Row numbers by barcode, for rows that are to make a local item. Rows without a barcode
        // cannot clash and are left out, as are rows linked to a product, since those may join an
        // item already in stock.
        QHash<QString, QList<qint64>> creating;
        QList<qint64> blocked;
        for (const Row &row : rows) {
            const QString barcode = fromStd(row.normalized.value("barcode", std::string()));
            if (row.action != u"create_local_and_suggest" || barcode.isEmpty())
                continue;
            creating[barcode].append(row.number);
            if (m_catalog.itemFor(organizationId, std::nullopt, barcode))
                blocked.append(row.number);
        }
        for (const QList<qint64> &numbers : std::as_const(creating)) {
            if (numbers.size() > 1)
                blocked.append(numbers);
        }
        if (!blocked.isEmpty()) {
            // A row can be listed for both reasons. If rows 2 and 5 share a barcode that the stock
            // holds, the list is 2, 5, 2, 5; sorting gives 2, 2, 5, 5 and `unique` leaves 2, 5.
            // The sort is needed because `unique` drops only neighbours and the hash has no fixed
            // order.
            std::sort(blocked.begin(), blocked.end());
            blocked.erase(std::unique(blocked.begin(), blocked.end()), blocked.end());
            QStringList shown;
            for (const qint64 number : std::as_const(blocked))
                shown.append(QString::number(number));
            refuse(409, QStringLiteral("لا يمكن إنشاء مادة محلية بباركود موجود في المخزون أو مكرر في الملف "
                                       "(الصفوف: %1). اربط كل صف منها بمنتج أو تجاهله، ثم طبّق.")
                            .arg(shown.join(QStringLiteral("، "))));
        }
    }

    const PharmacyLedger::Actor actor{organizationId, *context.userId, QString()};
    const QString note = QStringLiteral("استيراد %1").arg(jobId);
    qint64 applied = 0, skipped = 0, movements = 0, activated = 0, localItems = 0, suggestions = 0;
    for (const Row &row : rows) {
        const ImportRowValues values{row.payload, row.normalized};
        std::optional<qint64> itemId;
        if (row.action == u"skip") {
            ++skipped;
        } else {
            const qint64 quantity = values.number("quantity", "quantity");
            Json fields = values.operationalFields();
            // Only an activation carries a product. For a local item this stays empty, which leads
            // to the row's own identity, an unlinked item and a suggestion.
            std::optional<qint64> productId =
                row.action == u"activate_existing_product" ? row.productId : std::nullopt;
            const std::optional<Json> product = productId ? m_catalog.product(*productId) : std::nullopt;
            // A linked row goes by the product's barcode and ignores the one in the file; a local
            // one goes by its own. A product without a barcode gives an empty string, leaving the
            // product id to search by.
            const QString barcode =
                product ? (product->at("barcode").is_string() ? fromStd(product->at("barcode")) : QString())
                        : fromStd(row.normalized.value("barcode", std::string()));
            // Asked for each row in turn and not once up front, so that an item made by an earlier
            // row of this job can be met here and joined.
            if (const std::optional<InventoryItemRow> existing =
                    m_catalog.itemFor(organizationId, productId, barcode)) {
                itemId = existing->id;
                if (!m_catalog.addStock(actor, existing->id, quantity, QStringLiteral("purchase"), note))
                    refuse(422,
                           QStringLiteral("الصف %1: الكمية الناتجة تتجاوز الحد المسموح.").arg(row.number));
                // A quantity of 0 is not counted as a stock movement, here and for new items
                // below.
                movements += quantity > 0 ? 1 : 0;
                // The prices, alert level, shelf and expiry decided for the row
                // go to the item it joins; an amount left at 0 keeps the item's.
                Json changes = Json::object();
                for (const char *key : {"purchase_price_iqd", "sale_price_iqd", "minimum_stock_quantity"}) {
                    if (fields.at(key).get<qint64>() > 0)
                        changes[key] = fields.at(key);
                }
                // These texts are present only if the row or its decision gave them, so an empty
                // cell does not wipe the item's shelf or expiry. Notes are not carried over to an
                // item that already exists.
                for (const char *key : {"shelf_location", "expiry_date"}) {
                    if (fields.contains(key))
                        changes[key] = fields.at(key);
                }
                if (!changes.empty()) {
                    const LedgerOutcome outcome = m_catalog.ledger().updateItem(actor, existing->id, changes);
                    if (outcome.kind != LedgerOutcome::Kind::Applied)
                        refuseRow(row.number, outcome);
                }
            } else {
                // The catalogue's name and identity replace those of the file for a linked row.
                // Prices, alert level, shelf, notes and expiry still come from the row and its
                // decision.
                if (product) {
                    fields["product_name"] = product->at("trade_name_ar");
                    for (const auto &[from, to] :
                         {std::pair{"scientific_name_ar", "scientific_name"},
                          std::pair{"dosage_form", "dosage_form"}, std::pair{"pack_size", "pack_size"},
                          std::pair{"barcode", "barcode"}}) {
                        if (product->at(from).is_string())
                            fields[to] = product->at(from);
                    }
                } else {
                    values.addRowIdentity(fields);
                }
                const LedgerOutcome outcome = m_catalog.createItem(
                    actor, fields, quantity, QStringLiteral("purchase"),
                    [productId](InventoryItemRow &item) { item.centralProductId = productId; });
                if (outcome.kind != LedgerOutcome::Kind::Applied)
                    refuseRow(row.number, outcome);
                itemId = outcome.recordId;
                movements += quantity > 0 ? 1 : 0;
                if (product) {
                    ++activated;
                } else {
                    ++localItems;
                    // A local item is also offered to the central catalogue, with the identity it
                    // was created with. The row id marks the suggestion as coming from an import.
                    // Name and prices are set on this path and read with `at()`; the other texts
                    // may be missing and are passed as null, which the insert stores as NULL.
                    insertSuggestion(organizationId, *context.userId,
                                     Json{{"suggested_name", fields.at("product_name")},
                                          {"suggested_barcode", fields.value("barcode", Json(nullptr))},
                                          {"scientific_name", fields.value("scientific_name", Json(nullptr))},
                                          {"dosage_form", fields.value("dosage_form", Json(nullptr))},
                                          {"pack_size", fields.value("pack_size", Json(nullptr))},
                                          {"purchase_price_iqd", fields.at("purchase_price_iqd")},
                                          {"sale_price_iqd", fields.at("sale_price_iqd")},
                                          {"notes", toStd(note)}},
                                     row.id);
                    ++suggestions;
                }
            }
            // Counts rows that joined an existing item as well as those that made one. With 10
            // rows, 2 skipped, 3 activated and 4 local, 8 are applied and the remaining 1 joined
            // an item in stock.
            ++applied;
        }
        auto mark = db.prepare(
            "UPDATE catalog_import_rows SET apply_status = ?2, inventory_item_id = ?3 WHERE id = ?1");
        // Skipped rows are marked too, without an item, so that after the apply each row shows
        // what became of it.
        mark.bindInt(1, row.id).bindText(2, row.action == u"skip" ? QStringLiteral("skipped")
                                                                  : QStringLiteral("applied"));
        itemId ? mark.bindInt(3, *itemId) : mark.bindNull(3);
        mark.run();
    }
    // Set only after the last row is done; from here on `requireOpen` refuses a second apply,
    // which would book the quantities again.
    touch(db, jobId, QStringLiteral("applied"));
    return HttpResponse::json(200, Json{{"message", "تم تطبيق الاستيراد على مخزون الصيدلية."},
                                        {"data", jobJson(jobId)},
                                        {"summary",
                                         {{"applied_rows", applied},
                                          {"skipped_rows", skipped},
                                          {"stock_movements", movements},
                                          {"activated_products", activated},
                                          {"local_items", localItems},
                                          {"suggestions", suggestions}}}});
}

} // namespace korvi::devserver
