#pragma once

#include "app/desktop/view_models/pharmacy_finance_answers.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class KorviErrorPanel;
class KorviMetricTile;
class ProcurementStepCard;
class QAbstractTableModel;
class QBoxLayout;
class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableView;
class StatementEntriesModel;

namespace korvi::design {
class KorviLabel;
}
namespace korvi::services {
class PharmacyApi;
}

enum class PharmacyStatementFilter {
    all,
    debit,
    credit,
    balanced,
};

// The page of the module "statement": the pharmacy's account statement as
// the server keeps it, with its totals, a four-step follow-up guide and the
// entries with the balance after each, narrowed on the device by a chip and
// a search. It reads only. Every load replaces the table, so the chip and
// the search start again from "all" and empty.
class PharmacyStatementPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int tableMinWidth = 1040;

    enum class State {
        Loading,
        Failed,
        Loaded,
    };

    // `embedded` is the shell's flag; the page looks the same either way.
    PharmacyStatementPage(std::shared_ptr<korvi::services::PharmacyApi> api, bool embedded,
                          QWidget *parent = nullptr);
    ~PharmacyStatementPage() override;

    static QString filterLabel(PharmacyStatementFilter filter);
    static QList<PharmacyStatementFilter> filters();

    // Loads the statement again; ends when the new load has ended.
    QCoro::Task<> refresh();
    // Shows this answer as a finished load does; a load still running is
    // dropped.
    void showAnswer(const QJsonObject &answer);

    void setFilter(PharmacyStatementFilter filter);
    PharmacyStatementFilter filter() const { return m_filter; }
    // Counted over every entry, whatever the search.
    qsizetype filterCount(PharmacyStatementFilter filter) const;
    QList<PharmacyStatementRow> visibleRows() const;

    State state() const { return m_state; }
    QString errorText() const;
    const PharmacyStatementData &statement() const { return m_data; }
    // Label and value of the three tiles.
    QList<std::pair<QString, QString>> tileTexts() const;
    QList<ProcurementStepCard *> guideSteps() const { return m_steps; }
    // The message in place of the table; empty while the table shows.
    QString emptyText() const;
    QString countText() const;
    QLineEdit *searchField() const { return m_search; }
    QPushButton *chip(PharmacyStatementFilter filter) const;
    QPushButton *refreshButton() const { return m_refresh; }
    QTableView *table() const { return m_table; }
    // Where the labelled print button of the statement stands once placed.
    QHBoxLayout *printSlot() const { return m_printSlot; }

Q_SIGNALS:
    void loadFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildLoaded();
    QWidget *buildTable(QWidget *parent);
    void showState(State state);
    void showStatement();
    void redrawTable();
    void updateLayout();

    std::shared_ptr<korvi::services::PharmacyApi> m_api;
    PharmacyStatementData m_data;
    PharmacyStatementFilter m_filter = PharmacyStatementFilter::all;
    State m_state = State::Loading;
    quint64 m_loadNumber = 0;

    QStackedWidget *m_states = nullptr;
    KorviErrorPanel *m_error = nullptr;
    QScrollArea *m_scroll = nullptr;
    QHBoxLayout *m_printSlot = nullptr;
    QPushButton *m_refresh = nullptr;
    QGridLayout *m_tilesGrid = nullptr;
    QList<KorviMetricTile *> m_tiles;
    QBoxLayout *m_guideLayout = nullptr;
    QList<ProcurementStepCard *> m_steps;
    korvi::design::KorviLabel *m_count = nullptr;
    QLineEdit *m_search = nullptr;
    QList<std::pair<PharmacyStatementFilter, QPushButton *>> m_chips;
    QStackedWidget *m_body = nullptr;
    korvi::design::KorviLabel *m_empty = nullptr;
    QScrollArea *m_tableScroll = nullptr;
    QTableView *m_table = nullptr;
    StatementEntriesModel *m_model = nullptr;
};
