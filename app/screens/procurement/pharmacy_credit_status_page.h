#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QHBoxLayout;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace korvi::design {
class KorviLabel;
}
namespace korvi::services {
class PharmacyApi;
}

// The page of the module "credit": the pharmacy's line for buying from the
// warehouses on credit (enabled or suspended, limit, used, available, the
// payment term) and its unpaid credit invoices. It follows up only: it
// offers no payment, stores nothing and changes nothing. An answer the
// client computed from the statement and the orders shows as the server's.
class PharmacyCreditStatusPage final : public QWidget
{
    Q_OBJECT

public:
    enum class State {
        Loading,
        Failed,
        Loaded,
    };

    // `embedded` is the shell's flag; the page looks the same either way.
    PharmacyCreditStatusPage(std::shared_ptr<korvi::services::PharmacyApi> api, bool embedded,
                             QWidget *parent = nullptr);
    ~PharmacyCreditStatusPage() override;

    // The whole-number reader of this page: an integer, or a text (or other
    // value) whose text form is an integer; anything else, 12.5 included, is 0.
    static qint64 integerOf(const QJsonValue &value);
    static QString creditStateLabel(const QJsonValue &state);
    // The due text: "غير محدد" when missing, the date part of a longer text.
    static QString dueText(const QJsonValue &value);

    // Loads the status again; ends when the new load has ended.
    QCoro::Task<> refresh();
    // Shows this answer as a finished load does; a load still running is
    // dropped.
    void showAnswer(const QJsonObject &answer);

    State state() const { return m_state; }
    QString errorText() const;
    // The card's lines as shown: the status, the three amounts ("label: value")
    // and the due line when there is one.
    QStringList cardLines() const { return m_cardLines; }
    // Each invoice card's texts: title, remaining, due, state.
    QList<QStringList> invoiceTexts() const { return m_invoiceTexts; }
    // Where a print button would stand in the page's header.
    QHBoxLayout *printSlot() const { return m_printSlot; }

Q_SIGNALS:
    void loadFinished();

private:
    void showState(State state);
    void build(const QJsonObject &answer);

    std::shared_ptr<korvi::services::PharmacyApi> m_api;
    State m_state = State::Loading;
    quint64 m_loadNumber = 0;
    QStringList m_cardLines;
    QList<QStringList> m_invoiceTexts;

    QStackedWidget *m_states = nullptr;
    korvi::design::KorviLabel *m_error = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QHBoxLayout *m_printSlot = nullptr;
};
