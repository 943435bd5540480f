#include "offline_issue_rules.h"

#include "app/models/json_readers.h"

QString OfflineIssueRules::operationLabel(const QJsonValue &operationType)
{
    const QString type = korvi::json::recordText(operationType);
    if (type == QLatin1String("profile.update"))
        return QStringLiteral("تحديث بيانات الصيدلية");
    if (type == QLatin1String("inventory.create"))
        return QStringLiteral("إضافة مادة مخزون");
    if (type == QLatin1String("inventory.update"))
        return QStringLiteral("تعديل مادة مخزون");
    if (type == QLatin1String("inventory.adjust_stock"))
        return QStringLiteral("تسوية كمية المخزون");
    if (type == QLatin1String("sale.create"))
        return QStringLiteral("إنشاء عملية بيع");
    return type.isEmpty() ? QStringLiteral("-") : type;
}

QString OfflineIssueRules::statusOf(const QJsonObject &issue)
{
    const QString status = korvi::json::recordText(issue.value(QLatin1String("status")));
    return status.isEmpty() ? QStringLiteral("failed") : status;
}

QString OfflineIssueRules::operationIdOf(const QJsonObject &issue)
{
    return korvi::json::recordText(issue.value(QLatin1String("client_operation_id")));
}

QString OfflineIssueRules::httpStatusText(const QJsonObject &issue)
{
    return korvi::json::recordText(issue.value(QLatin1String("last_http_status")));
}

bool OfflineIssueRules::isMissingPaymentMethodIssue(const QJsonObject &issue)
{
    if (korvi::json::recordText(issue.value(QLatin1String("operation_type"))) != QLatin1String("sale.create"))
        return false;
    if (httpStatusText(issue) != QLatin1String("422"))
        return false;
    const QString error = korvi::json::recordText(issue.value(QLatin1String("last_error"))).toLower();
    return error.contains(QLatin1String("payment method")) ||
           error.contains(QLatin1String("payment_method")) || error.contains(QStringLiteral("طريقة الدفع"));
}
