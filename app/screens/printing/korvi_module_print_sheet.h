#pragma once

#include "app/services/korvi_print_document.h"
#include "app/services/korvi_print_enums.h"
#include "app/services/korvi_print_settings.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QMap>
#include <QPointer>

#include <optional>

class QPushButton;

// What the user chose to do with a module's document.
enum class KorviModulePrintAction {
    direct,
    print,
    share,
    settings,
};

struct KorviModulePrintChoice
{
    KorviModulePrintAction action = KorviModulePrintAction::print;
    KorviPaperSize paper = KorviPaperSize::a4;
};

// The window-modal sheet of a module print: the document's title, the
// paper size, and the four actions. Every action button closes it with its
// action and the paper selected then; closing it any other way (Escape,
// the window's close) is no choice.
class KorviModulePrintSheet final : public QDialog
{
    Q_OBJECT

public:
    KorviModulePrintSheet(const KorviPrintDocument &document, const KorviPrintSettings &settings,
                          QWidget *parent = nullptr);

    // The paper the sheet opens on: the settings' paper, except that a
    // receipt document starts on the 80 mm roll when the settings say A4.
    static KorviPaperSize initialPaper(const KorviPrintDocument &document,
                                       const KorviPrintSettings &settings);

    // Opens the sheet over `parent` and ends with the choice, none when it
    // was dismissed or went away with its window.
    static QCoro::Task<std::optional<KorviModulePrintChoice>>
    choose(QWidget *parent, KorviPrintDocument document, KorviPrintSettings settings);

    KorviPaperSize paper() const { return m_paper; }
    void selectPaper(KorviPaperSize paper);
    const std::optional<KorviModulePrintChoice> &choice() const { return m_choice; }

    QPushButton *paperButton(KorviPaperSize paper) const { return m_paperButtons.value(paper); }
    // Shown only on a roll with direct printing on and a default printer.
    QPushButton *directButton() const { return m_direct; }
    QPushButton *printButton() const { return m_print; }
    QPushButton *shareButton() const { return m_share; }
    QPushButton *settingsButton() const { return m_settings; }

private:
    void closeWith(KorviModulePrintAction action);
    void redraw();

    KorviPrintSettings m_printSettings;
    KorviPaperSize m_paper;
    std::optional<KorviModulePrintChoice> m_choice;
    QMap<KorviPaperSize, QPushButton *> m_paperButtons;
    QPushButton *m_direct = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_share = nullptr;
    QPushButton *m_settings = nullptr;
};
