/*
 * Lets the user decide what becomes of one import row: link it to a central catalogue product,
 * create a local item from it or skip it. The constructor reads the row's normalised values and
 * any earlier decision, fills the inputs from them and builds the panes that the chosen action
 * shows or hides. Handlers change m_action, m_results, m_selected, m_error and the two busy flags;
 * showResults() then redraws the product list and showState() the rest. searchCatalog() and save()
 * check a QPointer after their wait, and only a successful save accepts the dialog.
 */
#include "catalog_import_row_decision_dialog.h"

#include "app/screens/inventory/catalog_import_common.h"
#include "app/services/central_catalog_search.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_pill.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStandardItemModel>

using korvi::catalog_import::Panel;
using korvi::design::KorviBusyButton;
using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace ci = korvi::catalog_import;

namespace {

// Each key has several uses: it names the value in the stored decision and in the payload that
// save() sends, indexes m_fields and ends the input's object name. Renaming one therefore changes
// the data exchanged with the server too.
const QString kPurchase = QStringLiteral("purchase_price_iqd");
const QString kSale = QStringLiteral("sale_price_iqd");
const QString kQuantity = QStringLiteral("quantity");
const QString kMinimum = QStringLiteral("minimum_stock_quantity");
const QString kShelf = QStringLiteral("shelf_location");
const QString kNotes = QStringLiteral("notes");

// One radio option. wire is the value kept in m_action and sent to the API; the other two are only
// shown.
struct Action
{
    QString wire;
    QString title;
    QString subtitle;
};

// The list is a function-local static, built on the first call, so the ci constants it copies are
// ready whatever order the program's files are initialised in.
const QList<Action> &decisionActions()
{
    static const QList<Action> list{
        {ci::actionActivate, ci::actionLabel(ci::actionActivate),
         QStringLiteral("ربط الصف بمنتج موجود في الكتالوج.")},
        {ci::actionCreateLocal, ci::actionLabel(ci::actionCreateLocal),
         QStringLiteral("إنشاء عنصر مؤقت وإرساله للمراجعة المركزية عند Apply.")},
        {ci::actionSkip, ci::actionLabel(ci::actionSkip),
         QStringLiteral("لن ينشئ هذا الصف منتجاً أو مخزوناً عند Apply.")},
    };
    return list;
}

KorviLabel *label(const QString &text, int weight, qreal size, QRgb color)
{
    auto *line = new KorviLabel(text);
    // Captions can include values from the row, which must not be read as markup.
    line->setTextFormat(Qt::PlainText);
    KorviTypography::style(weight, QColor::fromRgba(color), size).applyTo(line);
    return line;
}

// The first non-blank of the stored value and the row's own.
QString firstOf(const QJsonObject &stored, const QString &storedKey, const QJsonObject &normalized,
                const QString &normalizedKey)
{
    const QString kept = ci::textOf(stored.value(storedKey));
    if (!kept.isEmpty())
        return kept;
    // An empty normalizedKey means that the row has no counterpart for the field.
    return normalizedKey.isEmpty() ? QString() : ci::textOf(normalized.value(normalizedKey));
}

} // namespace

// Safe to build from the constants above only because they are defined earlier in the same file
// and so initialised first.
const QStringList CatalogImportRowDecisionDialog::fieldKeys{kPurchase, kSale,  kQuantity,
                                                            kMinimum,  kShelf, kNotes};

// A saved decision wins if it is one of the three known actions; any other text is treated like
// none. Then the validation decides: "invalid" gives skip, any other status gives a new local
// item. A link is therefore preselected only when one was saved.
QString CatalogImportRowDecisionDialog::initialAction(const QJsonObject &row)
{
    const QString saved = ci::textOf(row.value(QStringLiteral("decision_action")));
    if (saved == ci::actionActivate || saved == ci::actionCreateLocal || saved == ci::actionSkip)
        return saved;
    if (ci::textOf(row.value(QStringLiteral("validation_status"))) == QStringLiteral("invalid"))
        return ci::actionSkip;
    return ci::actionCreateLocal;
}

