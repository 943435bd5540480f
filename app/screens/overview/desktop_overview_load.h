#pragma once

#include "app/screens/overview/desktop_overview_figures.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>

#include <memory>
#include <stdexcept>

namespace korvi::services {
class PharmacyManagementApi;
}

namespace korvi::overview {

// A load that found nothing to show: the dashboard, the reports and the
// sales all came back empty. `message` is the text for the failure panel.
class DesktopOverviewLoadFailure final : public std::runtime_error
{
public:
    explicit DesktopOverviewLoadFailure(const QString &message);
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The labels of the five reads, in the order they start.
QString dashboardReadLabel();
QString reportsReadLabel();
QString lowStockReadLabel();
QString expiringReadLabel();
QString salesReadLabel();

// The text an errors line carries after its label.
QString readFailureText(const std::exception_ptr &failure);

// One load of the dashboard for `days` days ending `today`: the five reads
// run together; a read that fails leaves its field empty and adds
// label + ": " + its failure's text to `errors` when its failure arrives.
// Raises DesktopOverviewLoadFailure when the dashboard, the reports and the
// sales are all empty.
QCoro::Task<DesktopSnapshot> loadDesktopSnapshot(std::shared_ptr<services::PharmacyManagementApi> client,
                                                 int days, QDate today);

} // namespace korvi::overview
