#pragma once

#include <QList>
#include <QString>

namespace korvi::services {

// One read endpoint of the backend that the API diagnostics probe asks: a
// name for people, its path under the backend's origin and its priority
// ("P0" must answer for the integration to work, "P1" should).
struct KorviReadEndpoint
{
    QString name;
    QString path;
    QString priority;

    // The 19 endpoints in the order the probe asks them.
    static const QList<KorviReadEndpoint> &all();
};

} // namespace korvi::services
