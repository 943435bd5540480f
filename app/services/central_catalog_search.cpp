#include "central_catalog_search.h"

#include "app/services/pharmacy_management_api.h"

#include <QRegularExpression>

namespace korvi::services {

bool isCatalogBarcodeQuery(const QString &text)
{
    // Anchored at the very end: "$" alone would also match before a final
    // line break, and a scanner's "123456\n" would pass for a barcode.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z_.-]{6,}")));
    return pattern.match(text).hasMatch();
}

QCoro::Task<QList<QJsonObject>> searchCentralCatalogText(PharmacyManagementApi &api, QString text)
{
    const QString trimmed = text.trimmed();
    if (!isCatalogBarcodeQuery(trimmed)) {
        auto byName = api.searchCentralCatalog(trimmed, QString());
        co_return co_await std::move(byName);
    }
    auto byBarcode = api.searchCentralCatalog(QString(), trimmed);
    QList<QJsonObject> products = co_await std::move(byBarcode);
    static const QRegularExpression lettersOnly(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z]+")));
    if (!products.isEmpty() || !lettersOnly.match(trimmed).hasMatch())
        co_return products;
    auto byName = api.searchCentralCatalog(trimmed, QString());
    co_return co_await std::move(byName);
}

} // namespace korvi::services
