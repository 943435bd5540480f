#pragma once

#include "app/pos/desktop_pos_cart.h"

#include <QWidget>

#include <functional>

class QAbstractButton;
class DesktopPosCompactMetric;

// The head of the invoice panel: the figures "مواد" (lines) and "قطع"
// (pieces), then the buttons "تعليق" (hold), the number of held invoices
// (the held-invoices list) and "تفريغ" (clear, drawn as destructive). A
// button whose command is not given is disabled.
class DesktopPosInvoiceActionStrip final : public QWidget
{
    Q_OBJECT

public:
    using Command = std::function<void()>;

    explicit DesktopPosInvoiceActionStrip(QWidget *parent = nullptr);

    void setCart(const DesktopPosCart &cart);
    void setHeldCount(int count);
    // An empty command disables its button.
    void setCommands(Command clear, Command hold, Command heldList);
    // In a low invoice panel the strip keeps only its buttons: the numbers
    // of lines and pieces are in the panel's header already, and the rows
    // need the height.
    void setLow(bool low);

    DesktopPosCompactMetric *linesFigure() const { return m_lines; }
    DesktopPosCompactMetric *piecesFigure() const { return m_pieces; }
    QAbstractButton *holdButton() const { return m_hold; }
    QAbstractButton *heldListButton() const { return m_heldList; }
    QAbstractButton *clearButton() const { return m_clear; }

private:
    DesktopPosCompactMetric *m_lines;
    DesktopPosCompactMetric *m_pieces;
    QAbstractButton *m_hold;
    QAbstractButton *m_heldList;
    QAbstractButton *m_clear;
    Command m_clearCommand;
    Command m_holdCommand;
    Command m_heldListCommand;
};
