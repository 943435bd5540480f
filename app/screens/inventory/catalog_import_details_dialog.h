#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QStyledItemDelegate>

#include <memory>
#include <optional>

class QListView;
class QPushButton;
class QStackedWidget;
class QHBoxLayout;

namespace korvi::design {
class KorviLabel;
}
namespace korvi::services {
class PharmacyManagementApi;
}

// One import row as the details list shows it, read once from its record.
struct CatalogImportRowView
{
    QJsonObject record;
    qint64 rowNumber = 0;
    QString statusLabel;
    // The normalized values as "key: value" joined by " • ".
    QString payloadLine;
    // The same as the card shows it: left to right like its keys, each
    // value in its own direction, so an Arabic name keeps its place.
    QString payloadShown;
    QString decisionCaption;
    QStringList errors;
    QStringList duplicates;

    static CatalogImportRowView of(const QJsonObject &record);
};

// The rows of one job, for the details list.
class CatalogImportRowsModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int RowViewRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    void setRows(const QList<QJsonObject> &records);
    const QList<CatalogImportRowView> &rows() const { return m_rows; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<CatalogImportRowView> m_rows;
};

// Paints a row's card and reports a click on its decision button.
class CatalogImportRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the card's decision button lies inside the item's rectangle.
    static QRect buttonRect(const QRect &item, Qt::LayoutDirection direction);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

Q_SIGNALS:
    void decisionRequested(int row);
};

// One import job as the server holds it: its status and counts and every
// row with its validation, duplicate flags, normalized values and decision.
// A row's decision opens from its card unless the job is closed or the row
// already applied or skipped.
class CatalogImportDetailsDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int contentWidth = 1000;
    static constexpr int contentHeight = 650;
    static const QString closedRowMessage;

    CatalogImportDetailsDialog(std::shared_ptr<korvi::services::PharmacyManagementApi> api, qint64 jobId,
                               QWidget *parent = nullptr);

    // Why a row's decision may not be changed; none when it may.
    static std::optional<QString> editRefusal(const QJsonObject &row, const QString &jobStatus);

    // Only the newest load changes the dialog.
    QCoro::Task<> load();
    QCoro::Task<> editRowDecision(QJsonObject row, QString jobStatus);

    // --- state, for tests ----------------------------------------------------
    bool isLoading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_error; }
    const std::optional<QJsonObject> &answer() const { return m_answer; }
    int loadCount() const { return m_loadCount; }
    QStringList chipTexts() const;
    QString emptyText() const;
    CatalogImportRowsModel *rowsModel() const { return m_model; }
    QListView *rowsView() const { return m_view; }
    QPushButton *retryButton() const { return m_retry; }
    // The edit of the row at `index` of the list, as its button does it.
    QCoro::Task<> editRowAt(int index);

private:
    void showState();

    std::shared_ptr<korvi::services::PharmacyManagementApi> m_api;
    qint64 m_jobId;
    std::optional<QJsonObject> m_answer;
    bool m_loading = true;
    std::optional<QString> m_error;
    int m_loadSequence = 0;
    int m_loadCount = 0;

    QStackedWidget *m_stack = nullptr;
    QPushButton *m_retry = nullptr;
    QHBoxLayout *m_chips = nullptr;
    QStackedWidget *m_rowsStack = nullptr;
    korvi::design::KorviLabel *m_empty = nullptr;
    CatalogImportRowsModel *m_model = nullptr;
    CatalogImportRowDelegate *m_delegate = nullptr;
    QListView *m_view = nullptr;
};
