/*
 * Builds the print settings form in code, fills it from the repository and the pharmacy's profile,
 * and writes back only what was changed on the screen. The constructor builds the widgets first
 * and then launches load(), which ends by filling the form and swapping the spinner for it. From
 * there editedSettings() reads the widgets and showSettings() writes them, while m_shown keeps the
 * stored settings they are compared against. That comparison lets showStored() and save() merge
 * unsaved edits with changes stored elsewhere in the meantime. The longer operations are
 * coroutines that may outlive the page, so they check a QPointer after each wait before they touch
 * a member.
 */
#include "print_settings_page.h"

#include "app/models/detached_work.h"
#include "app/screens/printing/printing_page_parts.h"
#include "app/services/korvi_print_dispatcher.h"
#include "app/services/korvi_print_service.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/korvi_module_print_route.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_section_header.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

using korvi::design::KorviBusyButton;
using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::printing::infoCard;
using korvi::ui::textLabel;

Q_LOGGING_CATEGORY(lcPrintSettingsPage, "korvi.printing.settings")

namespace {

// The QColor constructor that takes a QRgb drops the alpha channel; fromRgba keeps it, so
// translucent theme colours stay translucent.
QColor color(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

// The receipt currencies in the order the list shows them.
const QList<std::pair<KorviReceiptCurrency, QString>> &currencies()
{
    // Built once, on the first call, and shared afterwards. Each entry's enumeration value becomes
    // the item data of the combo box, so the order here can change without changing which currency
    // a choice stands for.
    static const QList<std::pair<KorviReceiptCurrency, QString>> list{
        {KorviReceiptCurrency::iqd, QStringLiteral("الدينار العراقي (د.ع)")},
        {KorviReceiptCurrency::usd, QStringLiteral("الدولار الأمريكي ($)")},
        {KorviReceiptCurrency::eur, QStringLiteral("اليورو (€)")},
        {KorviReceiptCurrency::sar, QStringLiteral("الريال السعودي (ر.س)")},
        {KorviReceiptCurrency::aed, QStringLiteral("الدرهم الإماراتي (د.إ)")},
        {KorviReceiptCurrency::omr, QStringLiteral("الريال العُماني (ر.ع)")},
        {KorviReceiptCurrency::custom, QStringLiteral("عملة مخصصة")},
    };
    return list;
}

// A row of chips of which exactly one is checked; each chip's id is the
// enumeration's value.
QButtonGroup *choiceRow(QWidget *parent, QVBoxLayout *column, const QString &objectPrefix,
                        const QList<std::pair<int, QString>> &options)
{
    // No chip is checked when the row is built, so checkedId() is -1 until showSettings() checks
    // one. Once one is checked, clicking it again cannot clear it, because the group is exclusive.
    auto *group = new QButtonGroup(parent);
    group->setExclusive(true);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    for (const auto &[id, label] : options) {
        auto *chip = new QPushButton(label, parent);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setObjectName(objectPrefix + QString::number(id));
        KorviTheme::setRole(chip, KorviTheme::Role::Chip);
        // QButtonGroup treats an id of -1 as "assign one for me", so an enumeration used here must
        // not have that value. The same number also ends the object name, which keeps names unique
        // within a prefix.
        group->addButton(chip, id);
        row->addWidget(chip);
    }
    row->addStretch(1);
    column->addLayout(row);
    return group;
}

// A switch with its title and, when given, a line under it.
QCheckBox *switchRow(QWidget *parent, QVBoxLayout *column, const QString &objectName, const QString &title,
                     const QString &line = {})
{
    auto *box = new QCheckBox(title, parent);
    box->setObjectName(objectName);
    box->setCursor(Qt::PointingHandCursor);
    KorviTypography::style(700, color(KorviTheme::onSurface), 14).applyTo(box);
    column->addWidget(box);
    if (!line.isEmpty()) {
        KorviLabel *hint = textLabel(line, 500, 12, KorviTheme::onSurfaceVariant, parent);
        hint->setContentsMargins(28, 0, 0, 4);
        column->addWidget(hint);
    }
    return box;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    // HexArgb writes the colour as #AARRGGBB, so its alpha reaches the style sheet. The frame's
    // own border is switched off there, which leaves the background as the visible line.
    line->setStyleSheet(QStringLiteral("background: %1; border: none;")
                            .arg(color(KorviTheme::outlineVariant).name(QColor::HexArgb)));
    return line;
}

QPlainTextEdit *twoLineField(QWidget *parent)
{
    auto *field = new QPlainTextEdit(parent);
    // Without this, Tab would insert a tab character and keyboard users could not leave the field
    // with it.
    field->setTabChangesFocus(true);
    // A plain text edit starts its lines at the left whatever the page's
    // direction: the address and footer are Arabic, and start at the right.
    QTextOption option = field->document()->defaultTextOption();
    // For a right-to-left parent, visualAlignment turns AlignLeading into AlignRight.
    // AlignAbsolute then keeps the result from being mirrored a second time, which would put the
    // text back at the left.
    option.setAlignment(QStyle::visualAlignment(parent->layoutDirection(), Qt::AlignLeading) |
                        Qt::AlignAbsolute);
    field->document()->setDefaultTextOption(option);
    const int lineHeight = field->fontMetrics().lineSpacing();
    // Room for two lines plus 26 pixels for what surrounds the text: a line spacing of 20 gives 2
    // * 20 + 26 = 66. Longer texts scroll inside the field.
    field->setFixedHeight(2 * lineHeight + 26);
    return field;
}

QLineEdit *lineField(QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    // At least 44, and never less than the theme's padding around a whole
    // line of the (tall) Arabic font: less cuts the text's lower part.
    field->ensurePolished();
    // The size hint is right only once the style and font have been applied, hence the polish just
    // before. A hint of 52 gives 52, a hint of 30 gives 44.
    field->setMinimumHeight(qMax(44, field->sizeHint().height()));
    return field;
}

void addLabelled(QWidget *parent, QVBoxLayout *column, const QString &label, QWidget *field)
{
    column->addWidget(textLabel(label, 700, 13, KorviTheme::onSurfaceVariant, parent));
    // The label is a separate widget that is not tied to the field, so a screen reader learns the
    // field's name from here.
    field->setAccessibleName(label);
    column->addWidget(field);
}

} // namespace

PrintSettingsPage::PrintSettingsPage(KorviPrintSettingsRepository repository, Services services,
                                     bool embedded, QWidget *parent)
    : QWidget(parent)
    , m_repository(std::move(repository))
    , m_services(std::move(services))
    , m_embedded(embedded)
{
    setObjectName(QStringLiteral("print-settings-page"));
    // Has to come before buildContent(): the children inherit the direction, and twoLineField()
    // reads it from its parent once, while it sets the text alignment.
    setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // An embedded page leaves m_resetButton null, so code that uses the button has to test it
    // first, as setSaving() does.
    if (!m_embedded) {
        auto *titleBar = new korvi::ui::PageTitleBar(QStringLiteral("إعدادات الطباعة"), this);
        m_resetButton = new QPushButton(titleBar);
        m_resetButton->setObjectName(QStringLiteral("print-settings-reset"));
        m_resetButton->setIcon(KorviIcons::icon(QStringLiteral("restart_alt"), color(KorviTheme::navy), 20));
        m_resetButton->setToolTip(QStringLiteral("إعادة الافتراضي"));
        m_resetButton->setAccessibleName(QStringLiteral("إعادة الافتراضي"));
        KorviTheme::setRole(m_resetButton, KorviTheme::Role::IconButton);
        // The title bar's row holds its title: the button goes to its far end.
        auto *bar = qobject_cast<QBoxLayout *>(titleBar->layout());
        bar->addStretch(1);
        bar->addWidget(m_resetButton);
        connect(m_resetButton, &QPushButton::clicked, this, [this] { launch(reset()); });
        layout->addWidget(titleBar);
    }
    m_stack = new QStackedWidget(this);
    auto *progress = new QWidget(m_stack);
    auto *progressLayout = new QVBoxLayout(progress);
    progressLayout->addWidget(new KorviSpinner(40, color(KorviTheme::primary), progress), 0, Qt::AlignCenter);
    // The order of these two calls matters: setLoading() picks the pages by index, 0 for the
    // spinner and 1 for the form.
    m_stack->addWidget(progress);
    m_stack->addWidget(buildContent());
    layout->addWidget(m_stack, 1);
    setLoading(true);
    // Comes last because a QCoro task starts running at the call, up to its first real wait, and
    // load() ends by writing to the widgets built above.
    launch(load());
}

PrintSettingsPage::~PrintSettingsPage() = default;

// Creates every field of the form but gives none of them a stored value; load() does that later
// through showSettings(). The widgets are owned through their Qt parents, and the member pointers
// only refer to them.
QWidget *PrintSettingsPage::buildContent()
{
    auto *scroll = new QScrollArea(m_stack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(20, 18, 20, 24);
    auto *body = new QWidget(content);
    body->setMaximumWidth(760);
    // Centred by stretches, not by alignment: an aligned item's height for
    // its width is asked at the page's whole width, wider than the column
    // gets, and the wrapped texts then come out short of room and overlap
    // the fields under them.
    outer->addStretch(1);
    // The large stretch factor gives the body nearly all the width until it reaches its maximum of
    // 760. With 1160 pixels inside the margins, the remaining 400 go to the two side stretches,
    // 200 each.
    outer->addWidget(body, 1000);
    outer->addStretch(1);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    column->addWidget(new KorviSectionHeader(QStringLiteral("حجم الورق الافتراضي"), {}, body));
    m_paper = choiceRow(body, column, QStringLiteral("print-paper-"),
                        {{int(KorviPaperSize::a4), QStringLiteral("A4")},
                         {int(KorviPaperSize::thermal58), QStringLiteral("حراري 58 ملم")},
                         {int(KorviPaperSize::thermal80), QStringLiteral("حراري 80 ملم")}});

    column->addWidget(new KorviSectionHeader(QStringLiteral("عملة الفاتورة"), {}, body));
    m_currency = new QComboBox(body);
    m_currency->setObjectName(QStringLiteral("print-currency"));
    m_currency->setMinimumHeight(44);
    korvi::ui::passWheelToPage(m_currency);
    // The enumeration value is stored as the item's data; editedSettings() reads it back through
    // currentData() and showSettings() finds the item with findData().
    for (const auto &[currency, label] : currencies())
        m_currency->addItem(label, int(currency));
    addLabelled(body, column, QStringLiteral("العملة المعروضة"), m_currency);
    // A widget rather than a bare layout, so that refreshDependentRows() can hide the label and
    // the field in one call.
    m_customSymbolRow = new QWidget(body);
    auto *customColumn = new QVBoxLayout(m_customSymbolRow);
    customColumn->setContentsMargins(0, 0, 0, 0);
    m_customSymbol = lineField(m_customSymbolRow);
    m_customSymbol->setObjectName(QStringLiteral("print-custom-symbol"));
    m_customSymbol->setMaxLength(8);
    m_customSymbol->setPlaceholderText(QStringLiteral("مثال: د.ع أو USD"));
    addLabelled(m_customSymbolRow, customColumn, QStringLiteral("رمز العملة المخصصة"), m_customSymbol);
    column->addWidget(m_customSymbolRow);
    column->addWidget(infoCard(body, QStringLiteral("اختيار العملة يغيّر رمز العرض في الفاتورة فقط، ولا يحوّل "
                                                    "القيم المالية المخزنة أو أسعار المنتجات.")));

    column->addWidget(new KorviSectionHeader(QStringLiteral("باركود الفاتورة"), {}, body));
    m_barcode = choiceRow(body, column, QStringLiteral("print-barcode-"),
                          {{int(KorviReceiptBarcodePosition::hidden), QStringLiteral("بدون باركود")},
                           {int(KorviReceiptBarcodePosition::top), QStringLiteral("أعلى الفاتورة")},
                           {int(KorviReceiptBarcodePosition::bottom), QStringLiteral("أسفل الفاتورة")}});
    m_showLogo =
        switchRow(body, column, QStringLiteral("print-show-logo"), QStringLiteral("إظهار شعار كورفي فارما"),
                  QStringLiteral("يمكن إخفاؤه للفواتير الحرارية الصغيرة."));
    m_autoPrompt = switchRow(body, column, QStringLiteral("print-auto-prompt"),
                             QStringLiteral("اقتراح طباعة الفاتورة بعد البيع"),
                             QStringLiteral("يظهر زر الطباعة بعد تسجيل البيع بنجاح."));

    column->addWidget(divider(body));
    column->addWidget(new KorviSectionHeader(QStringLiteral("الطباعة المباشرة ESC/POS"), {}, body));
    // A card-like row: the icon, then the title over its line, at the start.
    m_printersRow = new QPushButton(body);
    m_printersRow->setObjectName(QStringLiteral("print-printers-row"));
    m_printersRow->setCursor(Qt::PointingHandCursor);
    // A push button takes its size hint from its own text and icon and ignores a layout placed
    // inside it. With no text of its own it would come out too low for the two lines, so the
    // height is set here.
    m_printersRow->setFixedHeight(68);
    KorviTheme::setRole(m_printersRow, KorviTheme::Role::OutlinedButton);
    auto *rowLayout = new QHBoxLayout(m_printersRow);
    rowLayout->setContentsMargins(16, 8, 16, 8);
    rowLayout->setSpacing(12);
    auto *rowIcon = new QLabel(m_printersRow);
    rowIcon->setPixmap(
        KorviIcons::icon(QStringLiteral("print"), color(KorviTheme::primary), 24).pixmap(24, 24));
    rowLayout->addWidget(rowIcon);
    auto *rowTexts = new QVBoxLayout;
    rowTexts->setSpacing(2);
    m_printersTitle = textLabel(QString(), 800, 14, KorviTheme::onSurface, m_printersRow);
    m_printersLine = textLabel(QString(), 500, 12, KorviTheme::onSurfaceVariant, m_printersRow);
    rowTexts->addWidget(m_printersTitle);
    rowTexts->addWidget(m_printersLine);
    rowLayout->addLayout(rowTexts, 1);
    auto *chevron = new QLabel(m_printersRow);
    chevron->setPixmap(
        KorviIcons::icon(QStringLiteral("chevron_left"), color(KorviTheme::onSurfaceVariant), 22)
            .pixmap(22, 22));
    rowLayout->addWidget(chevron);
    // The icons and labels lie on top of the button. With this attribute the mouse passes through
    // them, so a click anywhere on the row presses the button.
    for (QWidget *part : {static_cast<QWidget *>(rowIcon), static_cast<QWidget *>(m_printersTitle),
                          static_cast<QWidget *>(m_printersLine), static_cast<QWidget *>(chevron)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    // An empty std::function converts to false, which leaves the row visible but disabled.
    m_printersRow->setEnabled(bool(m_services.openPrinterConnections));
    connect(m_printersRow, &QPushButton::clicked, this, [this] { launch(openPrinters()); });
    column->addWidget(m_printersRow);
    m_direct = switchRow(
        body, column, QStringLiteral("print-direct"), QStringLiteral("استخدام الطابعة المباشرة افتراضياً"),
        korvi::ui::arabicSentence(QStringLiteral("عند تعطيلها تُستخدم نافذة الطباعة وPDF الحالية.")));
    m_reconnect = switchRow(body, column, QStringLiteral("print-reconnect"),
                            QStringLiteral("إعادة الاتصال عند الطباعة"));
    m_cut = switchRow(body, column, QStringLiteral("print-cut"),
                      QStringLiteral("قطع الورق بعد الطباعة المباشرة"));
    m_drawer = switchRow(body, column, QStringLiteral("print-drawer"),
                         QStringLiteral("فتح درج النقد بعد البيع النقدي"),
                         QStringLiteral("معطل افتراضياً ويحتاج اختباراً فعلياً."));
    // Wrapped in a widget for the same reason as the custom symbol row: the pin choice shows only
    // while the drawer switch is on. Its value is kept and still read while it is hidden.
    m_pinRow = new QWidget(body);
    auto *pinColumn = new QVBoxLayout(m_pinRow);
    pinColumn->setContentsMargins(28, 0, 0, 0);
    m_pin = choiceRow(m_pinRow, pinColumn, QStringLiteral("print-pin-"),
                      {{int(KorviCashDrawerPin::pin2), QStringLiteral("Pin 2")},
                       {int(KorviCashDrawerPin::pin5), QStringLiteral("Pin 5")}});
    column->addWidget(m_pinRow);

    column->addWidget(divider(body));
    m_pharmacyName = lineField(body);
    m_pharmacyName->setObjectName(QStringLiteral("print-pharmacy-name"));
    addLabelled(body, column, QStringLiteral("اسم الصيدلية في الترويسة"), m_pharmacyName);
    m_phone = lineField(body);
    m_phone->setObjectName(QStringLiteral("print-phone"));
    // Steers an on-screen keyboard only; there is no validator, so the text is not checked against
    // a phone number format.
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    addLabelled(body, column, QStringLiteral("رقم الهاتف"), m_phone);
    m_address = twoLineField(body);
    m_address->setObjectName(QStringLiteral("print-address"));
    addLabelled(body, column, QStringLiteral("العنوان"), m_address);
    m_footer = twoLineField(body);
    m_footer->setObjectName(QStringLiteral("print-footer"));
    addLabelled(body, column, QStringLiteral("تذييل الفاتورة"), m_footer);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_saveButton = new KorviBusyButton(QStringLiteral("حفظ الإعدادات"), QStringLiteral("save"),
                                       QStringLiteral("حفظ الإعدادات"), color(KorviTheme::onPrimary), body);
    m_saveButton->setObjectName(QStringLiteral("print-save"));
    m_saveButton->setMinimumHeight(46);
    KorviTheme::setRole(m_saveButton, KorviTheme::Role::FilledButton);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { launch(save()); });
    m_sampleButton =
        new QPushButton(KorviIcons::icon(QStringLiteral("print"), color(KorviTheme::primary), 20),
                        QStringLiteral("طباعة نموذج تجريبي"), body);
    m_sampleButton->setObjectName(QStringLiteral("print-sample"));
    m_sampleButton->setMinimumHeight(46);
    KorviTheme::setRole(m_sampleButton, KorviTheme::Role::OutlinedButton);
    connect(m_sampleButton, &QPushButton::clicked, this, [this] { launch(printSample()); });
    buttons->addWidget(m_saveButton, 1);
    buttons->addWidget(m_sampleButton, 1);
    column->addLayout(buttons);
    column->addWidget(infoCard(body, korvi::ui::arabicSentence(QStringLiteral(
                                         "يمكن استخدام نافذة النظام أو ربط طابعة ESC/POS مباشرة عبر "
                                         "Bluetooth أو USB. تبقى نافذة النظام وPDF متاحين كمسار احتياطي."))));
    column->addStretch(1);

    // Every change shows at once what depends on it; nothing is stored.
    connect(m_currency, &QComboBox::currentIndexChanged, this, [this] { refreshDependentRows(); });
    connect(m_drawer, &QCheckBox::toggled, this, [this] { refreshDependentRows(); });
    connect(m_direct, &QCheckBox::toggled, this, [this] { refreshDependentRows(); });
    // Choosing another chip sends two signals, one for the chip that goes off and one for the chip
    // that comes on. Reacting to the second alone refreshes the rows once per change.
    connect(m_paper, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            refreshDependentRows();
    });
    // The scroll area expects the widget to have its layout already, so this stays after the
    // content is built.
    scroll->setWidget(content);
    return scroll;
}

// Collects the screen into one settings value without changing anything. It depends on
// showSettings() having run once: before that no chip is checked, and checkedId() would put -1
// into the enumerations.
KorviPrintSettings PrintSettingsPage::editedSettings() const
{
    KorviPrintSettings::Fields fields;
    fields.paperSize = KorviPaperSize(m_paper->checkedId());
    fields.receiptBarcodePosition = KorviReceiptBarcodePosition(m_barcode->checkedId());
    fields.receiptCurrency = KorviReceiptCurrency(m_currency->currentData().toInt());
    fields.showLogo = m_showLogo->isChecked();
    fields.autoPromptAfterSale = m_autoPrompt->isChecked();
    fields.directPrintEnabled = m_direct->isChecked();
    fields.autoReconnectPrinter = m_reconnect->isChecked();
    fields.cutAfterDirectPrint = m_cut->isChecked();
    fields.openDrawerAfterCashSale = m_drawer->isChecked();
    fields.cashDrawerPin = KorviCashDrawerPin(m_pin->checkedId());
    // The default printer and the linked queues have no field on this form. They are carried along
    // from what was last shown, so that a comparison with m_shown does not take them for something
    // edited here.
    fields.defaultPrinter = m_defaultPrinter;
    fields.linkedThermalQueues = m_shown.fields().linkedThermalQueues;
    fields.pharmacyName = m_pharmacyName->text().trimmed();
    fields.phone = m_phone->text().trimmed();
    fields.address = m_address->toPlainText().trimmed();
    fields.footer = m_footer->toPlainText().trimmed();
    fields.customCurrencySymbol = m_customSymbol->text().trimmed();
    return KorviPrintSettings(std::move(fields));
}

void PrintSettingsPage::showSettings(const KorviPrintSettings &settings)
{
    // button() returns null for an id without a chip, so each value of the paper, barcode and pin
    // enumerations needs its entry in buildContent(). The currency is more lenient: findData()
    // gives -1 for an unknown value, and qMax turns that into 0, the first item.
    m_paper->button(int(settings.paperSize()))->setChecked(true);
    m_barcode->button(int(settings.receiptBarcodePosition()))->setChecked(true);
    m_currency->setCurrentIndex(qMax(0, m_currency->findData(int(settings.receiptCurrency()))));
    m_customSymbol->setText(settings.customCurrencySymbol());
    m_showLogo->setChecked(settings.showLogo());
    m_autoPrompt->setChecked(settings.autoPromptAfterSale());
    m_pharmacyName->setText(settings.pharmacyName());
    m_phone->setText(settings.phone());
    m_address->setPlainText(settings.address());
    m_footer->setPlainText(settings.footer());
    // The direct printing fields are set in a method of their own because openPrinters() needs to
    // overwrite just those. It also ends with the refresh of the dependent rows.
    takeOverDirectPrinting(settings);
}

void PrintSettingsPage::takeOverDirectPrinting(const KorviPrintSettings &stored)
{
    // Must be set before the switches. Checking m_direct runs refreshDependentRows() at once
    // through its signal, and with m_defaultPrinter still empty that would uncheck it again, for
    // example right after a first printer has been linked.
    m_defaultPrinter = stored.defaultPrinter();
    // Linking sets the paper to the printer's roll.
    m_paper->button(int(stored.paperSize()))->setChecked(true);
    m_direct->setChecked(stored.directPrintEnabled());
    m_reconnect->setChecked(stored.autoReconnectPrinter());
    m_cut->setChecked(stored.cutAfterDirectPrint());
    m_drawer->setChecked(stored.openDrawerAfterCashSale());
    m_pin->button(int(stored.cashDrawerPin()))->setChecked(true);
    // Called explicitly because setChecked() sends no signal when the state stays the same, and a
    // new default printer changes the row's texts without any switch moving.
    refreshDependentRows();
}

// Works out everything that follows from other fields, from the widgets' current state and
// m_defaultPrinter alone, so it can be called at any time and any number of times.
void PrintSettingsPage::refreshDependentRows()
{
    m_customSymbolRow->setVisible(KorviReceiptCurrency(m_currency->currentData().toInt()) ==
                                  KorviReceiptCurrency::custom);
    m_pinRow->setVisible(m_drawer->isChecked());
    // Direct printing needs a default printer: shown off and fixed without one.
    m_direct->setEnabled(m_defaultPrinter.has_value());
    // Unchecking sends toggled and so enters this method a second time. That inner call finds the
    // switch already off, sends nothing more and returns, so the recursion ends there.
    if (!m_defaultPrinter)
        m_direct->setChecked(false);
    if (m_defaultPrinter) {
        const QString transport =
            korvi::printing::transportLabel(m_defaultPrinter->transport() == KorviPrinterTransport::usb);
        m_printersTitle->setText(m_defaultPrinter->name());
        // On A4 the receipts take the print dialog, never this printer.
        const bool onA4 = KorviPaperSize(m_paper->checkedId()) == KorviPaperSize::a4;
        // The extra sentence appears only when direct printing is on and A4 is chosen. With direct
        // printing on and 58 mm paper, the line stops after the words for the default printer.
        m_printersLine->setText(
            transport + QStringLiteral(" • طابعة افتراضية") +
            (m_direct->isChecked() && onA4
                 ? QStringLiteral(" • لا تُستخدم لورق A4: اختر 58 أو 80 ملم لطباعة الإيصالات عليها.")
                 : QString()));
    } else {
        m_printersTitle->setText(QStringLiteral("ربط طابعة Bluetooth أو USB"));
        m_printersLine->setText(QStringLiteral("اكتشاف الطابعات، اختبار الاتصال والقطع والدرج."));
    }
    // The button has no text of its own, so a screen reader gets both lines from here. It is set
    // after the two branches, when the texts are final.
    m_printersRow->setAccessibleName(m_printersTitle->text() + QLatin1Char('\n') + m_printersLine->text());
}

void PrintSettingsPage::setLoading(bool loading)
{
    m_loading = loading;
    m_stack->setCurrentIndex(loading ? 0 : 1);
}

// Disables the sample and reset buttons while a save is running. The m_saving flag also turns away
// a second save() and keeps showEvent() from refilling the form.
void PrintSettingsPage::setSaving(bool saving)
{
    m_saving = saving;
    m_saveButton->setBusy(saving);
    m_sampleButton->setEnabled(!saving);
    if (m_resetButton != nullptr)
        m_resetButton->setEnabled(!saving);
}

// A button's click handler is an ordinary function and cannot await, so the task is handed over to
// run by itself, with a name and the logging category of this page.
void PrintSettingsPage::launch(QCoro::Task<> task)
{
    korvi::runDetached(std::move(task), "print settings", lcPrintSettingsPage());
}

KorviPrintSettings PrintSettingsPage::resolved(const KorviPrintSettings &stored) const
{
    return m_profile ? stored.resolveWithProfile(*m_profile) : stored;
}

void PrintSettingsPage::showStored(const KorviPrintSettings &stored)
{
    // A three-way merge with m_shown as the base. If the footer was "A" when shown and is still
    // "A" on the screen, a stored "B" wins; if it was edited to "C", the "C" stays.
    const KorviPrintSettings shown = KorviPrintSettings::rebased(m_shown, editedSettings(), resolved(stored));
    // Only after the merge, which needs the previous value both as its base and inside
    // editedSettings(). The stored settings are kept here, not the resolved ones, so a name filled
    // in from the profile still counts as a change.
    m_shown = stored;
    showSettings(shown);
}

void PrintSettingsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // While loading, the form may not have been filled yet, so there is nothing valid to merge.
    // While saving, save() updates m_shown and the fields itself when it finishes.
    if (!m_loading && !m_saving)
        showStored(m_repository.loadNow());
}

// Runs at the start and after a reset. It replaces everything on the screen and does not merge,
// unlike showStored(), so unsaved edits do not survive it.
QCoro::Task<> PrintSettingsPage::load()
{
    QPointer<PrintSettingsPage> self(this);
    auto reading = m_repository.load();
    KorviPrintSettings settings = co_await std::move(reading);
    if (!self)
        co_return;
    // Dropped first, so that a failed read leaves no profile at all instead of the one from an
    // earlier load.
    m_profile.reset();
    if (m_services.readProfile) {
        try {
            auto profile = m_services.readProfile();
            const QJsonObject record = co_await std::move(profile);
            if (!self)
                co_return;
            m_profile = record;
        } catch (...) {
            // The stored texts stay as they are.
        }
    }
    // Needed besides the check inside the try block: when the profile read throws, that one is
    // skipped, and the page may have been deleted during the wait.
    if (!self)
        co_return;
    // The header texts the profile fills in are shown as if typed here:
    // saving stores them.
    m_shown = settings;
    showSettings(resolved(settings));
    // After the fields are filled, because from here on showEvent() may read them back through
    // editedSettings().
    setLoading(false);
    Q_EMIT loaded();
}

QCoro::Task<> PrintSettingsPage::save()
{
    // The flag is set before the first wait, so a second call made while one is running returns
    // here and does not emit saveFinished().
    if (m_saving)
        co_return;
    QPointer<PrintSettingsPage> self(this);
    setSaving(true);
    bool saved = false;
    KorviPrintSettings stored;
    try {
        // Only what was changed here goes onto the settings as stored now:
        // the printers page may have linked or cancelled a printer, or
        // another page saved, since this one read them.
        auto reading = m_repository.load();
        const KorviPrintSettings current = co_await std::move(reading);
        if (!self)
            co_return;
        // The screen is read after the wait, so what was typed while the settings were being
        // loaded is saved too.
        stored = KorviPrintSettings::rebased(m_shown, editedSettings(), current);
        auto saving = m_repository.save(stored);
        co_await std::move(saving);
        saved = true;
    } catch (...) {
        // A failed save shows nothing: the values stay on the screen.
    }
    if (!self)
        co_return;
    setSaving(false);
    if (saved) {
        // The saved settings become the new base. Without this, the values just saved would still
        // count as unsaved edits and would override later changes from other pages.
        m_shown = stored;
        showSettings(resolved(stored));
        KorviSnackBar::show(this, QStringLiteral("تم حفظ إعدادات الطباعة."));
    }
    // Emitted after a failed save as well, so it tells that the attempt is over and not that it
    // succeeded.
    Q_EMIT saveFinished();
}

// The spinner comes up only once the stored settings are removed; if the removal throws, the form
// stays as it was. The reload then shows what the repository returns afterwards, and load() emits
// loaded().
QCoro::Task<> PrintSettingsPage::reset()
{
    QPointer<PrintSettingsPage> self(this);
    auto removing = m_repository.reset();
    co_await std::move(removing);
    if (!self)
        co_return;
    setLoading(true);
    auto loading = load();
    co_await std::move(loading);
}

QCoro::Task<> PrintSettingsPage::printSample()
{
    QPointer<PrintSettingsPage> self(this);
    // Taken once before the wait, so the document and the print call use the same values even if
    // the form is edited meanwhile.
    const KorviPrintSettings settings = editedSettings();
    // The amounts agree with one another: 2 * 5000 + 1 * 3000 = 13000 as the subtotal, less the
    // discount of 1000 gives 12000, paid in full. Changing an item means changing the totals too.
    const QJsonObject sale{
        {"sale_number", "KPH-DEMO-1001"},
        {"sold_at", QDateTime::currentDateTime().toString(Qt::ISODate)},
        {"payment_method", "cash"},
        {"subtotal_iqd", 13000},
        {"discount_iqd", 1000},
        {"total_iqd", 12000},
        {"paid_iqd", 12000},
        {"items", QJsonArray{QJsonObject{{"product_name_snapshot", QStringLiteral("دواء تجريبي")},
                                         {"quantity", 2},
                                         {"unit_price_iqd", 5000},
                                         {"line_total_iqd", 10000}},
                             QJsonObject{{"product_name_snapshot", QStringLiteral("مستلزم طبي")},
                                         {"quantity", 1},
                                         {"unit_price_iqd", 3000},
                                         {"line_total_iqd", 3000}}}},
    };
    std::exception_ptr failure;
    try {
        // Always the system print dialog, with the values on the screen.
        KorviPrintDocument document = KorviPrintService::saleReceiptDocument(sale, settings);
        auto printing = korvi::ui::modulePdfPrintRoute().printPreparedDocument(
            std::move(document), settings.paperSize(), settings);
        co_await std::move(printing);
    } catch (...) {
        // Kept for later because the page may be gone by now, and the message needs it as its
        // parent.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        KorviSnackBar::showError(this, KorviPrintDispatcher::friendlyErrorMessage(failure, false));
    Q_EMIT sampleFinished();
}

QCoro::Task<> PrintSettingsPage::openPrinters()
{
    // The row is disabled in this case, but the method is public, and calling an empty
    // std::function throws.
    if (!m_services.openPrinterConnections)
        co_return;
    QPointer<PrintSettingsPage> self(this);
    auto opening = m_services.openPrinterConnections(this);
    co_await std::move(opening);
    if (!self)
        co_return;
    // The direct printing fields and the paper come back from there as
    // stored; every other unsaved value stays on the screen.
    auto reading = m_repository.load();
    const KorviPrintSettings stored = co_await std::move(reading);
    if (!self)
        co_return;
    // The two calls differ on purpose. With an unsaved A4 on the screen and a 58 mm printer just
    // linked, showStored() keeps the A4 as an edit, and takeOverDirectPrinting() then sets the
    // paper to the stored 58 mm. An unsaved footer or phone number is left alone by the second
    // call.
    showStored(stored);
    takeOverDirectPrinting(stored);
    Q_EMIT printersReturned();
}
