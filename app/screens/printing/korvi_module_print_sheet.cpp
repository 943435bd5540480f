/*
 * Asks in a dialog what to do with a prepared document and on which paper. The constructor builds
 * the controls once; after that the state is m_paper, and redraw derives the checked paper button
 * and the visibility of the direct button from it. An action button goes through closeWith, which
 * stores the choice and accepts the dialog. choose wraps this for coroutines: it opens the sheet,
 * waits for it to close and returns the choice from a copy that outlives the sheet.
 */
#include "korvi_module_print_sheet.h"

#include "app/screens/ordering/ordering_widgets.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;

KorviModulePrintSheet::KorviModulePrintSheet(const KorviPrintDocument &document,
                                             const KorviPrintSettings &settings, QWidget *parent)
    : QDialog(parent)
    , m_printSettings(settings)
    , m_paper(initialPaper(document, settings))
{
    setObjectName(QStringLiteral("korvi-module-print-sheet"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(document.title);
    setMinimumWidth(420);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->setSpacing(12);

    // The sheet's handle: the look of a sheet pulled up from the bottom.
    auto *handle = new QWidget(this);
    handle->setFixedSize(44, 5);
    handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                              .arg(QColor::fromRgba(KorviTheme::outline).name()));
    layout->addWidget(handle, 0, Qt::AlignHCenter);

    layout->addWidget(korvi::ui::textLabel(document.title, 900, 18, KorviTheme::onSurface, this));

    auto *papers = new QHBoxLayout;
    papers->setSpacing(6);
    // The group keeps one paper button checked at a time; which paper counts is held in m_paper,
    // not read from the buttons.
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    const struct
    {
        KorviPaperSize paper;
        const char16_t *icon;
        QString label;
    } segments[] = {
        {KorviPaperSize::a4, u"description", QStringLiteral("A4")},
        {KorviPaperSize::thermal58, u"receipt_long", QStringLiteral("حراري 58 ملم")},
        {KorviPaperSize::thermal80, u"receipt_long", QStringLiteral("حراري 80 ملم")},
    };
    for (const auto &segment : segments) {
        auto *button = new QPushButton(
            KorviIcons::icon(segment.icon, QColor::fromRgba(KorviTheme::primary), 18), segment.label, this);
        KorviTheme::setRole(button, KorviTheme::Role::Chip);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        group->addButton(button);
        papers->addWidget(button, 1);
        m_paperButtons.insert(segment.paper, button);
        // The click handler needs its own copy, as the segments are gone once the constructor
        // returns.
        const KorviPaperSize paper = segment.paper;
        connect(button, &QPushButton::clicked, this, [this, paper] { selectPaper(paper); });
    }
    layout->addLayout(papers);

    // Without a default printer the name is empty, but then redraw hides the button that would
    // show it.
    const QString printerName = settings.defaultPrinter() ? settings.defaultPrinter()->name() : QString();
    m_direct = korvi::ordering::labelledButton(QStringLiteral("طباعة مباشرة على ") + printerName,
                                               QStringLiteral("bolt"), true, this);
    m_direct->setObjectName(QStringLiteral("module-print-direct"));
    m_print = korvi::ordering::labelledButton(QStringLiteral("فتح نافذة الطباعة"), QStringLiteral("print"),
                                              false, this);
    m_print->setObjectName(QStringLiteral("module-print-dialog"));
    m_share = korvi::ordering::labelledButton(QStringLiteral("حفظ أو مشاركة PDF"),
                                              QStringLiteral("picture_as_pdf"), false, this);
    m_share->setObjectName(QStringLiteral("module-print-share"));
    m_settings = new QPushButton(KorviIcons::icon(u"tune", QColor::fromRgba(KorviTheme::primary), 20),
                                 QStringLiteral("إعدادات الطباعة والترويسة"), this);
    m_settings->setObjectName(QStringLiteral("module-print-settings"));
    KorviTheme::setRole(m_settings, KorviTheme::Role::TextButton);
    m_settings->setCursor(Qt::PointingHandCursor);
    for (QPushButton *button : {m_direct, m_print, m_share, m_settings})
        layout->addWidget(button);

    connect(m_direct, &QPushButton::clicked, this, [this] { closeWith(KorviModulePrintAction::direct); });
    connect(m_print, &QPushButton::clicked, this, [this] { closeWith(KorviModulePrintAction::print); });
    connect(m_share, &QPushButton::clicked, this, [this] { closeWith(KorviModulePrintAction::share); });
    connect(m_settings, &QPushButton::clicked, this, [this] { closeWith(KorviModulePrintAction::settings); });
    // No paper button is checked until this call, and the direct button gets its first visibility
    // here.
    redraw();
}

KorviPaperSize KorviModulePrintSheet::initialPaper(const KorviPrintDocument &document,
                                                   const KorviPrintSettings &settings)
{
    // Only A4 is replaced: a receipt with 58 mm in the settings stays on 58 mm, and a document
    // that is no receipt keeps A4.
    if (document.isReceipt && settings.paperSize() == KorviPaperSize::a4)
        return KorviPaperSize::thermal80;
    return settings.paperSize();
}

// The paper buttons come through here too, so a click and a call from code have the same effect.
void KorviModulePrintSheet::selectPaper(KorviPaperSize paper)
{
    m_paper = paper;
    redraw();
}

void KorviModulePrintSheet::redraw()
{
    // An exclusive group ignores the unchecking of its checked button; checking the new one
    // releases the old, so the order in which the map is walked does not matter.
    for (auto it = m_paperButtons.cbegin(); it != m_paperButtons.cend(); ++it)
        it.value()->setChecked(it.key() == m_paper);
    // All three conditions must hold. Going from A4 to a roll can therefore bring the button up,
    // and going back to A4 hides it again.
    m_direct->setVisible(m_paper != KorviPaperSize::a4 && m_printSettings.directPrintEnabled() &&
                         m_printSettings.defaultPrinter().has_value());
    // Showing or hiding that button changes the height the sheet needs.
    adjustSize();
}

void KorviModulePrintSheet::closeWith(KorviModulePrintAction action)
{
    // Stored before accept(), because accept() emits finished and the slot connected in choose
    // copies the choice at that moment.
    m_choice = KorviModulePrintChoice{action, m_paper};
    accept();
}

QCoro::Task<std::optional<KorviModulePrintChoice>>
KorviModulePrintSheet::choose(QWidget *parent, KorviPrintDocument document, KorviPrintSettings settings)
{
    // The document and settings are taken by value, since a coroutine's reference parameters could
    // dangle after its first wait.
    auto *sheet = new KorviModulePrintSheet(document, settings, parent);
    // The sheet is deleted when it closes: its choice is kept as it closes.
    auto chosen = std::make_shared<std::optional<KorviModulePrintChoice>>();
    // The shared pointer is held by both the slot and this coroutine, so the copy remains when the
    // sheet is gone. The sheet is the context of the connection, so the slot ends with it.
    connect(sheet, &QDialog::finished, sheet, [sheet, chosen] { *chosen = sheet->choice(); });
    auto waiting = korvi::ui::openAndWait(sheet);
    // From here on the sheet pointer must not be used; only the result and the copied choice
    // count.
    const int result = co_await std::move(waiting);
    // Any result but Accepted is a dismissal, whichever paper was selected.
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *chosen;
}
