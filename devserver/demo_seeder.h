#pragma once

#include "devserver/dev_store.h"

#include <QDate>
#include <QString>

namespace korvi::devserver {

// The demo data set: two pharmacies (one with a verified location, one
// awaiting review) with their profiles, an owner approved in both, a staff
// member of one, an applicant still pending, a user of no pharmacy, a staff
// member who must change the password, a realistic inventory in each and two
// weeks of past sales.
// The same rows every run; seeding an existing database adds only what is
// missing, so accounts keep their passwords and edited rows stay edited.
class DemoSeeder final
{
public:
    static constexpr qint64 firstPharmacyId = 1;
    static constexpr qint64 secondPharmacyId = 2;

    // Expiry dates are fixed distances from `today`, so a freshly seeded
    // database always shows expired, soon-expiring and sound stock.
    static void seed(DevStore &store, const QString &password, const QDate &today,
                     int passwordIterations = 120000);

    // Fills the pharmacy up to `totalItems` items with generated variants of
    // the demo products (ids from pharmacyId * generatedIdBlock + 1, barcodes
    // beginning 629), in one transaction. Reseeding adds only what is missing.
    static void seedBulkItems(DevStore &store, qint64 pharmacyId, int totalItems, const QDate &today);
    static constexpr qint64 generatedIdBlock = 1000000;

    // EAN-13 check digit appended to twelve digits.
    static QString withCheckDigit(const QString &twelveDigits);
};

} // namespace korvi::devserver
