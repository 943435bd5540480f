#pragma once

#include "devserver/catalog_store.h"
#include "devserver/dev_store.h"
#include "devserver/http_response.h"
#include "devserver/route_context.h"
#include "devserver/router.h"

#include <QString>

namespace korvi::devserver {

// The central catalogue under /pharmacy/management/catalog, for the
// pharmacy's inventory right: search (40 products at most, newest first
// without a query, each with the pharmacy's `already_active`), barcode
// lookup, and activation, which creates the pharmacy's item from a product
// with the pharmacy's prices and opening stock ("already_active" with the
// existing item when it has one). Suggestions of missing products and their
// central review queue (approve: a new catalogue product; reject; link to
// an existing product), the review needing "products.manage" or
// "catalog.import". Import jobs: a preview validates every row (a name or a
// barcode; whole non-negative numbers; a date) and flags duplicates (in the
// file, in the pharmacy's stock); rows take decisions (activate a product,
// create a local item and suggest it, skip); a job is cancelled or applied
// once (stock movements, activations, local items with their suggestions).
//
// With test controls, POST /__test/catalog-imports {"rows_as_text": true}
// makes a job's answer give each row's lists and maps as JSON text, as some
// servers do; false restores arrays and objects.
class CatalogRoutes final
{
public:
    explicit CatalogRoutes(DevStore &store);
    CatalogRoutes(const CatalogRoutes &) = delete;
    CatalogRoutes &operator=(const CatalogRoutes &) = delete;

    void addTo(Router &api);
    void addControlTo(Router &control);

private:
    using Handler = HttpResponse (CatalogRoutes::*)(const RouteContext &, qint64);
    void add(Router &api, const QByteArray &method, const QString &path, const QStringList &rights,
             Handler handler);

    HttpResponse search(const RouteContext &context, qint64 organizationId);
    HttpResponse barcodeLookup(const RouteContext &context, qint64 organizationId);
    HttpResponse activate(const RouteContext &context, qint64 organizationId);

    HttpResponse suggestions(const RouteContext &context, qint64 organizationId);
    HttpResponse submitSuggestion(const RouteContext &context, qint64 organizationId);
    HttpResponse reviewQueue(const RouteContext &context, qint64 organizationId);
    HttpResponse approveSuggestion(const RouteContext &context, qint64 organizationId);
    HttpResponse rejectSuggestion(const RouteContext &context, qint64 organizationId);
    HttpResponse linkSuggestion(const RouteContext &context, qint64 organizationId);

    HttpResponse importJobs(const RouteContext &context, qint64 organizationId);
    HttpResponse importJob(const RouteContext &context, qint64 organizationId);
    HttpResponse createImport(const RouteContext &context, qint64 organizationId);
    HttpResponse rowDecision(const RouteContext &context, qint64 organizationId);
    HttpResponse cancelImport(const RouteContext &context, qint64 organizationId);
    HttpResponse applyImport(const RouteContext &context, qint64 organizationId);

    // The list answer of the records whose ids the statement lists.
    HttpResponse listAnswer(SqliteStatement &statement, Json (CatalogRoutes::*record)(qint64));
    Json suggestionJson(qint64 suggestionId);
    qint64 insertSuggestion(qint64 organizationId, qint64 userId, const Json &fields,
                            std::optional<qint64> importRowId);
    // The pending suggestion of the path, or a refusal.
    qint64 pendingSuggestion(const RouteContext &context);
    Json jobJson(qint64 jobId);
    // Whether a central product carries the barcode (an import row of it can be linked).
    bool centralProductWithBarcode(const QString &barcode);
    Json rowJson(const SqliteStatement &statement);
    // The pharmacy's job of the path (404 otherwise).
    qint64 jobOf(const RouteContext &context, qint64 organizationId);

    DevStore &m_store;
    CatalogStore m_catalog;
    bool m_rowsAsText = false;
};

} // namespace korvi::devserver