// Stored values win field by field, so a decision saved without a shelf still shows the row's own.
// The two sources name the prices differently: with a stored sale_price_iqd of "1500" and a row
// sale_price of "1200", the field opens with 1500.
QMap<QString, QString> CatalogImportRowDecisionDialog::initialFields(const QJsonObject &row)
{
    const QJsonObject normalized = ci::decodeMap(row.value(QStringLiteral("normalized_payload")));
    const QJsonObject stored = ci::decodeMap(row.value(QStringLiteral("decision_payload")));
    QMap<QString, QString> fields;
    fields.insert(kPurchase, firstOf(stored, kPurchase, normalized, QStringLiteral("purchase_price")));
    fields.insert(kSale, firstOf(stored, kSale, normalized, QStringLiteral("sale_price")));
    fields.insert(kQuantity, firstOf(stored, kQuantity, normalized, QStringLiteral("quantity")));
    // The minimum has no fallback in the row, so it starts at 0 instead of blank.
    const QString minimum = firstOf(stored, kMinimum, normalized, QString());
    fields.insert(kMinimum, minimum.isEmpty() ? QStringLiteral("0") : minimum);
    fields.insert(kShelf, firstOf(stored, kShelf, normalized, QStringLiteral("shelf")));
    fields.insert(kNotes, firstOf(stored, kNotes, normalized, QStringLiteral("notes")));
    return fields;
}

// The four amounts are always present, while shelf and notes are trimmed and left out when blank:
// a shelf of " A3 " is sent as "A3", and notes of spaces add no key. For a link or a local item,
// save() checks the amounts with readsAsAmount() before it calls this.
QJsonObject CatalogImportRowDecisionDialog::decisionPayload(const QMap<QString, QString> &fields)
{
    QJsonObject payload;
    for (const QString &key : {kPurchase, kSale, kQuantity, kMinimum})
        payload.insert(key, ci::nonNegativeInt(fields.value(key)));
    for (const QString &key : {kShelf, kNotes}) {
        const QString text = fields.value(key).trimmed();
        if (!text.isEmpty())
            payload.insert(key, text);
    }
    return payload;
}

