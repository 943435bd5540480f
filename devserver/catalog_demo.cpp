/*
 * Completes the demo data with a central catalogue, the links from the pharmacies' items to it, a
 * catalogue reviewer's account and one demo stock receipt. It all runs in one transaction, and
 * each step first checks what is already there, so seeding a store again doesn't repeat it. The
 * first pharmacy's inventory cards must exist beforehand, since most of the catalogue's
 * descriptions are read from them. Products go in before the linking, which matches by barcode and
 * also runs when the catalogue was already filled, so items still without a link get another
 * chance.
 */
#include "devserver/catalog_demo.h"

#include "devserver/catalog_store.h"
#include "devserver/demo_seeder.h"
#include "devserver/stock_receipt_routes.h"

namespace korvi::devserver {

namespace {

// Texts of one catalogue product. It has no barcode of its own: seed derives one from the row's
// position in the table, so a row put in the middle shifts the barcodes of those after it in a
// newly filled catalogue.
struct NewProduct
{
    const char *nameAr;
    const char *nameEn;
    const char *scientificAr;
    const char *strength;
    const char *form;
    const char *pack;
};

// Products of the catalogue that no demo pharmacy stocks.
const NewProduct newProducts[] = {
    {"فيتامين سي 1000 ملغ فوار", "Vitamin C 1000 mg effervescent", "حمض الأسكوربيك", "1000 ملغ", "قرص فوار",
     "20 قرص"},
    {"مونتيلوكاست 10 ملغ", "Montelukast 10 mg", "مونتيلوكاست", "10 ملغ", "حبة", "30 حبة"},
    {"إيزوميبرازول 40 ملغ", "Esomeprazole 40 mg", "إيزوميبرازول", "40 ملغ", "كبسولة", "14 كبسولة"},
    {"ليفوثيروكسين 50 مكغ", "Levothyroxine 50 mcg", "ليفوثيروكسين", "50 مكغ", "حبة", "100 حبة"},
    {"دوكسيسايكلين 100 ملغ", "Doxycycline 100 mg", "دوكسيسايكلين", "100 ملغ", "كبسولة", "10 كبسولة"},
    {"زنك 50 ملغ", "Zinc 50 mg", "كبريتات الزنك", "50 ملغ", "حبة", "30 حبة"},
};

// Stored with the reviewer's membership of the first pharmacy, not with the user row.
const QStringList reviewerPermissions{"catalog.view", "pharmacy.inventory", "pharmacy.sales",
                                      "products.manage", "catalog.import"};

} // namespace

// The password and the iteration count are used only when no digest can be borrowed from the demo
// staff account; otherwise the reviewer signs in with that account's password.
void CatalogDemo::seed(DevStore &store, const QString &password, int passwordIterations)
{
    SqliteDatabase &db = store.database();
    store.database().transaction([&] {
        CatalogStore catalog(db);
        auto count = db.prepare("SELECT COUNT(*) FROM central_products");
        count.step();
        // Only an entirely empty catalogue is filled, so products edited or added later are
        // neither overwritten nor doubled.
        if (count.columnInt(0) == 0) {
            // The demo products, as the first pharmacy's cards describe them.
            auto cards =
                db.prepare("SELECT name_ar, name_en, scientific_name, dosage_form, pack_size, barcode FROM "
                           "inventory_items WHERE organization_id = ?1 AND id BETWEEN ?2 AND ?3 ORDER BY id");
            // Takes the ids from 1 to 999 within the pharmacy's own thousand: a pharmacy with id 3
            // would give 3001 to 3999, both ends included. Its cards outside that range don't
            // become products.
            cards.bindInt(1, DemoSeeder::firstPharmacyId)
                .bindInt(2, DemoSeeder::firstPharmacyId * 1000 + 1)
                .bindInt(3, DemoSeeder::firstPharmacyId * 1000 + 999);
            while (cards.step()) {
                const QString nameEn = cards.columnText(1);
                // The strength is what follows the scientific name in the English name:
                // "Paracetamol 500 mg" with "Paracetamol" cuts 11 characters and leaves "500 mg".
                // Only the length is used, so the English name has to begin with the scientific
                // one.
                catalog.insertProduct(
                    Json{{"trade_name_ar", toStd(cards.columnText(0))},
                         {"trade_name_en", toStd(nameEn)},
                         {"scientific_name_en", toStd(cards.columnText(2))},
                         {"strength", toStd(nameEn.mid(cards.columnText(2).size()).trimmed())},
                         {"dosage_form", toStd(cards.columnText(3))},
                         {"pack_size", toStd(cards.columnText(4))},
                         {"barcode", toStd(cards.columnText(5))}});
            }
            int serial = 0;
            for (const NewProduct &product : newProducts) {
                ++serial;
                // The serial is padded to four digits, so the first row gives 626123490001 and the
                // sixth 626123490006, each before its check digit is worked out.
                const QString barcode = DemoSeeder::withCheckDigit(
                    QStringLiteral("62612349%1").arg(serial, 4, 10, QLatin1Char('0')));
                catalog.insertProduct(Json{{"trade_name_ar", product.nameAr},
                                           {"trade_name_en", product.nameEn},
                                           {"scientific_name_ar", product.scientificAr},
                                           {"scientific_name_en", product.nameEn},
                                           {"strength", product.strength},
                                           {"dosage_form", product.form},
                                           {"pack_size", product.pack},
                                           {"barcode", toStd(barcode)}});
            }
        }
        // Every pharmacy's items of catalogue products are activated from them.
        db.exec(
            "UPDATE inventory_items SET central_product_id = (SELECT p.id FROM central_products p WHERE "
            "p.barcode = inventory_items.barcode) WHERE central_product_id IS NULL AND barcode IS NOT NULL");

        // Looked up by phone, so an account that already has this number is left as it is, its
        // membership included.
        if (!store.userIdByPhone(reviewerPhone)) {
            UserRow user;
            user.id = reviewerId;
            user.name = QStringLiteral("هدى صالح مهدي");
            user.phone = reviewerPhone;
            // Another demo account's digest of the same password: hashing is
            // deliberately slow, and start-up time matters to every test.
            const std::optional<qint64> staffId = store.userIdByPhone(QStringLiteral("07700000002"));
            const std::optional<PasswordDigest> known = staffId ? store.passwordOf(*staffId) : std::nullopt;
            // Without the staff account or its digest, the password is hashed here at the full
            // cost of the given iterations.
            user.password = known ? *known : PasswordHasher(passwordIterations).hash(password);
            // A reviewer who works in the first pharmacy: the staff role lets
            // the window sign it in, so the review desk can be reached.
            user.roles = QStringList{QStringLiteral("pharmacy_staff"), QStringLiteral("catalog_reviewer")};
            // The user goes in first, because the membership refers to it by id.
            store.insertUserIfMissing(user);
            store.upsertMembership(MembershipRow{reviewerId, DemoSeeder::firstPharmacyId,
                                                 QStringLiteral("approved"), QStringLiteral("pharmacy_staff"),
                                                 reviewerPermissions});
        }

        auto document = db.prepare("SELECT 1 FROM stock_receipts WHERE code = ?1");
        document.bindText(1, documentCode);
        // The query yields a row only when a receipt with this code exists; without one, the
        // receipt is created for the first pharmacy with an empty list as its last argument.
        if (!document.step())
            StockReceiptRoutes::createDocument(store, DemoSeeder::firstPharmacyId, documentCode,
                                               QStringLiteral("PO-DEMO-0001"), Json::array());
    });
}

} // namespace korvi::devserver
