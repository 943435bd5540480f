#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class KorviPill;
class QFrame;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace korvi::design {
class KorviLabel;
}
namespace korvi::services {
class PharmacyManagementApi;
}

// The central review desk of catalogue suggestions: the suggestions of one
// status from the server's review queue, each on a card, and for pending
// ones the three decisions (approve, link to a central product by its
// number, reject with a note). After each decision the selected status is
// loaded again, so a decided suggestion leaves the pending list.
//
// The server decides who may review; its refusals, and every failed decision
// or reload, are shown in the dialog's message line and leave the list as it
// was. Reloads are numbered: only the newest answer changes the list.
class CatalogAdminReviewDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int contentWidth = 980;

    // One card as shown; the buttons are null on cards that are not pending.
    struct CardView
    {
        qint64 id = 0;
        QString status;
        QFrame *frame = nullptr;
        KorviPill *chip = nullptr;
        QPushButton *approve = nullptr;
        QPushButton *link = nullptr;
        QPushButton *reject = nullptr;
    };

    // "pending", "approved", "rejected", "linked", in the selector's order.
    static const QStringList &statuses();

    CatalogAdminReviewDialog(std::shared_ptr<korvi::services::PharmacyManagementApi> api,
                             QList<QJsonObject> suggestions, QWidget *parent = nullptr);

    // A small question for one line of text: the title, a focused field with
    // its label (digits only when `numeric`), "إلغاء" and "تأكيد". Answers
    // the text trimmed (maybe empty), or nothing when cancelled.
    static QCoro::Task<std::optional<QString>> askText(QWidget *parent, QString label, QString title,
                                                       bool numeric = false);

    // Loads the queue of the status (the selected one when none is given;
    // a given one becomes the selected one).
    QCoro::Task<> reload(std::optional<QString> status = std::nullopt);
    QCoro::Task<> approve(qint64 id);
    QCoro::Task<> reject(qint64 id);
    QCoro::Task<> link(qint64 id, std::optional<QString> barcode);

    const QList<QJsonObject> &suggestions() const { return m_suggestions; }
    const QString &selectedStatus() const { return m_status; }
    bool isLoading() const { return m_loading; }
    // No reload, no question and no decision is running.
    bool isIdle() const { return !m_loading && m_asking == 0 && m_deciding.isEmpty(); }
    // The message line's text; empty when none is shown.
    QString message() const;
    const QList<CardView> &cards() const { return m_cards; }
    const QList<QPushButton *> &statusButtons() const { return m_statusButtons; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *closeButton() const { return m_close; }
    // True while the bold "no suggestions" line is what the list shows.
    bool showsEmptyLine() const;

Q_SIGNALS:
    // After each reload that changed the dialog and each decision that ended.
    void settled();

private:
    void showList();
    void updateState();
    void setMessage(const QString &text);
    void launch(QCoro::Task<> task);
    // Runs one decision on the card (its buttons disabled meanwhile), then
    // reloads; a failure shows its message and keeps the card.
    bool claim(qint64 id);
    QCoro::Task<> decide(qint64 id, std::function<QCoro::Task<QJsonObject>()> decision, QString fallback);

    std::shared_ptr<korvi::services::PharmacyManagementApi> m_api;
    QList<QJsonObject> m_suggestions;
    QString m_status = QStringLiteral("pending");
    bool m_loading = false;
    int m_reloadSequence = 0;
    QSet<qint64> m_deciding;
    int m_asking = 0;

    QList<QPushButton *> m_statusButtons;
    QPushButton *m_refresh = nullptr;
    QFrame *m_messageBox = nullptr;
    korvi::design::KorviLabel *m_message = nullptr;
    QStackedWidget *m_body = nullptr;
    korvi::design::KorviLabel *m_empty = nullptr;
    QWidget *m_listPage = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<CardView> m_cards;
    QPushButton *m_close = nullptr;
};