// The first non-empty key wins, so a product with only name and trade_name_en shows its name. The
// generic text at the end keeps the result from being empty.
QString CatalogImportRowDecisionDialog::productName(const QJsonObject &product)
{
    for (const char *key : {"trade_name_ar", "name", "product_name", "trade_name_en"}) {
        const QString text = ci::textOf(product.value(QLatin1String(key)));
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("منتج مركزي");
}

// Only the details present are joined: barcode 123 and pack size 20 give "123 • 20".
QString CatalogImportRowDecisionDialog::productSubtitle(const QJsonObject &product)
{
    QStringList parts;
    for (const char *key : {"barcode", "scientific_name_ar", "dosage_form", "pack_size"}) {
        const QString text = ci::textOf(product.value(QLatin1String(key)));
        if (!text.isEmpty())
            parts.append(text);
    }
    return parts.isEmpty() ? QStringLiteral("لا توجد تفاصيل إضافية") : parts.join(QStringLiteral(" • "));
}

// The initialisers after m_row read m_row, not the parameter it was moved from, so the class must
// declare m_row before those members. showResults() and showState() come near the end because they
// dereference widgets created all through the body.
CatalogImportRowDecisionDialog::CatalogImportRowDecisionDialog(
    std::shared_ptr<korvi::services::PharmacyManagementApi> api, qint64 jobId, QJsonObject row,
    QWidget *parent)
    : QDialog(parent)
    , m_api(std::move(api))
    , m_jobId(jobId)
    , m_row(std::move(row))
    , m_normalized(ci::decodeMap(m_row.value(QStringLiteral("normalized_payload"))))
    , m_storedPayload(ci::decodeMap(m_row.value(QStringLiteral("decision_payload"))))
    , m_action(initialAction(m_row))
{
    setObjectName(QStringLiteral("catalog-import-row-decision"));
    const QString title =
        QStringLiteral("قرار صف ") + QString::number(ci::intOf(m_row.value(QStringLiteral("row_number"))));
    setWindowTitle(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 16);
    column->setSpacing(10);
    column->addLayout(ci::titleRow(QStringLiteral("rule"), title));

    auto *content = new QWidget;
    // Switching the action swaps panes of different heights; the fixed size keeps the dialog still
    // while that happens.
    content->setFixedSize(contentWidth, contentHeight);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(10);
    contentColumn->addWidget(
        new Panel(Panel::Kind::Notice, QStringLiteral("cloud_outlined"),
                  QStringLiteral("حفظ القرار يتطلب اتصالاً بالإنترنت. لا تتم كتابة المخزون إلا "
                                 "عند الاعتماد النهائي.")));
    m_errorPanel = new Panel(Panel::Kind::Error, QStringLiteral("error_outline"), QString());
    contentColumn->addWidget(m_errorPanel);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    const QString name = ci::textOf(m_normalized.value(QStringLiteral("name")));
    chips->addWidget(ci::chip(name.isEmpty() ? QStringLiteral("بدون اسم") : name));
    const QString barcode = ci::textOf(m_normalized.value(QStringLiteral("barcode")));
    if (!barcode.isEmpty())
        chips->addWidget(ci::chip(QStringLiteral("باركود: ") + barcode));
    chips->addWidget(ci::chip(QStringLiteral("التحقق: ") +
                              ci::statusLabel(ci::textOf(m_row.value(QStringLiteral("validation_status"))))));
    chips->addStretch(1);
    contentColumn->addLayout(chips);

    auto *panes = new QHBoxLayout;
    panes->setSpacing(12);
    auto *options = new QWidget;
    options->setFixedWidth(optionsWidth);
    auto *optionsColumn = new QVBoxLayout(options);
    optionsColumn->setContentsMargins(0, 0, 0, 0);
    optionsColumn->setSpacing(6);
    optionsColumn->addWidget(label(QStringLiteral("نوع القرار"), 800, 15, KorviTheme::onSurface));
    auto *group = new QButtonGroup(this);
    for (const Action &choice : decisionActions()) {
        auto *radio = new QRadioButton(choice.title);
        radio->setObjectName(QStringLiteral("import-action-") + choice.wire);
        radio->setFont(KorviTypography::font(700, 13));
        group->addButton(radio);
        const QString wire = choice.wire;
        // clicked is not emitted by setChecked(), so showState() can set the radios without
        // calling chooseAction() again.
        connect(radio, &QRadioButton::clicked, this, [this, wire] { chooseAction(wire); });
        optionsColumn->addWidget(radio);
        auto *subtitle = label(choice.subtitle, 500, 11, KorviTheme::onSurfaceVariant);
        subtitle->setWordWrap(true);
        subtitle->setContentsMargins(24, 0, 0, 6);
        optionsColumn->addWidget(subtitle);
        m_options.insert(wire, radio);
    }
    optionsColumn->addStretch(1);
    // Shows the action stored with the row and does not follow the radios, which reflect m_action,
    // the choice not yet saved.
    const QString saved = ci::textOf(m_row.value(QStringLiteral("decision_action")));
    auto *current =
        label(QStringLiteral("القرار الحالي: ") + (saved.isEmpty() ? QStringLiteral("غير محسوم") : saved),
              700, 12, KorviTheme::onSurfaceVariant);
    current->setObjectName(QStringLiteral("import-current-decision"));
    optionsColumn->addWidget(current);
    panes->addWidget(options);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    panes->addWidget(divider);

    auto *decision = new QWidget;
    auto *decisionColumn = new QVBoxLayout(decision);
    decisionColumn->setContentsMargins(0, 0, 0, 0);
    decisionColumn->setSpacing(8);

    // Catalogue search, for a link.
    m_searchPane = new QWidget;
    auto *searchColumn = new QVBoxLayout(m_searchPane);
    searchColumn->setContentsMargins(0, 0, 0, 0);
    searchColumn->setSpacing(6);
    auto *searchRow = new QHBoxLayout;
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("import-catalog-search"));
    m_search->setPlaceholderText(QStringLiteral("اسم المنتج أو الباركود"));
    m_search->setAccessibleName(QStringLiteral("اسم المنتج أو الباركود"));
    m_search->addAction(KorviIcons::icon(u"search", QColor::fromRgba(KorviTheme::onSurfaceVariant), 20),
                        QLineEdit::LeadingPosition);
    const QString barcodeText = ci::textOf(m_normalized.value(QStringLiteral("barcode")));
    // Only a suggestion: nothing is searched until Enter or the button. With neither barcode nor
    // name the field stays empty, and a search then ends in the request to type something.
    m_search->setText(barcodeText.isEmpty() ? name : barcodeText);
    connect(m_search, &QLineEdit::returnPressed, this,
            [this] { QCoro::connect(searchCatalog(), this, [] {}); });
    searchRow->addWidget(m_search, 1);
    m_searchButton = new KorviBusyButton(QStringLiteral("بحث"), QStringLiteral("search"),
                                         QStringLiteral("بحث"), QColor::fromRgba(KorviTheme::onPrimary));
    m_searchButton->setObjectName(QStringLiteral("import-catalog-search-button"));
    KorviTheme::setRole(m_searchButton, KorviTheme::Role::FilledButton);
    // Enter in the search field must only search; an auto-default button could be pressed by the
    // same key. The other buttons of this dialog turn it off as well.
    m_searchButton->setAutoDefault(false);
    connect(m_searchButton, &QPushButton::clicked, this,
            [this] { QCoro::connect(searchCatalog(), this, [] {}); });
    searchRow->addWidget(m_searchButton);
    searchColumn->addLayout(searchRow);
    m_noResults =
        label(QStringLiteral("ابدأ البحث لاختيار المنتج المركزي."), 600, 13, KorviTheme::onSurfaceVariant);
    m_noResults->setAlignment(Qt::AlignCenter);
    searchColumn->addWidget(m_noResults, 1);
    m_resultsModel = new QStandardItemModel(this);
    m_resultsView = new QListView;
    m_resultsView->setObjectName(QStringLiteral("import-catalog-results"));
    m_resultsView->setModel(m_resultsModel);
    // Items of a QStandardItemModel are editable by default, so a double click would otherwise
    // open an editor on the product text.
    m_resultsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The chosen product is marked by showResults() from m_selected; a selection kept by the view
    // itself could disagree with it.
    m_resultsView->setSelectionMode(QAbstractItemView::NoSelection);
    m_resultsView->setIconSize(QSize(22, 22));
    m_resultsView->setSpacing(2);
    // clicked serves the mouse and activated the keyboard. Some platforms also activate on a
    // click, so selectProduct() has to bear being called twice for one choice.
    connect(m_resultsView, &QListView::clicked, this,
            [this](const QModelIndex &index) { selectProduct(index.row()); });
    connect(m_resultsView, &QListView::activated, this,
            [this](const QModelIndex &index) { selectProduct(index.row()); });
    searchColumn->addWidget(m_resultsView, 1);
    m_link = new Panel(Panel::Kind::Notice, QStringLiteral("link"), QString());
    m_link->setObjectName(QStringLiteral("import-link-notice"));
    searchColumn->addWidget(m_link);
    decisionColumn->addWidget(m_searchPane, 1);

    // Skip.
    m_skipPane = new QWidget;
    auto *skipColumn = new QVBoxLayout(m_skipPane);
    skipColumn->addStretch(1);
    auto *block = new KorviLabel(KorviIcons::glyph(u"block"));
    block->setFont(KorviIcons::font(48));
    skipColumn->addWidget(block, 0, Qt::AlignHCenter);
    auto *skipText =
        label(QStringLiteral("سيتم تجاهل هذا الصف عند التطبيق النهائي."), 800, 15, KorviTheme::onSurface);
    skipText->setAlignment(Qt::AlignCenter);
    skipColumn->addWidget(skipText);
    skipColumn->addStretch(1);
    decisionColumn->addWidget(m_skipPane, 1);

    // The operational values, with a new local item and with a link.
    m_fieldsHeading = label(QStringLiteral("بيانات التشغيل عند التطبيق"), 800, 14, KorviTheme::onSurface);
    decisionColumn->addWidget(m_fieldsHeading);
    auto *fieldsCard = new QWidget;
    auto *grid = new QGridLayout(fieldsCard);
    grid->setContentsMargins(0, 0, 8, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    // Read once, to fill the inputs. From then on the inputs hold the values, and fieldTexts()
    // reads them back.
    const QMap<QString, QString> first = initialFields(m_row);
    // Builds one captioned input, places it on the grid and registers it in m_fields, where
    // fieldTexts() and save() look for it. It captures by reference, so it must not outlive the
    // constructor.
    const auto addField = [&](const QString &key, const QString &caption, int row, int col, int span,
                              bool number) {
        auto *holder = new QWidget;
        auto *fieldColumn = new QVBoxLayout(holder);
        fieldColumn->setContentsMargins(0, 0, 0, 0);
        fieldColumn->setSpacing(2);
        fieldColumn->addWidget(label(caption, 700, 12, KorviTheme::onSurfaceVariant));
        QWidget *input = nullptr;
        if (key == kNotes) {
            auto *notes = new QPlainTextEdit(first.value(key));
            const int line = notes->fontMetrics().lineSpacing();
            // With a line spacing of 18 pixels the box is at least 2 × 18 + 16 = 52 and at most 4
            // × 18 + 16 = 88 pixels high.
            notes->setMinimumHeight(2 * line + 16);
            notes->setMaximumHeight(4 * line + 16);
            input = notes;
        } else {
            auto *edit = new QLineEdit(first.value(key));
            if (number) {
                // This hint only guides on-screen keyboards and does not keep other text out,
                // which is why save() checks the amounts itself.
                edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
                edit->setLayoutDirection(Qt::LeftToRight);
            }
            input = edit;
        }
        input->setObjectName(QStringLiteral("import-field-") + key);
        // save() also quotes this name when it reports a bad amount.
        input->setAccessibleName(caption);
        fieldColumn->addWidget(input);
        grid->addWidget(holder, row, col, 1, span);
        m_fields.insert(key, input);
    };
    addField(kPurchase, QStringLiteral("سعر الشراء IQD"), 0, 0, 1, true);
    addField(kSale, QStringLiteral("سعر البيع IQD"), 0, 1, 1, true);
    addField(kQuantity, QStringLiteral("الكمية"), 1, 0, 1, true);
    addField(kMinimum, QStringLiteral("الحد الأدنى"), 1, 1, 1, true);
    addField(kShelf, QStringLiteral("موقع الرف"), 2, 0, 2, false);
    addField(kNotes, QStringLiteral("ملاحظات"), 3, 0, 2, false);
    // Beside the search the pane is only 220 pixels high, so the grid must be able to scroll.
    auto *fieldsScroll = new QScrollArea;
    fieldsScroll->setFrameShape(QFrame::NoFrame);
    fieldsScroll->setWidgetResizable(true);
    fieldsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fieldsScroll->setWidget(fieldsCard);
    m_fieldsPane = fieldsScroll;
    decisionColumn->addWidget(m_fieldsPane, 1);
    panes->addWidget(decision, 1);
    contentColumn->addLayout(panes, 1);
    column->addWidget(content, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("إلغاء"));
    KorviTheme::setRole(m_cancel, KorviTheme::Role::TextButton);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_save = new KorviBusyButton(QStringLiteral("حفظ القرار"), QStringLiteral("save"),
                                 QStringLiteral("جاري الحفظ..."), QColor::fromRgba(KorviTheme::onPrimary));
    m_save->setObjectName(QStringLiteral("import-save-decision"));
    KorviTheme::setRole(m_save, KorviTheme::Role::FilledButton);
    m_save->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, [this] { QCoro::connect(save(), this, [] {}); });
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // m_results and m_selected are still empty, so this leaves the opening prompt in view and
    // hides the list and the link notice.
    showResults();
    showState();
    // Smaller than its set size only in a window without room for it.
    korvi::ui::fitContentInWindow(this, content, parent);
}

