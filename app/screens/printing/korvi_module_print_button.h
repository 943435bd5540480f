#pragma once

#include "app/screens/printing/korvi_module_print_sheet.h"
#include "app/services/korvi_module_print_service.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QTimer>
#include <QWidget>

#include <optional>

class QPushButton;
namespace korvi::platform {
class PreferencesStore;
}

// The one print control of module screens. Pressed, it builds the screen's
// module document afresh, loads the active scope's print settings completed
// from the pharmacy profile, and lets the user print directly, open the
// print dialog, save a PDF or open the print settings. It is an empty box
// for a session (found with KorviAuthScope) that may not print documents,
// and re-checks that right at every press.
class KorviModulePrintButton final : public QWidget
{
    Q_OBJECT

public:
    // What the service reads for two modules: the order record for the
    // order detail, the pharmacy for the team.
    struct Arguments
    {
        std::optional<QJsonObject> order;
        std::optional<qint64> pharmacyId;
        std::optional<QString> pharmacyName;
    };

    // compact: an icon button with a tooltip; else an outlined button with
    // icon and text.
    KorviModulePrintButton(KorviPrintModule module, bool compact, Arguments arguments = {},
                           QWidget *parent = nullptr);

    // Where the print settings of each scope are kept on this device; set
    // once by the program. Without a store the defaults print.
    static void usePreferences(korvi::platform::PreferencesStore *preferences);

    static QString moduleLabel(KorviPrintModule module);
    static QString refusalText();
    static QString failureText(KorviPrintModule module);

    KorviPrintModule module() const { return m_module; }
    // "طباعة " and the module's label.
    QString text() const;
    bool isBusy() const { return m_busy; }
    // The visible control; hidden without the right.
    QPushButton *control() const { return m_control; }

    // A screen whose record arrives after the button was placed (the order
    // detail) hands it over here; the next press reads it.
    void setArguments(Arguments arguments) { m_arguments = std::move(arguments); }

    // What a click runs; ends when the whole action has ended.
    QCoro::Task<> press();

Q_SIGNALS:
    // After every press, once the button is free again.
    void pressFinished();

protected:
    bool event(QEvent *event) override;

private:
    void updateAccess();
    void setBusy(bool busy);
    void drawIcon();
    static QCoro::Task<> runChoice(QPointer<QWidget> screen, KorviModulePrintChoice choice,
                                   KorviPrintDocument document, KorviPrintSettings settings);

    KorviPrintModule m_module;
    bool m_compact;
    Arguments m_arguments;
    QPushButton *m_control = nullptr;
    bool m_busy = false;
    int m_angle = 0;
    QTimer m_spin;
};
