#include "korvi_read_result_model.h"

#include "packages/korvi_mobile_design_system/korvi_theme.h"

using korvi::design::KorviTheme;
using korvi::services::KorviReadResult;

namespace {

// Embedded left to right: "13 ms" after an Arabic note would otherwise be
// laid out as "ms 13", and a path's leading slash would move to its end. The
// right-to-left mark after it keeps the separator that follows in the
// line's own direction, so two Latin parts in a row stay two parts.
QString leftToRight(const QString &text)
{
    return QChar(0x202A) + text + QChar(0x202C) + QChar(0x200F);
}

QString drawnDetailOf(const KorviReadResult &result)
{
    const QString separator = QStringLiteral(" | ");
    return leftToRight(result.verdict()) + separator + result.note + separator +
           leftToRight(QString::number(result.elapsedMs) + QStringLiteral(" ms")) + separator +
           leftToRight(QString::number(result.bytes) + QStringLiteral(" bytes"));
}

} // namespace

KorviReadResultModel::KorviReadResultModel(QObject *parent)
    : QAbstractListModel(parent)
{}

KorviReadResultModel::Outcome KorviReadResultModel::outcomeOf(const KorviReadResult &result)
{
    if (result.ok)
        return Outcome::Ready;
    if (result.statusCode == 403 || result.statusCode == 422)
        return Outcome::Restricted;
    return Outcome::Failed;
}

QColor KorviReadResultModel::colorOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Ready:
        return QColor::fromRgba(KorviTheme::primary);
    case Outcome::Restricted:
        // An accent apart from the brand's teal and the error red, so that
        // "answers, but needs more" stands out from both.
        return QColor::fromRgba(KorviTheme::amber);
    case Outcome::Failed:
        break;
    }
    return QColor::fromRgba(KorviTheme::error);
}

QString KorviReadResultModel::titleOf(const KorviReadResult &result)
{
    return result.endpoint.name + QStringLiteral(" - ") + result.endpoint.priority;
}

QString KorviReadResultModel::detailOf(const KorviReadResult &result)
{
    const QString separator = QStringLiteral(" | ");
    return result.verdict() + separator + result.note + separator + QString::number(result.elapsedMs) +
           QStringLiteral(" ms") + separator + QString::number(result.bytes) + QStringLiteral(" bytes");
}

void KorviReadResultModel::setResults(QList<KorviReadResult> results)
{
    beginResetModel();
    m_results = std::move(results);
    endResetModel();
}

int KorviReadResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_results.size());
}

QVariant KorviReadResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_results.size())
        return {};
    const KorviReadResult &result = m_results.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return titleOf(result);
    case StatusTextRole:
        return result.statusCode ? QString::number(*result.statusCode) : QStringLiteral("؟");
    case OutcomeRole:
        return QVariant::fromValue(outcomeOf(result));
    case PathRole:
        return result.endpoint.path;
    case DetailRole:
    case Qt::ToolTipRole:
        return detailOf(result);
    case StatusCodeRole:
        return result.statusCode ? QVariant(*result.statusCode) : QVariant();
    case DrawnDetailRole:
        return drawnDetailOf(result);
    case DrawnPathRole:
        return leftToRight(result.endpoint.path);
    default:
        return {};
    }
}

QHash<int, QByteArray> KorviReadResultModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(StatusTextRole, "statusText");
    names.insert(OutcomeRole, "outcome");
    names.insert(PathRole, "path");
    names.insert(DetailRole, "detail");
    names.insert(StatusCodeRole, "statusCode");
    return names;
}
