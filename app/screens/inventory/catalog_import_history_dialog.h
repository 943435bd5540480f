#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QSet>

#include <memory>
#include <optional>

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace korvi::design {
class KorviLabel;
}
namespace korvi::services {
class PharmacyManagementApi;
}

// The pharmacy's latest catalogue-import jobs (previews) with their status
// and counts; a job's details, its final apply approval and its cancel open
// from its card. Online only; nothing is kept on the device.
class CatalogImportHistoryDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int contentWidth = 980;
    static constexpr int contentHeight = 620;

    enum class View {
        Loading,
        Failed,
        Empty,
        Jobs,
    };

    CatalogImportHistoryDialog(std::shared_ptr<korvi::services::PharmacyManagementApi> api,
                               QWidget *parent = nullptr);

    // A job card's second line: the file name when there is one, then the counts.
    static QString jobSubtitle(const QJsonObject &job);
    // The job's title: its source name, or "استيراد بدون اسم".
    static QString jobTitle(const QJsonObject &job);
    // Whether the job still offers its cancel.
    static bool mayCancel(const QJsonObject &job);
    // The confirmation before a cancel: true only for "تأكيد الإلغاء".
    static QCoro::Task<bool> confirmCancel(QWidget *parent);

    // Only the newest load changes the dialog.
    QCoro::Task<> load();
    QCoro::Task<> showDetails(QJsonObject job);
    QCoro::Task<> openApplyApproval(QJsonObject job);
    QCoro::Task<> cancel(QJsonObject job);

    // --- state, for tests ----------------------------------------------------
    View view() const;
    const QList<QJsonObject> &jobs() const { return m_jobs; }
    std::optional<QString> errorText() const { return m_error; }
    bool isLoading() const { return m_loading; }
    // The jobs applied from this dialog.
    const QSet<qint64> &appliedJobs() const { return m_applied; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *retryButton() const { return m_retry; }
    // A job card's button by the job id and its tooltip; null when absent.
    QPushButton *jobButton(qint64 jobId, const QString &tooltip) const;

private:
    void showState();
    QWidget *jobCard(const QJsonObject &job);

    std::shared_ptr<korvi::services::PharmacyManagementApi> m_api;
    QList<QJsonObject> m_jobs;
    bool m_loading = true;
    std::optional<QString> m_error;
    int m_loadSequence = 0;
    QSet<qint64> m_cancelling;

    QPushButton *m_refresh = nullptr;
    QStackedWidget *m_stack = nullptr;
    korvi::design::KorviLabel *m_errorText = nullptr;
    QPushButton *m_retry = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QSet<qint64> m_applied;
};