// Ignored during a save, so the radios keep showing the action that was sent. The old error is
// dropped because it may concern the action just left. Results, selection and field texts stay, so
// going to skip and back loses nothing.
void CatalogImportRowDecisionDialog::chooseAction(const QString &action)
{
    if (m_saving)
        return;
    m_action = action;
    m_error.reset();
    showState();
}

// Enter and the button can both start a search while another is waiting; the sequence number lets
// only the latest one count. The old selection is dropped at the start, while the old results stay
// listed until the answer arrives.
QCoro::Task<> CatalogImportRowDecisionDialog::searchCatalog()
{
    const QString text = m_search->text().trimmed();
    if (text.isEmpty()) {
        // Disowns a search still under way. That search will return without clearing m_searching,
        // so the flag is cleared here.
        ++m_searchSequence;
        m_searching = false;
        m_error = QStringLiteral("اكتب اسم المادة أو امسح الباركود.");
        m_results.clear();
        m_selected.reset();
        showResults();
        showState();
        co_return;
    }
    const QPointer<CatalogImportRowDecisionDialog> self(this);
    const int sequence = ++m_searchSequence;
    m_searching = true;
    m_error.reset();
    m_selected.reset();
    showResults();
    showState();
    // The search gets the API by reference; this copy keeps the object alive even if the dialog is
    // destroyed meanwhile.
    const std::shared_ptr<korvi::services::PharmacyManagementApi> api = m_api;
    QList<QJsonObject> found;
    std::exception_ptr failure;
    try {
        auto searching = korvi::services::searchCentralCatalogText(*api, text);
        found = co_await std::move(searching);
    } catch (...) {
        failure = std::current_exception();
    }
    // If search 1 answers after search 2 has started, it finds m_searchSequence at 2 and changes
    // nothing. self comes first because the member cannot be read once the dialog is gone.
    if (!self || sequence != m_searchSequence)
        co_return;
    m_searching = false;
    if (failure) {
        // Otherwise the list would still show products found for an earlier text.
        m_results.clear();
        m_selected.reset();
        m_error = ci::failureText(failure, QStringLiteral("تعذر البحث في الكتالوج: "));
    } else {
        m_results = std::move(found);
        // A single hit is selected at once, so a barcode that matches one product needs no further
        // click. Several hits leave the choice to the user, and none becomes an error message.
        if (m_results.size() == 1)
            m_selected = m_results.first();
        if (m_results.isEmpty())
            m_error = QStringLiteral("لا توجد مادة مطابقة في الكتالوج المركزي.");
    }
    showResults();
    showState();
}

