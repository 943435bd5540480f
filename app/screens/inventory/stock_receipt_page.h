#pragma once

#include "app/ui/korvi_discard_question.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class InventoryNotice;
class KorviMetricTile;
class QBoxLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace korvi::design {
class KorviBusyButton;
class KorviLabel;
} // namespace korvi::design
namespace korvi::services {
class PharmacyManagementApi;
}

// The receipt of a supplier's delivery document: the document's barcode is
// scanned (or typed) and previewed by the server, every line whose product
// is new to the pharmacy gets a sale price and a shelf, and the document is
// applied once. Quantities, purchase prices, batches and expiry dates come
// from the server and cannot be changed here.
//
// The page is its own modal dialog. It ends Accepted after a document was
// applied (the workspace then reloads) and Rejected when the user closes
// it. While an apply runs nothing closes it, Escape and the window's close
// included, so a success is never lost behind a closed page.
//
// The apply carries one client operation id, made when the page opens and
// after every successful preview: applying again after a failure (an answer
// that never came) repeats the same operation, which the server recognises.
// Only the newest preview may change what is shown.
class StockReceiptPage final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int headerWideMinWidth = 480;
    static constexpr int pillBesideMinWidth = 420;
    static constexpr int inputsBesideMinWidth = 560;
    static constexpr int barBesideMinWidth = 560;
    static constexpr int entryMaxWidth = 620;

    // The page's size in a window of `window` logical pixels: 1120 wide in a
    // window wider than 1180, else 94 % of its width; 760 high in one higher
    // than 820, else 90 % of its height.
    static QSize sizeFor(const QSize &window);

    // The integers of a preview: an integer as it is, an integer text
    // parsed, anything else (a fraction, a flag) 0.
    static qint64 readInt(const QJsonValue &value);
    // A typed sale price: "," "،" and blanks removed, then a whole number;
    // none when that fails.
    static std::optional<qint64> parsePrice(const QString &text);
    // What the success dialog says: the server's message (or the page's
    // own) and, when new products came in, how many wait for their set-up.
    static QString successText(const QString &serverMessage, qsizetype newLines);

    // A null client fails every request with the page's own sentence.
    explicit StockReceiptPage(std::shared_ptr<korvi::services::PharmacyManagementApi> api,
                              QWidget *parent = nullptr);
    ~StockReceiptPage() override;

    // --- state, for tests ---------------------------------------------------
    const std::optional<QJsonObject> &receipt() const { return m_receipt; }
    const std::optional<QString> &error() const { return m_error; }
    bool isPreviewing() const { return m_previewing; }
    bool isApplying() const { return m_applying; }
    const QString &clientOperationId() const { return m_clientOperationId; }
    bool documentShown() const { return m_receipt.has_value(); }
    // The text of the error banner on screen; empty when none shows.
    QString bannerText() const;
    // The value of a summary tile by its label ("رقم الطلب", ...).
    QString summaryValue(const QString &label) const;

    QLineEdit *barcodeField() const { return m_barcode; }
    korvi::design::KorviBusyButton *previewButton() const { return m_previewButton; }
    korvi::design::KorviBusyButton *applyButton() const { return m_applyButton; }
    QPushButton *closeButton() const { return m_close; }
    // Shown while a document is shown and no apply runs.
    QPushButton *anotherButton() const { return m_another; }
    // The set-up inputs of a line, by its line key; null when it has none.
    QLineEdit *salePriceInput(const QString &lineKey) const { return m_salePriceInputs.value(lineKey); }
    QLineEdit *shelfInput(const QString &lineKey) const { return m_shelfInputs.value(lineKey); }
    // The line cards in the document's order.
    QList<QWidget *> lineCards() const;

    // --- operations ---------------------------------------------------------
    QCoro::Task<> preview();
    QCoro::Task<> apply();
    void startAnotherReceipt();
    // A sale price or shelf typed for the document shown and not applied.
    bool hasTypedInput() const;
    // The question before leaving typed input is open or its answer is
    // still on its way.
    bool isAskingToDiscard() const { return m_discard->isAsking(); }

public Q_SLOTS:
    // Escape and the close button: refused while an apply runs; asks first
    // while a sale price or shelf is typed.
    void reject() override;

Q_SIGNALS:
    // After each preview and each apply that ended with the page still open.
    void previewFinished();
    void applyFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Runs `leave` (closing, or another document), after asking when typed
    // input would go with it.
    void leaveDocument(std::function<void()> leave);
    QWidget *buildHeader();
    QWidget *buildEntry();
    QWidget *buildDocument();
    void showDocument(const QJsonObject &receipt);
    // `applied`: the document was applied before, so the stock already
    // holds its quantities.
    QWidget *lineCard(const QJsonObject &line, bool applied, QWidget *parent);
    void resetSetupInputs();
    void setError(std::optional<QString> error);
    void updateControls();
    void updateWidths();
    bool isApplied() const;
    void launch(QCoro::Task<> task);

    std::shared_ptr<korvi::services::PharmacyManagementApi> m_api;
    std::optional<QJsonObject> m_receipt;
    QHash<QString, QLineEdit *> m_salePriceInputs;
    QHash<QString, QLineEdit *> m_shelfInputs;
    std::optional<QString> m_error;
    bool m_previewing = false;
    bool m_applying = false;
    // The question before leaving typed input is open.
    korvi::ui::KorviDiscardGuard *m_discard = nullptr;
    int m_previewSequence = 0;
    QString m_clientOperationId;
    bool m_focusedOnce = false;

    QWidget *m_header = nullptr;
    QBoxLayout *m_headerRow = nullptr;
    QWidget *m_headerIcon = nullptr;
    korvi::design::KorviLabel *m_subtitle = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_another = nullptr;
    QStackedWidget *m_views = nullptr;
    QLineEdit *m_barcode = nullptr;
    korvi::design::KorviBusyButton *m_previewButton = nullptr;
    InventoryNotice *m_entryError = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_documentContent = nullptr;
    QVBoxLayout *m_documentColumn = nullptr;
    InventoryNotice *m_documentError = nullptr;
    QList<KorviMetricTile *> m_summary;
    QWidget *m_cards = nullptr;
    QWidget *m_bar = nullptr;
    QBoxLayout *m_barLayout = nullptr;
    korvi::design::KorviBusyButton *m_applyButton = nullptr;
};

// The success of an apply: a green done mark, "اكتمل الاستلام", the text
// centred and the one action "تم".
class StockReceiptDoneDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit StockReceiptDoneDialog(const QString &text, QWidget *parent = nullptr);

    QString text() const;
    QPushButton *doneButton() const { return m_done; }

private:
    korvi::design::KorviLabel *m_text;
    QPushButton *m_done;
};
