#pragma once

#include "app/services/korvi_commercial_read_api.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>

// The results of one read-only probe, one row per endpoint in probe order,
// for the diagnostics page's list of result cards.
class KorviReadResultModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    // How a result is coloured.
    enum class Outcome {
        // A status from 200 to 299.
        Ready,
        // 403 or 422: the endpoint answers but wants more (a permission, parameters).
        Restricted,
        // Everything else, with or without a status.
        Failed,
    };
    Q_ENUM(Outcome)

    enum Role {
        // The text in the status circle: the status, or "؟" without one.
        StatusTextRole = Qt::UserRole + 1,
        // Outcome
        OutcomeRole,
        PathRole,
        // verdict | note | ms | bytes
        DetailRole,
        // The status as an int, or an invalid value without one.
        StatusCodeRole,
        // DetailRole with its Latin parts kept left to right inside a
        // right-to-left line, for drawing.
        DrawnDetailRole,
        // PathRole kept left to right, for drawing.
        DrawnPathRole,
    };

    explicit KorviReadResultModel(QObject *parent = nullptr);

    static Outcome outcomeOf(const korvi::services::KorviReadResult &result);
    static QColor colorOf(Outcome outcome);
    // name + " - " + priority
    static QString titleOf(const korvi::services::KorviReadResult &result);
    static QString detailOf(const korvi::services::KorviReadResult &result);

    void setResults(QList<korvi::services::KorviReadResult> results);
    const QList<korvi::services::KorviReadResult> &results() const { return m_results; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<korvi::services::KorviReadResult> m_results;
};
