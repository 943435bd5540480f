/*
 * Fills a development database with a fixed set of demo pharmacies, accounts, stock and past
 * sales. The product table drives it: a product's index yields its item id, unit ids, barcodes,
 * shelf, stock level and expiry by plain arithmetic, so the same day gives the same rows. Seeding
 * writes accounts, memberships and locations, then items, then sales whose lines name those items
 * by recomputed ids, all in one transaction, and afterwards hands the store to the ordering and
 * catalogue demos. Bulk seeding multiplies the same product cards under a separate id range for
 * large inventories.
 */
#include "devserver/demo_seeder.h"

#include "devserver/catalog_demo.h"
#include "devserver/management_store.h"
#include "devserver/ordering_demo.h"

#include <array>

namespace korvi::devserver {

namespace {

// Decides which selling units itemFor builds. Each kind gets the base unit; Strips adds a strip,
// and a box when there is more than one strip, while Boxed adds only a box.
enum class Pack {
    // Tablets or capsules in strips, strips in boxes.
    Strips,
    // Sachets or pens in a box.
    Boxed,
    // Sold only as the whole pack (a bottle, a tube, an inhaler).
    Single,
};

// One row of the demo table, filled by position, so the order of the fields must match the
// initialisers. The row's index is its identity: item ids and barcodes are computed from it, so a
// new product belongs at the end, since inserting one earlier would shift the ids of those after
// it.
struct Product
{
    const char *nameAr;
    const char *nameEn;
    Pack pack;
    // Arabic name of the base unit.
    const char *baseUnit;
    // Read only for Strips; the other kinds carry 1 here.
    int perStrip;
    // Strips in a box for Strips, single items in a box for Boxed, and not read for Single.
    int stripsOrItemsPerBox;
    // Dinars per base unit.
    int basePrice;
};

// clang-format off
constexpr std::array<Product, 32> products{{
    {"باراسيتامول 500 ملغ", "Paracetamol 500 mg", Pack::Strips, "حبة", 10, 2, 100},
    {"أموكسيسيلين 250 ملغ", "Amoxicillin 250 mg", Pack::Strips, "كبسولة", 8, 2, 250},
    {"أوميبرازول 20 ملغ", "Omeprazole 20 mg", Pack::Strips, "كبسولة", 14, 2, 200},
    {"إيبوبروفين 400 ملغ", "Ibuprofen 400 mg", Pack::Strips, "حبة", 10, 3, 150},
    {"ميتفورمين 500 ملغ", "Metformin 500 mg", Pack::Strips, "حبة", 10, 5, 100},
    {"أملوديبين 5 ملغ", "Amlodipine 5 mg", Pack::Strips, "حبة", 10, 3, 150},
    {"أتورفاستاتين 20 ملغ", "Atorvastatin 20 mg", Pack::Strips, "حبة", 10, 3, 350},
    {"لوسارتان 50 ملغ", "Losartan 50 mg", Pack::Strips, "حبة", 14, 2, 250},
    {"أزيثرومايسين 500 ملغ", "Azithromycin 500 mg", Pack::Strips, "حبة", 3, 1, 1500},
    {"سيبروفلوكساسين 500 ملغ", "Ciprofloxacin 500 mg", Pack::Strips, "حبة", 10, 1, 400},
    {"سيتريزين 10 ملغ", "Cetirizine 10 mg", Pack::Strips, "حبة", 10, 2, 150},
    {"لوراتادين 10 ملغ", "Loratadine 10 mg", Pack::Strips, "حبة", 10, 1, 200},
    {"ديكلوفيناك صوديوم 50 ملغ", "Diclofenac sodium 50 mg", Pack::Strips, "حبة", 10, 2, 100},
    {"أسبرين 100 ملغ", "Aspirin 100 mg", Pack::Strips, "حبة", 10, 3, 50},
    {"كلوبيدوجريل 75 ملغ", "Clopidogrel 75 mg", Pack::Strips, "حبة", 14, 2, 400},
    {"بانتوبرازول 40 ملغ", "Pantoprazole 40 mg", Pack::Strips, "حبة", 14, 2, 300},
    {"ميترونيدازول 500 ملغ", "Metronidazole 500 mg", Pack::Strips, "حبة", 10, 2, 100},
    {"فيتامين د3 50000 وحدة", "Vitamin D3 50000 IU", Pack::Strips, "كبسولة", 4, 1, 1000},
    {"حمض الفوليك 5 ملغ", "Folic acid 5 mg", Pack::Strips, "حبة", 10, 3, 50},
    {"جليكلازيد 80 ملغ", "Gliclazide 80 mg", Pack::Strips, "حبة", 10, 6, 100},
    {"بيسوبرولول 5 ملغ", "Bisoprolol 5 mg", Pack::Strips, "حبة", 10, 3, 200},
    {"لوبيراميد 2 ملغ", "Loperamide 2 mg", Pack::Strips, "كبسولة", 6, 1, 250},
    {"فاموتيدين 20 ملغ", "Famotidine 20 mg", Pack::Strips, "حبة", 10, 2, 150},
    {"محلول أملاح الإرواء الفموي", "Oral rehydration salts", Pack::Boxed, "كيس", 1, 10, 500},
    {"إنسولين جلارجين 100 وحدة/مل قلم", "Insulin glargine 100 U/ml pen", Pack::Boxed, "قلم", 1, 5, 18000},
    {"شراب باراسيتامول للأطفال 120 ملغ/5 مل", "Paracetamol syrup 120 mg/5 ml", Pack::Single, "قنينة", 1, 1, 2000},
    {"معلق أموكسيسيلين 250 ملغ/5 مل", "Amoxicillin suspension 250 mg/5 ml", Pack::Single, "قنينة", 1, 1, 3500},
    {"شراب السعال ديكستروميثورفان", "Dextromethorphan cough syrup", Pack::Single, "قنينة", 1, 1, 3000},
    {"سيفترياكسون 1 غم حقنة", "Ceftriaxone 1 g injection", Pack::Single, "فيال", 1, 1, 2500},
    {"كريم هيدروكورتيزون 1%", "Hydrocortisone cream 1%", Pack::Single, "أنبوب", 1, 1, 2250},
    {"قطرة عين كلورامفينيكول 0.5%", "Chloramphenicol eye drops 0.5%", Pack::Single, "قنينة", 1, 1, 1750},
    {"بخاخ سالبوتامول 100 مكغ", "Salbutamol inhaler 100 mcg", Pack::Single, "بخاخ", 1, 1, 4500},
}};
// clang-format on

// Permission keys each demo role is given in its pharmacy.
const QStringList adminPermissions{"catalog.view",
                                   "orders.create",
                                   "orders.view_own",
                                   "staff.manage_organization",
                                   "pharmacy.manage",
                                   "pharmacy.inventory",
                                   "pharmacy.sales",
                                   "pharmacy.reports",
                                   "pharmacy.replenishment.view",
                                   "pharmacy.replenishment.manage",
                                   "pharmacy.replenishment.approve",
                                   "pharmacy.replenishment.execute",
                                   "reports.export",
                                   "documents.print"};
// The administrators' list without staff management, replenishment management and approval, and
// report export. The pending applicant's membership carries it too.
const QStringList staffPermissions{"catalog.view",
                                   "orders.create",
                                   "orders.view_own",
                                   "pharmacy.manage",
                                   "pharmacy.inventory",
                                   "pharmacy.sales",
                                   "pharmacy.reports",
                                   "pharmacy.replenishment.view",
                                   "pharmacy.replenishment.execute",
                                   "documents.print"};

// The product number is one-based and padded to four digits, and unitKind must stay a single digit
// (1 base, 2 strip, 3 box) to keep the length at twelve. Index 0 with kind 1 gives 626123400011,
// which withCheckDigit completes to 6261234000110. The pharmacy plays no part, so both demo
// pharmacies stock a product under the same barcode.
QString productCode(int productIndex, int unitKind)
{
    // 626 + a fixed maker block + product and unit: twelve digits.
    return QStringLiteral("6261234%1%2").arg(productIndex + 1, 4, 10, QLatin1Char('0')).arg(unitKind);
}

// One entry of an item's units JSON. The factor is how many base units the unit holds and the
// price is for the whole unit, so callers multiply the base price by the factor themselves. Each
// unit is sellable and active, with a minimum order of one.
Json unitRecord(qint64 id, const char *code, const QString &nameAr, const char *nameEn, qint64 factor,
                qint64 price, bool isBase, const QString &barcode)
{
    Json unit = Json::object();
    unit["id"] = id;
    unit["code"] = code;
    unit["name_ar"] = toStd(nameAr);
    unit["name_en"] = nameEn;
    unit["factor_to_base"] = factor;
    unit["unit_price_iqd"] = price;
    unit["is_base"] = isBase;
    unit["can_sell"] = true;
    unit["is_active"] = true;
    unit["minimum_order_quantity"] = 1;
    unit["barcode"] = toStd(barcode);
    return unit;
}

// Builds the complete stock row for one product in one pharmacy, without touching the database.
// The index must lie within the product table. Apart from the expiry date, which is counted from
// today, the result depends only on the pharmacy and the index.
InventoryItemRow itemFor(qint64 pharmacyId, int index, const QDate &today)
{
    const Product &product = products[std::size_t(index)];
    InventoryItemRow row;
    // Pharmacy 1, index 0 becomes item 1001. seedDemoSales repeats this formula to name its items,
    // so the two must change together. A block of 1000 ids per pharmacy leaves room for 999
    // products before the next pharmacy's block begins.
    row.id = pharmacyId * 1000 + index + 1;
    row.organizationId = pharmacyId;
    row.nameAr = QString::fromUtf8(product.nameAr);
    row.nameEn = QString::fromUtf8(product.nameEn);
    row.barcode = DemoSeeder::withCheckDigit(productCode(index, 1));
    row.priceIqd = product.basePrice;

    const QString baseName = QString::fromUtf8(product.baseUnit);
    // Base units in the largest pack. It stays 1 for Single, and the pack size, minimum and stock
    // below are all measured with it.
    qint64 boxFactor = 1;
    Json units = Json::array();
    // Unit ids append one digit to the item id: item 1001 has 10011 for the base unit, 10012 for
    // the strip and 10013 for the box.
    const qint64 unitIdBase = row.id * 10;
    switch (product.pack) {
    case Pack::Strips:
        boxFactor = qint64(product.perStrip) * product.stripsOrItemsPerBox;
        // With a single strip to the box, both would hold the same quantity, so only the strip is
        // offered. Azithromycin (3 by 1) gets a strip of 3 and no box, whereas paracetamol (10 by
        // 2) gets a box of 20 at 2000 dinars.
        if (product.stripsOrItemsPerBox > 1) {
            units.push_back(unitRecord(unitIdBase + 3, "box", QStringLiteral("علبة"), "Box", boxFactor,
                                       boxFactor * product.basePrice, false,
                                       DemoSeeder::withCheckDigit(productCode(index, 3))));
        }
        units.push_back(unitRecord(unitIdBase + 2, "strip", QStringLiteral("شريط"), "Strip", product.perStrip,
                                   qint64(product.perStrip) * product.basePrice, false,
                                   DemoSeeder::withCheckDigit(productCode(index, 2))));
        // The base unit shares the item's own barcode, so scanning either code means one base
        // unit. Units are listed from the largest pack down.
        units.push_back(
            unitRecord(unitIdBase + 1, "base", baseName, "Unit", 1, product.basePrice, true, row.barcode));
        break;
    case Pack::Boxed:
        boxFactor = product.stripsOrItemsPerBox;
        units.push_back(unitRecord(unitIdBase + 3, "box", QStringLiteral("علبة"), "Box", boxFactor,
                                   boxFactor * product.basePrice, false,
                                   DemoSeeder::withCheckDigit(productCode(index, 3))));
        units.push_back(
            unitRecord(unitIdBase + 1, "base", baseName, "Unit", 1, product.basePrice, true, row.barcode));
        break;
    case Pack::Single:
        units.push_back(
            unitRecord(unitIdBase + 1, "base", baseName, "Unit", 1, product.basePrice, true, row.barcode));
        break;
    }
    row.unitsJson = dumpJson(units);

    // The generic name is the English name up to its strength.
    const QString english = QString::fromUtf8(product.nameEn);
    // Stops at the first digit, so "Paracetamol 500 mg" gives "Paracetamol" once the trailing
    // space is trimmed. A name without digits, such as "Oral rehydration salts", runs to the end
    // and is kept whole.
    qsizetype strength = 0;
    while (strength < english.size() && !english.at(strength).isDigit())
        ++strength;
    row.scientificName = english.left(strength).trimmed();
    row.dosageForm = baseName;
    row.packSize = QStringLiteral("%1 %2").arg(boxFactor).arg(baseName);
    // Six shelves, A to F, filled across before the number rises: index 0 is A-1, index 5 is F-1
    // and index 7 is B-2.
    row.shelfLocation = QStringLiteral("%1-%2").arg(QChar(u'A' + index % 6)).arg(index / 6 + 1);
    // Bought at three quarters of the selling price.
    row.purchasePriceIqd = product.basePrice * 3 / 4;

    // Varied but fixed per pharmacy and product: every fifth item sits below
    // its minimum, the rest hold between one and eight boxes.
    row.minimumStockQuantity = boxFactor * 2;
    // A number from 0 to 7. For pharmacy 1, index 2 gives 17 % 8 = 1, so omeprazole (box of 28)
    // holds 14 + 1 = 15 against a minimum of 56. Index 0 gives 3, so paracetamol (box of 20) holds
    // 4 boxes, 80 against a minimum of 40.
    const int spread = (index * 7 + int(pharmacyId) * 3) % 8;
    row.stockQuantity = (index % 5 == 2) ? boxFactor / 2 + spread : boxFactor * (spread + 1) + index % 3;

    // Expired, expiring within 90 days, and sound stock, in a fixed pattern.
    const int slot = (index + int(pharmacyId)) % 10;
    // For pharmacy 1, index 9 lands in slot 0 and expired 24 days ago, index 2 in slot 3 expires
    // in 14 days, and index 0 in slot 1 in 180 days. The middle case grows by two days per index,
    // so it stays within 90 days only up to index 40.
    int days = 0;
    if (slot == 0)
        days = -(15 + index);
    else if (slot == 3 || slot == 7)
        days = 10 + index * 2;
    else
        days = 180 + index * 23;
    row.expiryDate = today.addDays(days);
    return row;
}

// A generated item for large demo pharmacies: a demo product's card (its
// row and parsed units, made once per product) under its own id, name and
// barcodes, so that every barcode stays unique.
InventoryItemRow generatedItem(const InventoryItemRow &card, const Json &cardUnits, qint64 pharmacyId,
                               int serial)
{
    // Whatever is not overwritten below, such as prices, stock, expiry and shelf, is shared by all
    // variants of the same card.
    InventoryItemRow row = card;
    // Serial 0 of pharmacy 1 becomes 1000001, clear of the table's items at 1001 and up. One
    // million serials fit before the ids reach the next pharmacy's block.
    row.id = pharmacyId * DemoSeeder::generatedIdBlock + serial + 1;
    // Nine padded digits after a three-digit prefix make the twelve that withCheckDigit expects.
    const QString digits = QStringLiteral("%1").arg(serial, 9, 10, QLatin1Char('0'));
    row.barcode = DemoSeeder::withCheckDigit(QStringLiteral("629") + digits);
    row.nameAr = QStringLiteral("%1 - صنف %2").arg(card.nameAr).arg(serial + 1);
    row.nameEn = QStringLiteral("%1 - item %2").arg(card.nameEn).arg(serial + 1);
    Json units = cardUnits;
    for (Json &unit : units) {
        const std::string code = unit.value("code", std::string());
        // The prefix keeps the units of one serial apart: 627 for a box, 628 for a strip, 629 for
        // the base unit. The base unit therefore ends up with the same code as the row itself.
        const char *prefix = code == "box" ? "627" : code == "strip" ? "628" : "629";
        const qint64 kind = code == "box" ? 3 : code == "strip" ? 2 : 1;
        // The copied ids belong to the card's item, so each unit is renumbered with the scheme of
        // itemFor.
        unit["id"] = row.id * 10 + kind;
        unit["barcode"] = toStd(DemoSeeder::withCheckDigit(QString::fromLatin1(prefix) + digits));
    }
    row.unitsJson = dumpJson(units);
    return row;
}

// Two weeks of counter sales so the dashboard and reports show something.
// They are history only: the seeded stock is what is on the shelves now.
void seedDemoSales(ManagementStore &management, qint64 pharmacyId, const QDate &today)
{
    // Sales are inserted without a check for existing ones, so a pharmacy with even one sale is
    // left alone. Without this, each run would add the two weeks again.
    if (management.salesCount(pharmacyId) > 0)
        return;
    // The empty entries stand for walk-in customers without a name; cash sales cycle through the
    // four.
    const QStringList customers{QString(), QStringLiteral("أبو حسن"), QString(), QStringLiteral("أم زينب")};
    int serial = 0;
    // History ends yesterday, so no seeded sale lies in the future.
    for (int daysAgo = 14; daysAgo >= 1; --daysAgo) {
        // Two to four sales a day, at 09:15, 12:15, 15:15 and 18:15 local time, so the last still
        // falls on the same day. Raising the count past five would give QTime an hour beyond 23.
        const int salesThatDay = 2 + (daysAgo * 5 + int(pharmacyId)) % 3;
        for (int n = 0; n < salesThatDay; ++n, ++serial) {
            SaleRow sale;
            sale.organizationId = pharmacyId;
            sale.soldAt = QDateTime(today.addDays(-daysAgo), QTime(9 + n * 3, 15), Qt::LocalTime).toUTC();
            sale.createdAt = sale.soldAt;
            // One sale in seven is on credit, starting with serial 3. It is booked to a fixed
            // account name and nothing is paid.
            const bool credit = serial % 7 == 3;
            sale.paymentMethod = credit ? QStringLiteral("credit") : QStringLiteral("cash");
            sale.customerName =
                credit ? QStringLiteral("صيدلية الحي - حساب") : customers[serial % customers.size()];
            const int lineCount = 1 + serial % 3;
            for (int l = 0; l < lineCount; ++l) {
                // Lines within a sale lie 11 places apart, so its one to three lines never repeat
                // a product in a table of 32. Serial 1 has two lines, for products 5 and 16.
                const int index = (serial * 5 + l * 11) % int(products.size());
                const Product &product = products[std::size_t(index)];
                SaleLineRow line;
                // Must match the item and base unit ids that itemFor assigns, otherwise the
                // history would point at other stock.
                line.inventoryItemId = pharmacyId * 1000 + index + 1;
                line.productNameSnapshot = QString::fromUtf8(product.nameAr);
                line.productUnitId = line.inventoryItemId * 10 + 1;
                line.enteredQuantity = 1 + (serial + l) % 3;
                // Sales are entered in base units, whose factor is 1, so both quantities agree.
                line.baseQuantity = line.enteredQuantity;
                line.unitCode = QStringLiteral("base");
                line.unitName = QString::fromUtf8(product.baseUnit);
                line.unitPriceIqd = product.basePrice;
                line.lineTotalIqd = line.enteredQuantity * product.basePrice;
                // The unit cost is rounded down before multiplying, as in the item's purchase
                // price: at 250 dinars the cost is 187 each and 561 for three.
                line.costIqd = line.enteredQuantity * (product.basePrice * 3 / 4);
                sale.subtotalIqd += line.lineTotalIqd;
                sale.lines.append(line);
            }
            // The discount is capped at the subtotal so that the total cannot fall below zero.
            // Serial 0 sells one paracetamol for 100, so its discount is 100 and its total 0;
            // serial 10 takes 250 off 6850 and totals 6600.
            sale.discountIqd = serial % 5 == 0 ? qMin<qint64>(250, sale.subtotalIqd) : 0;
            sale.totalIqd = sale.subtotalIqd - sale.discountIqd;
            sale.paidIqd = credit ? 0 : sale.totalIqd;
            management.insertSale(sale);
        }
    }
}

// Gathers the fields of a location in one call. A location nobody has confirmed passes a null date
// for verifiedAt.
LocationRow demoLocation(qint64 pharmacyId, const QString &state, double latitude, double longitude,
                         double accuracyMeters, const QDateTime &capturedAt, const QDateTime &verifiedAt)
{
    LocationRow row;
    row.organizationId = pharmacyId;
    row.state = state;
    row.latitude = latitude;
    row.longitude = longitude;
    row.accuracyMeters = accuracyMeters;
    row.capturedAt = capturedAt;
    row.verifiedAt = verifiedAt;
    return row;
}

} // namespace

// Weights run 1, 3, 1, 3 from the left, which is right only for exactly twelve digits; neither the
// length nor the characters are checked, so callers must pad. For 626123400011 the sum is 19 + 3 *
// 7 = 40.
QString DemoSeeder::withCheckDigit(const QString &twelveDigits)
{
    int sum = 0;
    for (qsizetype i = 0; i < twelveDigits.size(); ++i) {
        const int digit = twelveDigits.at(i).digitValue();
        sum += (i % 2 == 0) ? digit : digit * 3;
    }
    // The outer remainder turns 10 into 0 when the sum is already a multiple of ten; without it
    // the code would grow to fourteen digits.
    return twelveDigits + QString::number((10 - sum % 10) % 10);
}

// Writes the main data in one transaction, then runs the two further demos with the same password
// and iteration count.
void DemoSeeder::seed(DevStore &store, const QString &password, const QDate &today, int passwordIterations)
{
    const PasswordHasher hasher(passwordIterations);
    store.database().transaction([&] {
        store.upsertOrganization(OrganizationRow{
            firstPharmacyId, QStringLiteral("pharmacy"), QStringLiteral("صيدلية الشفاء"),
            QStringLiteral("بغداد"), QStringLiteral("الكرادة داخل، شارع 62"), QStringLiteral("approved")});
        store.upsertOrganization(OrganizationRow{
            secondPharmacyId, QStringLiteral("pharmacy"), QStringLiteral("صيدلية النور"),
            QStringLiteral("البصرة"), QStringLiteral("العشار، شارع الكورنيش"), QStringLiteral("approved")});

        struct DemoUser
        {
            qint64 id;
            QString name;
            QString phone;
            QString role;
            bool mustChangePassword;
        };
        const DemoUser users[] = {
            {1, QStringLiteral("أحمد كريم العبيدي"), QStringLiteral("07700000001"),
             QStringLiteral("pharmacy_admin"), false},
            {2, QStringLiteral("زينب علي حسن"), QStringLiteral("07700000002"),
             QStringLiteral("pharmacy_staff"), false},
            {3, QStringLiteral("مصطفى جاسم محمد"), QStringLiteral("07700000003"),
             QStringLiteral("pharmacy_staff"), true},
            // Signs in successfully but belongs to no pharmacy.
            {4, QStringLiteral("سارة حميد ناصر"), QStringLiteral("07700000004"),
             QStringLiteral("pharmacy_staff"), false},
            // Approved, but must choose a new password before any work.
            {5, QStringLiteral("علي حسين كاظم"), QStringLiteral("07700000005"),
             QStringLiteral("pharmacy_staff"), true},
        };
        // The phone number identifies an account here; the ids in the table are used only when the
        // account is created.
        for (const DemoUser &user : users) {
            // Hashing is deliberately slow; an existing account keeps its password.
            if (store.userIdByPhone(user.phone))
                continue;
            UserRow row;
            row.id = user.id;
            row.name = user.name;
            row.phone = user.phone;
            row.password = hasher.hash(password);
            row.mustChangePassword = user.mustChangePassword;
            row.roles = QStringList{user.role};
            store.insertUserIfMissing(row);
        }

        // Ids are read back by phone rather than taken from the table, because an account that
        // already existed may have another id. A phone that is not found simply gets no
        // membership.
        const auto ownerId = store.userIdByPhone(QStringLiteral("07700000001"));
        const auto staffId = store.userIdByPhone(QStringLiteral("07700000002"));
        const auto applicantId = store.userIdByPhone(QStringLiteral("07700000003"));
        if (ownerId) {
            for (const qint64 pharmacy : {firstPharmacyId, secondPharmacyId})
                store.upsertMembership(MembershipRow{*ownerId, pharmacy, QStringLiteral("approved"),
                                                     QStringLiteral("pharmacy_admin"), adminPermissions});
        }
        if (staffId)
            store.upsertMembership(MembershipRow{*staffId, firstPharmacyId, QStringLiteral("approved"),
                                                 QStringLiteral("pharmacy_staff"), staffPermissions});
        // Pending, unlike the others, so the second pharmacy has an application waiting for a
        // decision.
        if (applicantId)
            store.upsertMembership(MembershipRow{*applicantId, secondPharmacyId, QStringLiteral("pending"),
                                                 QStringLiteral("pharmacy_staff"), staffPermissions});
        if (const auto renewingId = store.userIdByPhone(QStringLiteral("07700000005")))
            store.upsertMembership(MembershipRow{*renewingId, secondPharmacyId, QStringLiteral("approved"),
                                                 QStringLiteral("pharmacy_staff"), staffPermissions});

        // The first pharmacy's location was confirmed; the second one's was
        // captured and still awaits review.
        const QDateTime captured(today.addDays(-30), QTime(10, 0), Qt::UTC);
        store.setLocation(demoLocation(firstPharmacyId, QStringLiteral("verified"), 33.3128, 44.4298, 12.5,
                                       captured, captured.addDays(2)),
                          true);
        store.setLocation(
            demoLocation(secondPharmacyId, QStringLiteral("unverified"), 30.5085, 47.7804, 40, captured, {}),
            true);

        // Items go in before the sales, whose lines refer to them by id.
        for (const qint64 pharmacy : {firstPharmacyId, secondPharmacyId}) {
            for (int index = 0; index < int(products.size()); ++index)
                store.insertInventoryItemIfMissing(itemFor(pharmacy, index, today));
        }

        // Built over the store's own database, so the profiles and sales are written inside the
        // same transaction.
        ManagementStore management(store.database());
        ProfileRow first;
        first.organizationId = firstPharmacyId;
        first.nameAr = QStringLiteral("صيدلية الشفاء");
        first.phone = QStringLiteral("07701234567");
        first.managerName = QStringLiteral("أحمد كريم العبيدي");
        first.whatsappPhone = QStringLiteral("07701234567");
        first.address = QStringLiteral("الكرادة داخل، شارع 62");
        first.licenseNumber = QStringLiteral("BGD-PH-2019-0412");
        management.insertProfileIfMissing(first);
        ProfileRow second;
        second.organizationId = secondPharmacyId;
        second.nameAr = QStringLiteral("صيدلية النور");
        second.phone = QStringLiteral("07809876543");
        second.managerName = QStringLiteral("أحمد كريم العبيدي");
        second.address = QStringLiteral("العشار، شارع الكورنيش");
        second.licenseNumber = QStringLiteral("BSR-PH-2021-0087");
        management.insertProfileIfMissing(second);
        for (const qint64 pharmacy : {firstPharmacyId, secondPharmacyId})
            seedDemoSales(management, pharmacy, today);
    });
    // Both run after the transaction above has ended, so the accounts and pharmacies are already
    // in place, and a failure in either does not undo them.
    OrderingDemo::seed(store, password, today, passwordIterations);
    CatalogDemo::seed(store, password, passwordIterations);
}

// Assumes seed has already stored the table's own products, since only the variants are inserted
// here. Each variant depends on its serial, so a later run with a larger total keeps the earlier
// ids and barcodes and continues after them.
void DemoSeeder::seedBulkItems(DevStore &store, qint64 pharmacyId, int totalItems, const QDate &today)
{
    // The total includes the table's 32 products: asking for 1000 generates 968, and asking for 32
    // or fewer does nothing.
    const int generated = totalItems - int(products.size());
    if (generated <= 0)
        return;
    // Cards and their parsed units are prepared once per product, so the loop over thousands of
    // rows copies them instead of rebuilding and parsing each time.
    std::vector<InventoryItemRow> cards;
    std::vector<Json> cardUnits;
    for (int index = 0; index < int(products.size()); ++index) {
        cards.push_back(itemFor(pharmacyId, index, today));
        cardUnits.push_back(parseJson(cards.back().unitsJson).value_or(Json::array()));
    }
    std::vector<InventoryItemRow> rows;
    rows.reserve(std::size_t(generated));
    for (int serial = 0; serial < generated; ++serial) {
        // Serials walk round the table, so serial 33 is a variant of product 1. The two vectors
        // share this index and must stay the same length.
        const std::size_t pattern = std::size_t(serial) % products.size();
        rows.push_back(generatedItem(cards[pattern], cardUnits[pattern], pharmacyId, serial));
    }
    // The rows are complete before the transaction opens, so it covers nothing but the insert.
    store.database().transaction([&] { store.insertInventoryItemsIfMissing(rows); });
}

} // namespace korvi::devserver
