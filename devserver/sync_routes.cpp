/*
 * Gives a device a copy of its pharmacy together with an offline lease, and later accepts the
 * writes the device queued. Bootstrap issues the lease and streams the copy; push demands that
 * lease back as a header, checks it against the user, pharmacy and device, then applies the
 * operations one by one through the ledger. Applied operations are recorded by their client id,
 * which lets push answer a repeat without writing again and lets bootstrap tell the device which
 * writes already arrived. Armed knobs can replace the lease refusal, the push answer or parts of
 * the bootstrap lease.
 */
#include "devserver/sync_routes.h"

#include "devserver/pharmacy_context.h"

#include <QDateTime>
#include <QUuid>

namespace korvi::devserver {

namespace {

const QString syncBase = QStringLiteral("/api/v1/pharmacy/management/sync");
const QByteArray leaseHeader = "x-korvi-offline-lease";

// Sales answered with a bootstrap, like the unfiltered sales list.
constexpr int bootstrapSalesLimit = 500;
// Items read and written out per piece of a streamed bootstrap.
constexpr int bootstrapItemsPerPiece = 1000;
// Upper bound of one push; a larger batch is refused whole rather than cut short.
constexpr int operationsPerRequest = 100;
constexpr qint64 revocationEpoch = 1;

const QString leaseRequiredText = QStringLiteral("يلزم تصريح العمل دون اتصال لإرسال العمليات المحلية.");
const QString leaseInvalidText = QStringLiteral("تصريح العمل دون اتصال غير صالح أو منتهي الصلاحية.");

// Carries the reason twice: as a "code" to branch on and as an "offline_lease" field error in the
// usual shape of validation errors.
HttpResponse leaseRefusal(int status, const QString &code, const QString &message)
{
    Json body = Json::object();
    body["message"] = toStd(message);
    body["code"] = toStd(code);
    body["errors"] = Json{{"offline_lease", Json::array({toStd(message)})}};
    return HttpResponse::json(status, body);
}

HttpResponse invalidRequest(const char *field, const QString &text)
{
    return HttpResponse::error(422, QStringLiteral("البيانات المدخلة غير صالحة."),
                               {{QString::fromLatin1(field), {text}}});
}

// Anything but sales and inventory falls through to the profile rule, which holds because addTo
// registers just these three categories. applyOperation relies on this check to narrow the types
// it dispatches.
bool typeBelongsTo(const QString &type, const QString &category)
{
    if (category == u"sales")
        return type == u"sale.create";
    if (category == u"inventory")
        return type == u"inventory.create" || type == u"inventory.update" ||
               type == u"inventory.adjust_stock";
    return type == u"profile.update";
}

// Holds the members common to every result; callers add "server_id", "data" or "errors" where they
// apply.
Json result(const QString &id, const QString &type, const char *status, int httpStatus,
            const QString &message)
{
    Json entry = Json::object();
    entry["client_operation_id"] = toStd(id);
    entry["operation_type"] = toStd(type);
    entry["status"] = status;
    entry["http_status"] = httpStatus;
    entry["message"] = toStd(message);
    return entry;
}

// Keyed by field, so if a field occurs twice in the list, its later texts replace the earlier
// ones.
Json fieldErrorsJson(const FieldErrors &errors)
{
    Json fields = Json::object();
    for (const auto &[field, texts] : errors) {
        Json list = Json::array();
        for (const QString &text : texts)
            list.push_back(toStd(text));
        fields[toStd(field)] = std::move(list);
    }
    return fields;
}

} // namespace

// The stores share one database, which is what lets a ledger write and its applied record sit in a
// single transaction.
SyncRoutes::SyncRoutes(DevStore &store, int leaseTtlSeconds)
    : m_store(store)
    , m_leaseTtlSeconds(leaseTtlSeconds)
    , m_sync(store.database())
    , m_management(store.database())
    , m_reports(store.database())
    , m_ledger(store.database())
{}

// The handlers capture this object, so it must outlive their use by the router. They also
// dereference context.userId without testing it, so a user must be known once
// PharmacyContext::resolve has succeeded.
void SyncRoutes::addTo(Router &api)
{
    for (const QByteArray method : {"GET", "POST"}) {
        api.add(
            method, syncBase + QStringLiteral("/bootstrap"),
            [this](const RouteContext &context) { return bootstrap(context); }, true);
    }
    for (const char *name : {"sales", "inventory", "profile"}) {
        // Captured by value in the handler, since this string ends with its loop pass while the
        // handler is called much later.
        const QString category = QString::fromLatin1(name);
        api.add(
            "POST", syncBase + u'/' + category,
            [this, category](const RouteContext &context) { return push(context, category); }, true);
    }
}

void SyncRoutes::addControlTo(Router &control)
{
    control.add("POST", QStringLiteral("/__test/sync"),
                [this](const RouteContext &context) { return this->control(context); });
    control.add("DELETE", QStringLiteral("/__test/sync"), [this](const RouteContext &) {
        m_knobs.clear();
        return HttpResponse::json(200, Json{{"message", "cleared"}});
    });
    control.add("GET", QStringLiteral("/__test/sync/operations"), [this](const RouteContext &) {
        return HttpResponse::json(200, Json{{"data", m_sync.appliedOperations()}});
    });
}

HttpResponse SyncRoutes::control(const RouteContext &context)
{
    // Expiring leases acts at once on those already issued and arms nothing. Other modes,
    // including a missing one, go to arm(), which refuses what it doesn't know.
    if (stringMember(context.body, "mode") == QStringLiteral("expire_leases")) {
        const qint64 expired = m_sync.expireLeases(QDateTime::currentDateTimeUtc());
        return HttpResponse::json(200, Json{{"message", "expired"}, {"expired", expired}});
    }
    const FieldErrors errors = m_knobs.arm(context.body);
    if (!errors.empty())
        return HttpResponse::error(422, QStringLiteral("تعذر تجهيز سلوك المزامنة المطلوب."), errors);
    return HttpResponse::json(201, Json{{"message", "armed"}});
}

// Checks the right and the device id, issues a lease, reads the parts that must agree with each
// other, and returns a response whose body is produced piece by piece by the stream function.
HttpResponse SyncRoutes::bootstrap(const RouteContext &context)
{
    // The copy is what a member sells from when the server is gone: one who
    // may sell gets it without the right to manage the pharmacy.
    const std::variant<qint64, HttpResponse> resolved = PharmacyContext::resolve(
        m_store, context, {QStringLiteral("pharmacy.manage"), QStringLiteral("pharmacy.sales")});
    if (const HttpResponse *refusal = std::get_if<HttpResponse>(&resolved))
        return *refusal;
    const qint64 organizationId = std::get<qint64>(resolved);

    // The query value is used when the body yields no string at all. An empty "device_id" in the
    // body doesn't fall back to the query and is refused below.
    QString deviceId =
        stringMember(context.body, "device_id")
            .value_or(
                PharmacyContext::queryValue(context.request, QStringLiteral("device_id")).value_or(QString()))
            .trimmed();
    if (deviceId.isEmpty() || deviceId.size() > 128)
        return invalidRequest("device_id", QStringLiteral("معرّف الجهاز مطلوب."));

    // One instant serves the lease times, "server_time" and the summaries, so they can't disagree
    // within an answer.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Taken after the checks above, so a refused request doesn't use up an armed knob.
    const std::optional<SyncKnobs::Knob> knob = m_knobs.takeBootstrap();
    SyncStore::Lease lease;
    lease.userId = *context.userId;
    lease.organizationId = organizationId;
    lease.deviceId = deviceId;
    lease.expiresAt = knob && knob->mode == SyncKnobs::Mode::ShortLease ? now.addSecs(knob->expiresInSeconds)
                                                                        : now.addSecs(m_leaseTtlSeconds);
    lease.revocationEpoch = revocationEpoch;
    // push looks the lease up by this token and compares the stored user, pharmacy and device with
    // the request.
    const QByteArray token = m_sync.issueLease(lease);

    // A lease naming another pharmacy is what a misrouted answer would look
    // like; the device must refuse it.
    const qint64 tenantId =
        knob && knob->mode == SyncKnobs::Mode::TenantMismatch ? organizationId + 1000 : organizationId;
    // Only the tenant shown to the device is altered; the issued lease keeps the real
    // organizationId. With a tenant mismatch armed, pharmacy 7 is told its lease is for 1007.
    Json leaseJson = Json::object();
    leaseJson["token"] = token.toStdString();
    leaseJson["tenant"] = Json{{"type", "pharmacy"}, {"id", tenantId}};
    leaseJson["device_id"] = toStd(deviceId);
    leaseJson["issued_at"] = toStd(ManagementStore::timeText(now));
    leaseJson["expires_at"] = toStd(ManagementStore::timeText(lease.expiresAt));
    leaseJson["modules"] = Json::array({"inventory", "profile", "sales"});
    leaseJson["revocation_epoch"] = revocationEpoch;

    const std::optional<ProfileRow> profile = m_management.profile(organizationId);
    Json head = Json::object();
    head["lease"] = std::move(leaseJson);
    head["profile"] = profile ? ManagementStore::profileJson(*profile) : Json::object();
    head["server_time"] = toStd(ManagementStore::timeText(now));
    // Which of the writes the device names (those whose answer it never
    // got) the copy holds: read together with the copy, so that a write
    // accepted a moment before is both in the copy and named here.
    head["held"] = heldOperations(organizationId, context);

    // The answer holds the pharmacy's whole inventory (about 235 MB at
    // 200,000 items): it is streamed, so its first bytes leave at once and
    // the client's wait for the answer to begin does not grow with the
    // pharmacy. The small parts come first, then the items a piece at a
    // time in id order. The held writes, the sales and the first piece of
    // items are read here, in one turn of the server, so no write lands
    // between them; the summaries and every later piece are read as the
    // connection asks for them, each piece afresh after the last id sent
    // (an item changed between two pieces is sent once, as it was when its
    // piece was read).
    Json sales = Json::array();
    for (const SaleRow &row :
         m_management.sales(organizationId, std::nullopt, std::nullopt, bootstrapSalesLimit))
        sales.push_back(ManagementStore::saleJson(row));
    // A fragment, not a document: it starts with the comma after the previous member and leaves
    // the inventory array open for the item pieces.
    QByteArray salesText = ",\"sales\":" + dumpJson(sales) + ",\"inventory\":[";
    // Zero stands for "nothing sent yet", both as the lower bound of the query and in the comma
    // test of inventoryPiece.
    qint64 lastId = 0;
    bool itemsEnded = false;
    QByteArray firstItems = inventoryPiece(organizationId, lastId, itemsEnded);
    HttpResponse response = HttpResponse::raw(200, "application/json; charset=utf-8", QByteArray());
    // Keeps its own step, lastId and itemsEnded between calls, hence mutable. It also uses this
    // object, which must therefore live until the last piece has been asked for. The pieces form
    // valid JSON only when joined in step order.
    response.stream = [this, organizationId, now, step = 0, lastId, itemsEnded, head = std::move(head),
                       salesText = std::move(salesText),
                       firstItems = std::move(firstItems)]() mutable -> QByteArray {
        switch (step) {
        case 0: {
            ++step;
            // The object's text without its closing brace.
            QByteArray text = dumpJson(head);
            // Dropping the brace keeps the data object open: {"lease":…} becomes
            // {"data":{"lease":… and the next steps append their members to it.
            text.chop(1);
            return "{\"data\":" + text;
        }
        case 1:
            ++step;
            return ",\"dashboard\":" + dumpJson(m_reports.dashboard(organizationId, now));
        case 2:
            ++step;
            return ",\"reports\":" +
                   dumpJson(m_reports.reports(organizationId, std::nullopt, std::nullopt, now));
        case 3:
            ++step;
            // Moves the buffer out instead of copying it, so the stream doesn't hold the sales
            // text while the items are sent.
            return std::exchange(salesText, QByteArray());
        case 4:
            ++step;
            // A pharmacy whose items fit the first piece ends here. The bracket closes the
            // inventory, the first brace the data object and the second the whole answer.
            if (itemsEnded)
                firstItems += "]}}";
            return std::exchange(firstItems, QByteArray());
        case 5: {
            // The step stays at 5 until the items end. For 2500 items, step 4 sends 1000 and this
            // step sends 1000, then 500 with the closing brackets; the call after that returns an
            // empty array.
            if (itemsEnded)
                return QByteArray();
            QByteArray text = inventoryPiece(organizationId, lastId, itemsEnded);
            if (itemsEnded)
                text += "]}}";
            return text;
        }
        default:
            return QByteArray();
        }
    };
    return response;
}

// Returns the next items as comma-separated objects without brackets, moves lastId to the last one
// read and sets ended. Continuing after an id rather than at an offset means that an item deleted
// between pieces doesn't shift the later ones out of the answer.
QByteArray SyncRoutes::inventoryPiece(qint64 organizationId, qint64 &lastId, bool &ended)
{
    // The column list and readInventoryItem belong together: the row is read in the order selected
    // here.
    const QByteArray sql =
        QByteArray("SELECT ") + DevStore::inventoryItemColumns +
        " FROM inventory_items WHERE organization_id = ?1 AND id > ?2 ORDER BY id LIMIT ?3";
    auto statement = m_store.database().prepare(sql.constData());
    statement.bindInt(1, organizationId).bindInt(2, lastId).bindInt(3, bootstrapItemsPerPiece);
    QByteArray text;
    int rows = 0;
    while (statement.step()) {
        const InventoryItemRow row = DevStore::readInventoryItem(statement);
        // A comma is due before each item except the very first of the answer: lastId above zero
        // covers a piece that follows another, rows covers the items within a piece.
        if (lastId > 0 || rows > 0)
            text += ',';
        text += dumpJson(ManagementStore::itemJson(row));
        lastId = row.id;
        ++rows;
    }
    // A short piece proves the end; a full one doesn't. With exactly 1000 items the first piece
    // leaves ended false, and the next finds no rows, sets it and adds nothing but the closing
    // brackets.
    ended = rows < bootstrapItemsPerPiece;
    return text;
}

// Returns the asked ids that are known for this pharmacy, in the order asked. Ids left out are
// those the device still has to send.
Json SyncRoutes::heldOperations(qint64 organizationId, const RouteContext &context)
{
    // The first hundred named count; the device never names more.
    const QStringList asked =
        PharmacyContext::queryValue(context.request, QStringLiteral("client_operation_ids"))
            .value_or(QString())
            .split(QLatin1Char(','), Qt::SkipEmptyParts)
            .mid(0, 100);
    Json held = Json::array();
    for (const QString &given : asked) {
        const QString id = given.trimmed();
        // A sale keeps its id with the sale; every other write in the record
        // of applied operations.
        if (m_sync.appliedOperation(organizationId, id) || m_management.saleByOperation(organizationId, id))
            held.push_back(toStd(id));
    }
    return held;
}

// Checks run from the caller's right, through the lease, to the shape of the batch, and a failure
// refuses the whole request before any operation is applied. Past them the answer is 200 with one
// result per operation, even where some of those failed.
HttpResponse SyncRoutes::push(const RouteContext &context, const QString &category)
{
    // A queued write needs the right its online form needs.
    const QString right = category == u"sales"       ? QStringLiteral("pharmacy.sales")
                          : category == u"inventory" ? QStringLiteral("pharmacy.inventory")
                                                     : QStringLiteral("pharmacy.manage");
    const std::variant<qint64, HttpResponse> resolved = PharmacyContext::resolve(m_store, context, {right});
    if (const HttpResponse *refusal = std::get_if<HttpResponse>(&resolved))
        return *refusal;
    const qint64 organizationId = std::get<qint64>(resolved);

    // Stands in for the lease check, so it comes before the header is read and is served even to a
    // request with a valid lease.
    if (const std::optional<SyncKnobs::Knob> knob = m_knobs.takeLeaseCode(category)) {
        return leaseRefusal(knob->status, knob->code,
                            knob->message.isEmpty() ? leaseInvalidText : knob->message);
    }

    const QByteArray token = context.request.header(leaseHeader).trimmed();
    if (token.isEmpty())
        return leaseRefusal(403, QStringLiteral("OFFLINE_LEASE_REQUIRED"), leaseRequiredText);
    const std::optional<SyncStore::Lease> lease = m_sync.lease(token);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A lease ending exactly now counts as expired. The user and pharmacy must match too, so a
    // lease can't be carried to another account or another pharmacy of the same user.
    if (!lease || lease->expiresAt <= now || lease->userId != *context.userId ||
        lease->organizationId != organizationId)
        return leaseRefusal(403, QStringLiteral("OFFLINE_LEASE_INVALID"), leaseInvalidText);

    const QString deviceId = stringMember(context.body, "device_id").value_or(QString()).trimmed();
    if (deviceId.isEmpty())
        return invalidRequest("device_id", QStringLiteral("معرّف الجهاز مطلوب."));
    // A body that isn't an object is treated like one without "operations", so both get the same
    // refusal. The end test below must stay first, as the others dereference the iterator.
    const auto operations = context.body.is_object() ? context.body.find("operations") : context.body.end();
    if (operations == context.body.end() || !operations->is_array() || operations->empty() ||
        operations->size() > std::size_t(operationsPerRequest))
        return invalidRequest("operations", QStringLiteral("يجب إرسال عملية واحدة على الأقل وبحد أقصى 100."));
    // The lease belongs to the device it was issued to.
    if (lease->deviceId != deviceId)
        return leaseRefusal(403, QStringLiteral("OFFLINE_LEASE_INVALID"), leaseInvalidText);

    if (const std::optional<SyncKnobs::Knob> knob = m_knobs.takePushAnswer(category)) {
        const Json &first = operations->front();
        const QString sentId = stringMember(first, "client_operation_id").value_or(QString());
        const QString sentType = stringMember(first, "operation_type").value_or(QString());
        switch (knob->mode) {
        case SyncKnobs::Mode::NoResults:
            return HttpResponse::json(200, Json{{"message", "accepted"}});
        case SyncKnobs::Mode::ForeignResult: {
            // A fresh UUID, so the result matches none of the ids the device sent.
            const QString foreignId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            return HttpResponse::json(
                200, Json{{"results", Json::array({result(foreignId, sentType, "applied", 201,
                                                          QStringLiteral("تم تطبيق العملية."))})}});
        }
        case SyncKnobs::Mode::Result: {
            const QString message =
                knob->message.isEmpty() ? QStringLiteral("تعذر تطبيق العملية.") : knob->message;
            // result() takes its status as a C string while the knob holds a QString, so the
            // status is left blank here and set on the next line.
            Json entry = result(sentId, sentType, "", knob->resultHttpStatus, message);
            entry["status"] = toStd(knob->resultStatus);
            if (!knob->field.isEmpty())
                entry["errors"] = fieldErrorsJson(FieldErrors{{knob->field, QStringList{message}}});
            return HttpResponse::json(200, Json{{"results", Json::array({std::move(entry)})}});
        }
        // These modes belong to other stages and takePushAnswer doesn't return them; they are
        // listed to keep the switch complete.
        case SyncKnobs::Mode::LeaseCode:
        case SyncKnobs::Mode::TenantMismatch:
        case SyncKnobs::Mode::ShortLease:
            break;
        }
    }

    // The third member, the client operation id, stays empty here; applyOperation fills it in its
    // own copy for a sale.
    const PharmacyLedger::Actor actor{organizationId, *context.userId, QString()};
    Json results = Json::array();
    // Applied in the order sent, each in its own transaction: if the second of three fails, the
    // first stays applied and the third is still tried.
    for (const Json &operation : *operations)
        results.push_back(applyOperation(actor, category, operation, deviceId));
    return HttpResponse::json(200, Json{{"results", std::move(results)}});
}

// Turns one queued operation into one result entry: "applied", "duplicate", "conflict" or
// "failed". Refusals come back as results rather than as an HTTP error, so they don't stop the
// rest of the batch.
Json SyncRoutes::applyOperation(const PharmacyLedger::Actor &baseActor, const QString &category,
                                const Json &operation, const QString &deviceId)
{
    const QString id = stringMember(operation, "client_operation_id").value_or(QString()).trimmed();
    const QString type = stringMember(operation, "operation_type").value_or(QString()).trimmed();
    if (id.isEmpty() || id.size() > 64)
        return result(id, type, "failed", 422, QStringLiteral("معرّف العملية مطلوب."));
    if (!typeBelongsTo(type, category))
        return result(id, type, "failed", 422, QStringLiteral("نوع العملية غير مدعوم في هذا المسار."));

    // Looked up before the payload is read, so a repeat is answered as a duplicate whatever
    // payload it carries. Ids are looked up per pharmacy.
    if (const std::optional<SyncStore::AppliedOperation> done =
            m_sync.appliedOperation(baseActor.organizationId, id)) {
        // The same id with another type can't be a resend of the same write, so it is a conflict
        // and not a duplicate.
        if (done->operationType != type)
            return result(id, type, "conflict", 409, SyncStore::reusedIdText());
        Json entry = result(id, type, "duplicate", 200, QStringLiteral("سبق تطبيق هذه العملية."));
        entry["server_id"] = done->recordId ? Json(*done->recordId) : Json(nullptr);
        // Built from the applied record when the repeat arrives; the entry kept for an operation
        // holds its type, status and record id, not the answer first sent.
        entry["data"] = SyncStore::currentRecord(m_management, baseActor.organizationId, *done);
        return entry;
    }

    const auto payload = operation.find("payload");
    if (payload == operation.end() || !payload->is_object())
        return result(id, type, "failed", 422, QStringLiteral("بيانات العملية غير صالحة."));

    PharmacyLedger::Actor actor = baseActor;
    LedgerOutcome outcome;
    // The write and its applied record are committed together. If the write could be kept without
    // the record, a resent stock adjustment of -3 would find no trace of the first and take 6 in
    // all.
    m_store.database().transaction([&] {
        if (type == u"sale.create") {
            actor.clientOperationId = id;
            outcome = m_ledger.createSale(actor, *payload);
        } else if (type == u"inventory.create") {
            outcome = m_ledger.createItem(actor, *payload);
        } else if (type == u"profile.update") {
            outcome = m_ledger.updateProfile(actor, *payload);
        } else {
            // An update or adjustment wraps its changes as {"server_id", "data"}, whereas the
            // types above pass the payload to the ledger whole.
            const std::optional<qint64> serverId = integerMember(*payload, "server_id");
            const auto data = payload->find("data");
            if (!serverId || *serverId < 1) {
                outcome.kind = LedgerOutcome::Kind::Invalid;
                outcome.httpStatus = 422;
                outcome.message = QStringLiteral("المادة المطلوبة غير محددة.");
            } else {
                // Missing "data" reaches the ledger as an empty object, leaving it to judge a
                // change that names no fields.
                const Json changes = data == payload->end() ? Json::object() : *data;
                // typeBelongsTo has already limited the types, so whatever isn't an update here is
                // "inventory.adjust_stock".
                outcome = type == u"inventory.update" ? m_ledger.updateItem(actor, *serverId, changes)
                                                      : m_ledger.adjustStock(actor, *serverId, changes);
            }
        }
        // A refused write leaves no applied record, so the device may send the same id again and
        // have it tried afresh.
        if (outcome.kind == LedgerOutcome::Kind::Applied) {
            m_sync.recordApplied(actor.organizationId, id,
                                 SyncStore::AppliedOperation{type, outcome.httpStatus, outcome.recordId},
                                 deviceId, actor.userId);
        }
    });

    // The entry is built after the transaction has returned, so "applied" isn't reported for a
    // write whose commit threw.
    switch (outcome.kind) {
    case LedgerOutcome::Kind::Applied: {
        Json entry = result(id, type, "applied", outcome.httpStatus, QStringLiteral("تم تطبيق العملية."));
        entry["server_id"] = outcome.recordId;
        entry["data"] = std::move(outcome.record);
        return entry;
    }
    case LedgerOutcome::Kind::Conflict:
        return result(id, type, "conflict", outcome.httpStatus, outcome.message);
    case LedgerOutcome::Kind::Invalid:
        break;
    }
    // Reached for Invalid outcomes, as the other two kinds have returned. "errors" is added when
    // the ledger named fields; otherwise the message stands alone.
    Json entry = result(id, type, "failed", outcome.httpStatus, outcome.message);
    if (!outcome.errors.empty())
        entry["errors"] = fieldErrorsJson(outcome.errors);
    return entry;
}

} // namespace korvi::devserver
