/*
 * Serves the pharmacy management API: sales, inventory, reports, dashboard and profile, plus
 * control routes that inspect or stage data. Reads and writes are registered through addRead and
 * addWrite, which first resolve the caller to a pharmacy id or a refusal, so the handlers start
 * from a settled organization. Writes go on to the ledger inside a transaction, where a client's
 * operation id is looked up first and a repeated one is answered without running the write again.
 * The stores, reports and ledger all work on the same database object.
 */
#include "devserver/management_routes.h"

#include "devserver/json_util.h"
#include "devserver/pharmacy_context.h"
#include "devserver/pharmacy_rights.h"

#include <QDateTime>

namespace korvi::devserver {

namespace {

const QString managementBase = QStringLiteral("/api/v1/pharmacy/management");
const QString invalidInput = QStringLiteral("البيانات المدخلة غير صالحة.");

// Reports one bad field in the same 422 shape for query and body errors, with the field name as
// the key of the error list.
HttpResponse invalidQuery(const QString &field, const QString &text)
{
    return HttpResponse::error(422, invalidInput, {{field, {text}}});
}

// A date filter: year-month-day, or a date-time whose date is taken.
// Absent or empty gives no bound; anything else unreadable is an error.
std::optional<std::optional<QDate>> dateFilter(const HttpRequest &request, const QString &key)
{
    // The two optionals mean different things: an empty outer one is unreadable input that the
    // caller must refuse, an empty inner one is no bound at all. Callers therefore test the outer
    // one before they dereference it.
    const QString text = PharmacyContext::queryValue(request, key).value_or(QString()).trimmed();
    if (text.isEmpty())
        return std::optional<QDate>();
    // Only the first ten characters are read, so 2024-05-01T10:30 gives the first of May and
    // whatever follows the date is ignored.
    const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return std::optional<QDate>(date);
}

// Gives nothing for text that is not a number and for zero or negative ids, so callers can use 0
// to mean no usable id.
std::optional<qint64> pathId(const RouteContext &context)
{
    bool ok = false;
    const qint64 id = context.request.pathParams.value(QStringLiteral("id")).toLongLong(&ok);
    return ok && id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

// Chosen by the end of the request path; creating an item and updating one such as /inventory/7
// both fall through to the last text. A new kind of write needs its own case here, or it is
// announced as a saved item.
const char *successMessage(const QString &path)
{
    if (path.endsWith(u"/sales"))
        return "تم تسجيل البيع.";
    if (path.endsWith(u"/profile"))
        return "تم تحديث بيانات الصيدلية.";
    if (path.endsWith(u"/adjust-stock"))
        return "تم تسجيل حركة المخزون.";
    return "تم حفظ المادة.";
}

} // namespace

// Everything is built on the one database of the store. The transaction in addWrite depends on
// this: it has to cover what the ledger writes and what the sync store records.
ManagementRoutes::ManagementRoutes(DevStore &store)
    : m_store(store)
    , m_management(store.database())
    , m_reports(store.database())
    , m_ledger(store.database())
    , m_sync(store.database())
{}

void ManagementRoutes::addRead(Router &api, const QString &path, QStringList rights, Read read)
{
    // The lambda outlives this call, so the rights list and the member pointer are captured by
    // value.
    api.add(
        "GET", managementBase + path,
        [this, read, rights](const RouteContext &context) {
            // Yields either the pharmacy id or a finished refusal, which goes out unchanged before
            // the handler runs.
            const std::variant<qint64, HttpResponse> resolved =
                PharmacyContext::resolve(m_store, context, rights);
            if (const HttpResponse *refusal = std::get_if<HttpResponse>(&resolved))
                return *refusal;
            return (this->*read)(context, std::get<qint64>(resolved));
        },
        true);
}

void ManagementRoutes::addWrite(Router &api, const QByteArray &method, const QString &path,
                                QStringList rights, const QString &operationType, Write write)
{
    api.add(
        method, managementBase + path,
        [this, write, rights, operationType](const RouteContext &context) {
            const std::variant<qint64, HttpResponse> resolved =
                PharmacyContext::resolve(m_store, context, rights);
            if (const HttpResponse *refusal = std::get_if<HttpResponse>(&resolved))
                return *refusal;
            // Runs before the transaction, so a body that does not fit the resolved pharmacy is
            // refused without touching the database.
            if (std::optional<HttpResponse> mismatch =
                    PharmacyRights::bodyMismatch(context, std::get<qint64>(resolved)))
                return *mismatch;
            const PharmacyLedger::Actor actor{std::get<qint64>(resolved), *context.userId, QString()};
            // The sale keeps its own id in the sale it made; the other writes
            // are remembered the way the push remembers them, so a device
            // that repeats a write whose answer it lost, online or from its
            // outbox, never applies it twice, and an id is never taken by
            // two kinds of write.
            const QString operationId =
                stringMember(context.body, "client_operation_id").value_or(QString()).trimmed();
            std::optional<SyncStore::AppliedOperation> repeat;
            LedgerOutcome outcome;
            // Lookup, write and record share one transaction, so a write is not committed without
            // the entry that lets a repeat be recognised.
            m_store.database().transaction([&] {
                if (!operationId.isEmpty()) {
                    repeat = m_sync.appliedOperation(actor.organizationId, operationId);
                    // Leaves only the lambda. The outcome then stays at its default, which is why
                    // the repeat is dealt with first once the transaction is over.
                    if (repeat)
                        return;
                }
                outcome = (this->*write)(context, actor);
                // Only an applied write is remembered, so a refused one can be corrected and sent
                // again under the same id.
                if (!operationId.isEmpty() && operationType != u"sale.create" &&
                    outcome.kind == LedgerOutcome::Kind::Applied)
                    m_sync.recordApplied(
                        actor.organizationId, operationId,
                        SyncStore::AppliedOperation{operationType, outcome.httpStatus, outcome.recordId},
                        QString(), actor.userId);
            });
            if (repeat) {
                // The same id used for another kind of write is a conflict and not a repeat: an id
                // recorded for inventory.create and sent again to the profile route gets 409.
                if (repeat->operationType != operationType)
                    return HttpResponse::error(409, SyncStore::reusedIdText());
                // A repeat gets the status of the first answer, but the record as it stands now,
                // including changes made since.
                return HttpResponse::json(
                    repeat->httpStatus,
                    Json{{"message", successMessage(context.request.path)},
                         {"data", SyncStore::currentRecord(m_management, actor.organizationId, *repeat)}});
            }
            // A refusal carries its own status, message and field errors from the ledger and is
            // passed on as it is.
            if (outcome.kind != LedgerOutcome::Kind::Applied)
                return HttpResponse::error(outcome.httpStatus, outcome.message, outcome.errors);
            return HttpResponse::json(
                outcome.httpStatus,
                Json{{"message", successMessage(context.request.path)}, {"data", std::move(outcome.record)}});
        },
        true);
}

void ManagementRoutes::addTo(Router &api)
{
    const QString manageRight = QStringLiteral("pharmacy.manage");
    const QString inventoryRight = QStringLiteral("pharmacy.inventory");
    const QString salesRight = QStringLiteral("pharmacy.sales");
    const QString reportsRight = QStringLiteral("pharmacy.reports");
    addRead(api, QStringLiteral("/sales"), {salesRight, reportsRight}, &ManagementRoutes::sales);
    // The point of sale reads the items it sells.
    addRead(api, QStringLiteral("/inventory"), {inventoryRight, salesRight}, &ManagementRoutes::inventory);
    addRead(api, QStringLiteral("/reports"), {reportsRight}, &ManagementRoutes::reports);
    addRead(api, QStringLiteral("/dashboard"), {manageRight, reportsRight}, &ManagementRoutes::dashboard);
    addRead(api, QStringLiteral("/profile"), {manageRight}, &ManagementRoutes::profile);

    // The operation name is stored with each remembered write and compared on a repeat, so
    // renaming one makes earlier entries look like a different operation. The name sale.create is
    // also tested literally in addWrite.
    addWrite(api, "POST", QStringLiteral("/sales"), {salesRight}, QStringLiteral("sale.create"),
             &ManagementRoutes::createSale);
    addWrite(api, "POST", QStringLiteral("/inventory"), {inventoryRight}, QStringLiteral("inventory.create"),
             &ManagementRoutes::createItem);
    addWrite(api, "PATCH", QStringLiteral("/inventory/{id}"), {inventoryRight},
             QStringLiteral("inventory.update"), &ManagementRoutes::updateItem);
    addWrite(api, "POST", QStringLiteral("/inventory/{id}/adjust-stock"), {inventoryRight},
             QStringLiteral("inventory.adjust_stock"), &ManagementRoutes::adjustStock);
    addWrite(api, "PATCH", QStringLiteral("/profile"), {manageRight}, QStringLiteral("profile.update"),
             &ManagementRoutes::updateProfile);
}

// These routes are registered directly, without the resolve step of addRead and addWrite, so each
// handler takes the pharmacy or item id from the request itself.
void ManagementRoutes::addControlTo(Router &control)
{
    control.add("GET", QStringLiteral("/__test/sales"),
                [this](const RouteContext &context) { return allSales(context); });
    control.add("POST", QStringLiteral("/__test/sales"),
                [this](const RouteContext &context) { return stageSales(context); });
    control.add("GET", QStringLiteral("/__test/inventory/{id}"),
                [this](const RouteContext &context) { return itemState(context); });
    control.add("PATCH", QStringLiteral("/__test/inventory/{id}"),
                [this](const RouteContext &context) { return setItemStock(context); });
}

HttpResponse ManagementRoutes::sales(const RouteContext &context, qint64 organizationId)
{
    const auto from = dateFilter(context.request, QStringLiteral("date_from"));
    if (!from)
        return invalidQuery(QStringLiteral("date_from"), QStringLiteral("تاريخ البداية غير صالح."));
    const auto to = dateFilter(context.request, QStringLiteral("date_to"));
    if (!to)
        return invalidQuery(QStringLiteral("date_to"), QStringLiteral("تاريخ النهاية غير صالح."));
    std::optional<QDateTime> start;
    std::optional<QDateTime> until;
    // Local days become UTC instants here, with the end moved to the start of the following day so
    // that date_to itself is included.
    if (*from)
        start = ManagementReports::startOfLocalDay(**from);
    if (*to)
        until = ManagementReports::startOfLocalDay((*to)->addDays(1));
    // Every sale of the asked range: a reader of a period must be able to
    // trust its sums, so nothing is cut.
    Json list = Json::array();
    for (const SaleRow &row : m_management.sales(organizationId, start, until, 0))
        list.push_back(ManagementStore::saleJson(row));
    return HttpResponse::json(200, Json{{"data", std::move(list)}});
}

// Builds a filter from the query, refusing unusable values with 422, then reads the rows up to the
// end of the asked page and cuts the page out of them. The total comes from the rows when they are
// the whole list, and otherwise from a separate count.
HttpResponse ManagementRoutes::inventory(const RouteContext &context, qint64 organizationId)
{
    const HttpRequest &request = context.request;
    ManagementStore::InventoryFilter filter;
    filter.query = PharmacyContext::queryValue(request, QStringLiteral("q")).value_or(QString());
    filter.barcode = PharmacyContext::queryValue(request, QStringLiteral("barcode")).value_or(QString());
    // The text goes to the index as one phrase, a lookup per three letters,
    // and the server answers one request at a time: a text longer than any
    // name could match nothing and would hold every other client meanwhile.
    if (filter.query.trimmed().size() > searchTextCeiling)
        return invalidQuery(QStringLiteral("q"),
                            QStringLiteral("نص البحث أطول من %1 حرفاً.").arg(searchTextCeiling));
    if (filter.barcode.trimmed().size() > searchTextCeiling)
        return invalidQuery(QStringLiteral("barcode"),
                            QStringLiteral("الباركود أطول من %1 حرفاً.").arg(searchTextCeiling));
    const QString lowStock = PharmacyContext::queryValue(request, QStringLiteral("low_stock"))
                                 .value_or(QString())
                                 .trimmed()
                                 .toLower();
    // Only 1 or true, in any case and with surrounding blanks, switches the filter on; other
    // values leave it off without an error.
    filter.lowStock = lowStock == u"1" || lowStock == u"true";

    if (const std::optional<QString> days =
            PharmacyContext::queryValue(request, QStringLiteral("expiring_days"))) {
        bool ok = false;
        const qint64 value = days->trimmed().toLongLong(&ok);
        // Both ends are allowed, so 0 is a real request and not the same as leaving the parameter
        // out.
        if (!ok || value < 0 || value > 3650)
            return invalidQuery(QStringLiteral("expiring_days"),
                                QStringLiteral("عدد الأيام يجب أن يكون بين 0 و3650."));
        filter.expiringDays = value;
    }
    filter.limit = inventoryLimitCeiling;
    if (const std::optional<QString> limit = PharmacyContext::queryValue(request, QStringLiteral("limit"))) {
        bool ok = false;
        const qint64 value = limit->trimmed().toLongLong(&ok);
        if (!ok || value < 1)
            return invalidQuery(QStringLiteral("limit"),
                                QStringLiteral("حد النتائج يجب أن يكون رقماً موجباً."));
        // A limit above the ceiling is lowered to it and not refused, while zero or a negative one
        // is an error. Taking the minimum first also keeps the cast to int in range.
        filter.limit = int(qMin<qint64>(value, inventoryLimitCeiling));
    }
    // Pages of `limit` rows each, in the list's own order; the first when
    // none is asked for.
    qint64 page = 1;
    if (const std::optional<QString> asked = PharmacyContext::queryValue(request, QStringLiteral("page"))) {
        bool ok = false;
        page = asked->trimmed().toLongLong(&ok);
        // The page ceiling also bounds the row limit computed below, which is cast to int. Its
        // product with the limit ceiling, plus one, has to fit, so the two must be raised with
        // each other in mind.
        if (!ok || page < 1 || page > inventoryPageCeiling)
            return invalidQuery(
                QStringLiteral("page"),
                QStringLiteral("رقم الصفحة يجب أن يكون بين 1 و%1.").arg(inventoryPageCeiling));
    }
    // Saved now because filter.limit is about to be replaced by the number of rows to fetch.
    const qint64 perPage = filter.limit;
    // Page 3 with 20 rows a page gives an end of 60, so 61 rows are asked for and indexes 40 to 59
    // are returned.
    const qint64 end = page * perPage;
    const QDate today = QDateTime::currentDateTime().date();
    // One row past the page tells whether more follow; only then is the
    // whole list counted, where the table can count it (a text's matches
    // are not counted: the answer then names no total).
    filter.limit = int(end + 1);
    std::vector<InventoryItemRow> rows = m_management.items(organizationId, filter, today);
    // When no more than the asked rows come back, they are the whole list and their number is the
    // total: 45 rows for page 3 of 20 means a total of 45. The 61st row would show that more
    // follow and bring in itemCount.
    std::optional<qint64> total = qint64(rows.size());
    if (*total > end)
        total = m_management.itemCount(organizationId, filter, today);
    Json list = Json::array();
    // A page past the end starts beyond the last row, so the loop does not run and the list is
    // empty instead of an error.
    for (qint64 i = (page - 1) * perPage; i < qMin<qint64>(end, qint64(rows.size())); ++i)
        list.push_back(ManagementStore::itemJson(rows[std::size_t(i)]));
    Json meta{{"current_page", page}, {"per_page", perPage}};
    if (total) {
        meta["total"] = *total;
        // Rounds up, so 45 rows at 20 a page give (45 + 19) / 20 = 3 pages; an empty list still
        // has one page.
        meta["last_page"] = qMax<qint64>(1, (*total + perPage - 1) / perPage);
    }
    return HttpResponse::json(200, Json{{"data", std::move(list)}, {"meta", std::move(meta)}});
}

HttpResponse ManagementRoutes::reports(const RouteContext &context, qint64 organizationId)
{
    const auto from = dateFilter(context.request, QStringLiteral("date_from"));
    if (!from)
        return invalidQuery(QStringLiteral("date_from"), QStringLiteral("تاريخ البداية غير صالح."));
    const auto to = dateFilter(context.request, QStringLiteral("date_to"));
    if (!to)
        return invalidQuery(QStringLiteral("date_to"), QStringLiteral("تاريخ النهاية غير صالح."));
    // The days are handed on as they are, because the reports method turns them into instants
    // itself. Converting them here as sales does would be one step too many.
    return HttpResponse::json(
        200, Json{{"data", m_reports.reports(organizationId, *from, *to, QDateTime::currentDateTimeUtc())}});
}

HttpResponse ManagementRoutes::dashboard(const RouteContext &, qint64 organizationId)
{
    // The dashboard is the answer itself, without the data member that the other reads wrap their
    // result in.
    return HttpResponse::json(200, m_reports.dashboard(organizationId, QDateTime::currentDateTimeUtc()));
}

HttpResponse ManagementRoutes::profile(const RouteContext &, qint64 organizationId)
{
    const std::optional<ProfileRow> row = m_management.profile(organizationId);
    // A pharmacy that has no profile row yet is answered with an empty object and status 200, not
    // with 404.
    return HttpResponse::json(200, Json{{"data", row ? ManagementStore::profileJson(*row) : Json::object()}});
}

LedgerOutcome ManagementRoutes::createSale(const RouteContext &context, const PharmacyLedger::Actor &actor)
{
    // The device's id for this sale, so that a retry is answered with the
    // sale it already made.
    PharmacyLedger::Actor seller = actor;
    // addWrite leaves this field of the actor empty, and the actor is const here, so the id is set
    // on a copy.
    seller.clientOperationId =
        stringMember(context.body, "client_operation_id").value_or(QString()).trimmed();
    return m_ledger.createSale(seller, context.body);
}

LedgerOutcome ManagementRoutes::createItem(const RouteContext &context, const PharmacyLedger::Actor &actor)
{
    return m_ledger.createItem(actor, context.body);
}

LedgerOutcome ManagementRoutes::updateItem(const RouteContext &context, const PharmacyLedger::Actor &actor)
{
    // An unusable path id is passed as 0, a value pathId does not return by itself, and the ledger
    // decides the answer. adjustStock does the same.
    return m_ledger.updateItem(actor, pathId(context).value_or(0), context.body);
}

LedgerOutcome ManagementRoutes::adjustStock(const RouteContext &context, const PharmacyLedger::Actor &actor)
{
    return m_ledger.adjustStock(actor, pathId(context).value_or(0), context.body);
}

LedgerOutcome ManagementRoutes::updateProfile(const RouteContext &context, const PharmacyLedger::Actor &actor)
{
    return m_ledger.updateProfile(actor, context.body);
}

HttpResponse ManagementRoutes::allSales(const RouteContext &context)
{
    bool filtered = false;
    // The conversion flag doubles as the filter switch: an absent or unreadable organization_id
    // lists the sales of every pharmacy.
    const qint64 organizationId =
        PharmacyContext::queryValue(context.request, QStringLiteral("organization_id"))
            .value_or(QString())
            .toLongLong(&filtered);
    auto statement = m_store.database().prepare(
        "SELECT id FROM sales WHERE ?1 IS NULL OR organization_id = ?1 ORDER BY id");
    if (filtered)
        statement.bindInt(1, organizationId);
    else
        statement.bindNull(1);
    Json list = Json::array();
    while (statement.step()) {
        const std::optional<SaleRow> sale = m_management.sale(statement.columnInt(0));
        // Dereferenced without a test because the id has just been read from the sales table.
        Json record = ManagementStore::saleJson(*sale);
        // The list can span pharmacies, so each record names the one it belongs to.
        record["organization_id"] = sale->organizationId;
        list.push_back(std::move(record));
    }
    return HttpResponse::json(200, Json{{"data", std::move(list)}});
}

// Puts ready-made sales into a pharmacy's history, optionally in place of the ones it has. The
// rows are inserted through the management store and not through the ledger's createSale.
HttpResponse ManagementRoutes::stageSales(const RouteContext &context)
{
    const std::optional<qint64> organizationId = integerMember(context.body, "organization_id");
    bool known = false;
    if (organizationId) {
        auto lookup = m_store.database().prepare("SELECT 1 FROM organizations WHERE id = ?1");
        lookup.bindInt(1, *organizationId);
        known = lookup.step();
    }
    if (!known)
        return HttpResponse::error(404, QStringLiteral("الصيدلية غير موجودة."));
    // The body is known to be an object by now, because organization_id could be read from it.
    const auto list = context.body.find("sales");
    if (list == context.body.end() || !list->is_array())
        return invalidQuery(QStringLiteral("sales"), QStringLiteral("قائمة المبيعات مطلوبة."));

    std::vector<SaleRow> rows;
    // The whole list is checked and converted before the transaction starts, so one bad entry
    // leaves the database as it was.
    for (const Json &entry : *list) {
        if (!entry.is_object())
            return invalidQuery(QStringLiteral("sales"), QStringLiteral("كل بيع يجب أن يكون كائناً."));
        SaleRow row;
        row.organizationId = *organizationId;
        row.saleNumber = stringMember(entry, "sale_number").value_or(QString());
        row.customerName = stringMember(entry, "customer_name").value_or(QString());
        row.customerPhone = stringMember(entry, "customer_phone").value_or(QString());
        row.totalIqd = integerMember(entry, "total_iqd").value_or(0);
        row.subtotalIqd = row.totalIqd;
        // A sale without paid_iqd counts as fully paid: a total of 5000 alone gives 5000 paid and
        // nothing outstanding, while an explicit 0 stays 0.
        row.paidIqd = integerMember(entry, "paid_iqd").value_or(row.totalIqd);
        row.paymentMethod = stringMember(entry, "payment_method").value_or(QStringLiteral("cash"));
        row.status = stringMember(entry, "status").value_or(QStringLiteral("completed"));
        const QString soldAt = stringMember(entry, "sold_at").value_or(QString());
        // An absent or empty sold_at means now. A given time without a zone offset is read as
        // local time.
        row.soldAt = soldAt.isEmpty() ? QDateTime::currentDateTimeUtc()
                                      : QDateTime::fromString(soldAt, Qt::ISODateWithMs);
        if (!row.soldAt.isValid())
            return invalidQuery(QStringLiteral("sold_at"), QStringLiteral("تاريخ البيع غير صالح."));
        row.createdAt = row.soldAt;
        rows.push_back(std::move(row));
    }

    // Absent means false, and the new sales are then added to those already stored.
    const bool replace = context.body.value("replace", false);
    Json created = Json::array();
    m_store.database().transaction([&] {
        if (replace) {
            // Movements are kept but lose their link, and this comes before the delete so that
            // none is left pointing at a removed sale.
            auto detach =
                m_store.database().prepare("UPDATE stock_movements SET sale_id = NULL WHERE sale_id IN "
                                           "(SELECT id FROM sales WHERE organization_id = ?1)");
            detach.bindInt(1, *organizationId);
            detach.run();
            auto remove = m_store.database().prepare("DELETE FROM sales WHERE organization_id = ?1");
            remove.bindInt(1, *organizationId);
            remove.run();
        }
        // Each row is read back after its insert, so the answer shows what was stored, including
        // the new id.
        for (const SaleRow &row : rows)
            created.push_back(ManagementStore::saleJson(*m_management.sale(m_management.insertSale(row))));
    });
    return HttpResponse::json(201, Json{{"data", std::move(created)}});
}

HttpResponse ManagementRoutes::itemState(const RouteContext &context)
{
    // An unusable path id becomes 0 and ends in the same 404 as an unknown item.
    const std::optional<InventoryItemRow> row = m_store.inventoryItem(pathId(context).value_or(0));
    if (!row)
        return HttpResponse::error(404, QStringLiteral("المادة غير موجودة."));
    Json record = ManagementStore::itemJson(*row);
    record["organization_id"] = row->organizationId;
    return HttpResponse::json(200, Json{{"data", std::move(record)}});
}

HttpResponse ManagementRoutes::setItemStock(const RouteContext &context)
{
    const std::optional<qint64> id = pathId(context);
    const std::optional<qint64> stock = integerMember(context.body, "stock_quantity");
    // The item is checked before the quantity, so an unknown item gets 404 even when the quantity
    // is bad as well.
    if (!id || !m_store.inventoryItem(*id))
        return HttpResponse::error(404, QStringLiteral("المادة غير موجودة."));
    // Zero and the ledger's ceiling are both accepted; a missing or fractional quantity is refused
    // like one out of range.
    if (!stock || *stock < 0 || *stock > PharmacyLedger::quantityCeiling)
        return invalidQuery(QStringLiteral("stock_quantity"), QStringLiteral("الكمية غير صالحة."));
    m_management.setStock(*id, *stock);
    // Answers with the item read again from the store, so the caller sees the stored quantity and
    // not an echo of the request.
    return itemState(context);
}

} // namespace korvi::devserver
