#pragma once

#include "devserver/dev_store.h"

#include <QString>

namespace korvi::devserver {

// The demo data of the central catalogue and supplier documents: the
// catalogue made of the demo products (each pharmacy's items linked to
// theirs) and a few products no pharmacy stocks yet, a catalogue reviewer
// (a member of the first pharmacy who may review suggestions) and one
// unapplied delivery document of the first pharmacy. Seeding again adds
// only what is missing.
class CatalogDemo final
{
public:
    static constexpr qint64 reviewerId = 7;
    static inline const QString reviewerPhone = QStringLiteral("07700000007");
    // The first pharmacy's unapplied document: one product it stocks, one new to it.
    static inline const QString documentCode = QStringLiteral("KPR1-DEMO0001KORVI2026RECEIPT000000AA");

    static void seed(DevStore &store, const QString &password, int passwordIterations);
};

} // namespace korvi::devserver