// The view's rows follow the order of m_results, so one index serves both; an invalid index has
// row -1 and is ignored. m_selected holds a copy, so it stays valid when a later search replaces
// the results.
void CatalogImportRowDecisionDialog::selectProduct(int index)
{
    if (index < 0 || index >= m_results.size())
        return;
    m_selected = m_results.at(index);
    m_error.reset();
    showResults();
    showState();
}

// The checks run in order: row id, product for a link, name for a local item, amounts. The first
// that fails sets m_error and returns before anything is sent. m_saving is set only after they
// have all passed, so those returns need not reset it.
QCoro::Task<> CatalogImportRowDecisionDialog::save()
{
    if (m_saving)
        co_return;
    const qint64 rowId = ci::intOf(m_row.value(QStringLiteral("id")));
    if (rowId <= 0) {
        m_error = QStringLiteral("معرف صف الاستيراد غير صالح.");
        showState();
        co_return;
    }
    // Stays 0 when nothing is selected, which the check for a link turns away. The other two
    // actions ignore it.
    const qint64 productId = m_selected ? ci::intOf(m_selected->value(QStringLiteral("id"))) : 0;
    if (m_action == ci::actionActivate && productId < 1) {
        m_error = QStringLiteral("اختر منتجاً مركزياً قبل حفظ القرار.");
        showState();
        co_return;
    }
    // The name comes from the row and has no input in this dialog, so a row without one can only
    // be linked or skipped.
    if (m_action == ci::actionCreateLocal &&
        ci::textOf(m_normalized.value(QStringLiteral("name"))).isEmpty()) {
        m_error = QStringLiteral("اسم المادة مطلوب لإنشاء مادة محلية مؤقتة.");
        showState();
        co_return;
    }
    const QMap<QString, QString> texts = fieldTexts();
    // A skip sends no values, so whatever is left in the hidden inputs must not block it.
    if (m_action != ci::actionSkip) {
        for (const QString &key : {kPurchase, kSale, kQuantity, kMinimum}) {
            if (ci::readsAsAmount(texts.value(key)))
                continue;
            const QWidget *field = m_fields.value(key);
            m_error = QStringLiteral("أدخل عدداً صحيحاً من 0 فأكثر في «") +
                      (field != nullptr ? field->accessibleName() : key) + QStringLiteral("».");
            showState();
            co_return;
        }
    }
    // Taken before the wait: the inputs stay editable during the save, and later typing does not
    // change what is sent.
    const QJsonObject payload = decisionPayload(texts);
    const QPointer<CatalogImportRowDecisionDialog> self(this);
    m_saving = true;
    m_error.reset();
    showState();
    const std::shared_ptr<korvi::services::PharmacyManagementApi> api = m_api;
    std::exception_ptr failure;
    try {
        // A link to product 42 sends the id 42 and the payload, a local item the payload without
        // an id, and a skip neither.
        auto saving = api->setCatalogImportRowDecision(
            m_jobId, rowId, m_action,
            m_action == ci::actionActivate ? std::optional<qint64>(productId) : std::nullopt,
            m_action == ci::actionSkip ? std::nullopt : std::optional<QJsonObject>(payload));
        co_await std::move(saving);
    } catch (...) {
        // Handled after the block, because the dialog may be gone and m_error must not be touched
        // before self is checked.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_saving = false;
    // The dialog stays open with the action and the texts as they were, so the user can save
    // again.
    if (failure) {
        m_error = ci::failureText(failure, QStringLiteral("تعذر حفظ قرار الصف: "));
        showState();
        co_return;
    }
    // An accepted result thus means that the API call ended without an exception.
    accept();
}

// The notes input is a multi-line box and the others are single-line, hence the two casts. An
// input of another type would be left out of the map, and save() would read its value as empty.
QMap<QString, QString> CatalogImportRowDecisionDialog::fieldTexts() const
{
    QMap<QString, QString> texts;
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) {
        if (const auto *edit = qobject_cast<QLineEdit *>(it.value()))
            texts.insert(it.key(), edit->text());
        else if (const auto *notes = qobject_cast<QPlainTextEdit *>(it.value()))
            texts.insert(it.key(), notes->toPlainText());
    }
    return texts;
}

