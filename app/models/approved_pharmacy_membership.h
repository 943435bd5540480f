#pragma once

#include <QString>
#include <QtGlobal>

// One pharmacy in which the signed-in user may work.
struct ApprovedPharmacyMembership
{
    qint64 id = 0; // above 0
    QString name;  // never empty

    friend bool operator==(const ApprovedPharmacyMembership &, const ApprovedPharmacyMembership &) = default;
};
