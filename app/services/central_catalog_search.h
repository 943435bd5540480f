#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace korvi::services {

class PharmacyManagementApi;

// Whether a central-catalogue search text (trimmed) is sent as a barcode:
// at least six characters, all ASCII letters, digits, "_", "." or "-". A
// text with a space or an Arabic letter is a name.
bool isCatalogBarcodeQuery(const QString &text);

// Searches the central catalogue for the trimmed `text`, as a barcode or as
// a name by isCatalogBarcodeQuery. A barcode-shaped text of Latin letters
// only that finds nothing is searched again as a name, so "amoxicillin"
// finds its product. `api` must outlive the search.
QCoro::Task<QList<QJsonObject>> searchCentralCatalogText(PharmacyManagementApi &api, QString text);

} // namespace korvi::services