QPushButton *CatalogImportRowDecisionDialog::saveButton() const
{
    return m_save;
}

QPushButton *CatalogImportRowDecisionDialog::searchButton() const
{
    return m_searchButton;
}

// isHidden() reports whether the notice itself was hidden, not whether it is on screen, so the
// answer holds even when the dialog is not shown. The test is needed because the label keeps its
// old text while hidden.
QString CatalogImportRowDecisionDialog::linkNotice() const
{
    return m_link->isHidden() ? QString() : m_link->text();
}

// Redraws the list and the link notice from m_results and m_selected, so it must follow a change
// to either.
void CatalogImportRowDecisionDialog::showResults()
{
    m_resultsModel->clear();
    const qint64 selectedId = m_selected ? ci::intOf(m_selected->value(QStringLiteral("id"))) : 0;
    for (const QJsonObject &product : std::as_const(m_results)) {
        const qint64 id = ci::intOf(product.value(QStringLiteral("id")));
        // Testing m_selected as well matters: with nothing selected selectedId is 0, and a product
        // whose id reads as 0 would otherwise be marked.
        const bool chosen = m_selected && id == selectedId;
        // Name on the first line, details and id on the second. The id is wrapped as a
        // left-to-right run so that #42 keeps its order within Arabic text.
        auto *item = new QStandardItem(productName(product) + QStringLiteral("\n") +
                                       productSubtitle(product) + QStringLiteral("   ") +
                                       korvi::ui::leftToRightRun(QStringLiteral("#") + QString::number(id)));
        item->setIcon(KorviIcons::icon(chosen ? u"check_circle" : u"medication",
                                       QColor::fromRgba(KorviTheme::primary), 22));
        if (chosen) {
            item->setBackground(QColor::fromRgba(KorviTheme::primaryContainer));
            item->setFont(KorviTypography::font(800, 13));
        }
        m_resultsModel->appendRow(item);
    }
    // The prompt and the list share one place, so exactly one of them is shown. The prompt keeps
    // its wording after a search without hits; the error panel reports that case.
    m_noResults->setVisible(m_results.isEmpty());
    m_resultsView->setVisible(!m_results.isEmpty());
    if (m_selected) {
        m_link->setText(QStringLiteral("المنتج المحدد: ") + korvi::ui::isolatedRun(productName(*m_selected)) +
                        QStringLiteral(" (") +
                        korvi::ui::leftToRightRun(QStringLiteral("#") + QString::number(selectedId)) +
                        QStringLiteral(")"));
    }
    m_link->setVisible(m_selected.has_value());
}

