#pragma once

#include "app/models/auth_session.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QScrollArea;
class ReportsPrintPage;

namespace korvi::design {
class KorviLabel;
}

// A tappable card of the reports centre: a workflow card of the header (an
// icon with its step number, title, subtitle and a shortcut label) or a
// tile of the printing strip (icon, title, subtitle). A card without a
// target module only points at what is below it and does nothing.
class ReportsCentreCard final : public QAbstractButton
{
    Q_OBJECT

public:
    struct Content
    {
        QString step;
        QString title;
        QString subtitle;
        QString icon;
        QString label;
        // The module a tap opens; empty: none.
        QString module;
    };

    ReportsCentreCard(Content content, bool tile, QWidget *parent = nullptr);

    // A strip tile's height when its texts take one line each.
    static constexpr int tileHeight = 72;

    const Content &content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Content m_content;
};

// The page of the module "reports": the daily reports and printing centre.
// A header leads to the four daily work areas the session may open, a strip
// of printing shortcuts follows (none without the rights), and the reports
// printing screen fills the rest. The centre reads no data of its own; it
// opens other modules through the shell's callback.
class ReportsDailyCenterPage final : public QWidget
{
    Q_OBJECT

public:
    // `open` is the shell's module opener (it checks access again).
    // `printPage` is the reports printing screen placed below (the page
    // takes it); null builds one with the process's clients.
    ReportsDailyCenterPage(AuthSession session, std::function<void(const QString &)> open,
                           ReportsPrintPage *printPage, QWidget *parent = nullptr);

    static QString title();
    static QString subtitle();
    // "PDF / طباعة" with the right to print documents, else "عرض التقارير".
    static QString printLabelFor(const AuthSession &session);

    korvi::design::KorviLabel *printLabel() const { return m_printLabel; }
    QWidget *header() const { return m_header; }
    const QList<ReportsCentreCard *> &workflowCards() const { return m_workflow; }
    // Null when no tile is shown.
    QScrollArea *strip() const { return m_strip; }
    const QList<ReportsCentreCard *> &stripTiles() const { return m_tiles; }
    ReportsPrintPage *printPage() const { return m_printPage; }
    // True while the workflow cards stand in one row.
    bool cardsInRow() const { return m_cardsInRow; }

    // Below this page height the printing strip steps aside for the report
    // area (its three tiles open what the header's menus also open).
    static constexpr int stripMinPageHeight = 640;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrangeCards();

    std::function<void(const QString &)> m_open;
    QWidget *m_header = nullptr;
    korvi::design::KorviLabel *m_printLabel = nullptr;
    QBoxLayout *m_cards = nullptr;
    QList<ReportsCentreCard *> m_workflow;
    QScrollArea *m_strip = nullptr;
    QList<ReportsCentreCard *> m_tiles;
    ReportsPrintPage *m_printPage = nullptr;
    bool m_cardsInRow = false;
    bool m_arranged = false;
};