// Brings everything but the result list in line with the members; call it after changing m_action,
// m_error, m_searching or m_saving.
void CatalogImportRowDecisionDialog::showState()
{
    m_errorPanel->setText(m_error.value_or(QString()));
    m_errorPanel->setVisible(m_error.has_value());
    for (auto it = m_options.cbegin(); it != m_options.cend(); ++it) {
        // In an exclusive button group the checked radio ignores setChecked(false); it is cleared
        // when another one is checked. The end state is therefore right whatever order the map is
        // walked in.
        it.value()->setChecked(it.key() == m_action);
        it.value()->setEnabled(!m_saving);
    }
    const bool activate = m_action == ci::actionActivate;
    const bool skip = m_action == ci::actionSkip;
    m_searchPane->setVisible(activate);
    m_skipPane->setVisible(skip);
    // The heading belongs to the local item alone, while the inputs below it serve a link as well.
    m_fieldsHeading->setVisible(m_action == ci::actionCreateLocal);
    m_fieldsPane->setVisible(!skip);
    // Beside the search the values keep a fixed band; alone they fill the pane.
    m_fieldsPane->setMinimumHeight(activate ? 220 : 0);
    // Equal limits fix the height at 220. For the other actions the maximum has to be lifted
    // again, or the band would stay after a switch from a link to a local item.
    m_fieldsPane->setMaximumHeight(activate ? 220 : QWIDGETSIZE_MAX);
    m_searchButton->setBusy(m_searching);
    m_cancel->setEnabled(!m_saving);
    m_save->setBusy(m_saving);
}
