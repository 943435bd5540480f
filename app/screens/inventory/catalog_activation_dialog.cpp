/*
 * Lets the user find a product in the central catalogue, pick it and enter the pharmacy's own
 * stock, prices, expiry and shelf. ask opens the dialog and waits; it returns the request that
 * submit has checked and stored, and sending it is left to the caller. search fills m_results,
 * showResults copies them into the list model in the same order, and m_selectedRow is an index
 * into both. updateControls derives what is visible and enabled from m_searching, m_results and
 * m_selectedRow, so it has to run after a change to them.
 */
#include "catalog_activation_dialog.h"

#include "app/models/failure_text.h"
#include "app/models/iso_time.h"
#include "app/models/json_readers.h"
#include "app/screens/inventory/inventory_notice.h"
#include "app/services/central_catalog_search.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_digits_validator.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>

#include <stdexcept>

using korvi::design::KorviBusyButton;
using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::services::CatalogActivationRequest;
using korvi::services::PharmacyManagementApi;
using korvi::ui::textLabel;

// These texts are also keys: buildForm stores them on the inputs as a property, and field and
// fieldError find an input by comparing them. They must stay distinct.
const QString CatalogActivationDialog::openingQuantityLabel = QStringLiteral("الكمية الافتتاحية");
const QString CatalogActivationDialog::alertLevelLabel = QStringLiteral("حد التنبيه");
const QString CatalogActivationDialog::purchasePriceLabel = QStringLiteral("سعر الشراء IQD");
const QString CatalogActivationDialog::salePriceLabel = QStringLiteral("سعر البيع IQD");
const QString CatalogActivationDialog::expiryLabel = QStringLiteral("تاريخ الانتهاء YYYY-MM-DD");
const QString CatalogActivationDialog::shelfLabel = QStringLiteral("موقع الرف");

namespace {

// Carries the whole product as JSON on its list item, which is where the delegate reads it.
constexpr int ProductRole = Qt::UserRole + 1;
// Used by the delegate's size hint and by showResults for the list's height. If the two differed,
// the list would cut off a row or leave empty space.
constexpr int rowHeight = 64;
// The first four inputs of the form are the whole numbers. buildForm and submit both rely on that
// order.
constexpr int numberFieldCount = 4;
constexpr QRgb availableGreen = 0xFF16A34A;

const QString searchFailedText = QStringLiteral("تعذر البحث في الكتالوج المركزي.");

QString textOf(const QJsonObject &product, QLatin1String key)
{
    // Trimmed, so that a value of spaces counts as missing in the title and detail line.
    return korvi::json::recordText(product.value(key)).trimmed();
}

bool alreadyActive(const QJsonObject &product)
{
    // Only a JSON true counts; a missing key, null, 1 or the string "true" reads as not active.
    // The answer changes the row's mark and tag, while selectProduct and submit do not look at it.
    const QJsonValue flag = product.value(QLatin1String("already_active"));
    return flag.isBool() && flag.toBool();
}

// One result row, painted: a mark, the title and the detail line, and the
// tag at the trailing end; the selected row is tinted.
class ProductDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Boxes are worked out as if the row ran left to right, and visual then mirrors them for right
    // to left. New parts should follow the same pattern, or they will stay on the wrong side in
    // Arabic.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const Qt::LayoutDirection direction = option.direction;
        const QRect row = option.rect;
        const QJsonObject product = index.data(ProductRole).toJsonObject();
        const bool active = alreadyActive(product);
        if (option.state & QStyle::State_Selected)
            painter->fillRect(row, QColor::fromRgba(KorviTheme::primaryContainer));
        // The divider is left out under the last row.
        if (index.row() + 1 < index.model()->rowCount()) {
            painter->setPen(QPen(QColor::fromRgba(KorviTheme::outline), 1));
            painter->drawLine(row.left() + 12, row.bottom(), row.right() - 12, row.bottom());
        }
        // Mirrors a box inside the row. In a row 400 wide starting at 0, the mark at 14 with width
        // 26 moves to 400 - 14 - 26 = 360 in right to left.
        const auto visual = [&](const QRect &box) { return QStyle::visualRect(direction, row, box); };

        // The mark at the leading end.
        const QRect mark(row.left() + 14, row.top() + (row.height() - 26) / 2, 26, 26);
        KorviIcons::paint(*painter, visual(mark), active ? u"verified" : u"medication",
                          QColor::fromRgba(active ? KorviTheme::primary : KorviTheme::onSurfaceVariant));

        // The tag at the trailing end.
        const QString tag = active ? QStringLiteral("مضافة مسبقاً") : QStringLiteral("متاحة");
        const QColor tagColor = QColor::fromRgba(active ? KorviTheme::amber : availableGreen);
        QFont tagFont = KorviTypography::font(800, 11);
        const QFontMetrics tagMetrics(tagFont);
        // The tag is measured before the title is laid out, because the text gets what is left
        // between mark and tag. The extra 22 leaves 11 on either side of the word.
        const int tagWidth = tagMetrics.horizontalAdvance(tag) + 22;
        const QRect tagBox(row.right() - 14 - tagWidth, row.top() + (row.height() - 26) / 2, tagWidth, 26);
        const QRect tagShown = visual(tagBox);
        // The pill is a 14% wash of the colour that the word itself is drawn in at full strength.
        QColor fill = tagColor;
        fill.setAlphaF(0.14F);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(tagShown), 13, 13);
        painter->setPen(tagColor);
        painter->setFont(tagFont);
        painter->drawText(tagShown, Qt::AlignCenter, tag);

        // Title over the detail line, between the two.
        const QRect text(mark.right() + 12, row.top() + 8, tagBox.left() - 12 - (mark.right() + 12),
                         row.height() - 16);
        const int half = text.height() / 2;
        // The painter's layout direction is not set here, so the leading edge is turned into a
        // real left or right for this row.
        const int align = int(QStyle::visualAlignment(direction, Qt::AlignLeading));
        const QFont titleFont = KorviTypography::font(800, 14);
        painter->setFont(titleFont);
        painter->setPen(QColor::fromRgba(KorviTheme::onSurface));
        painter->drawText(visual(QRect(text.left(), text.top(), text.width(), half)),
                          align | Qt::AlignVCenter,
                          korvi::ui::elidedRun(QFontMetrics(titleFont).elidedText(
                              catalogProductShownTitle(product), Qt::ElideRight, text.width())));
        const QFont detailFont = KorviTypography::font(500, 12);
        painter->setFont(detailFont);
        painter->setPen(QColor::fromRgba(KorviTheme::onSurfaceVariant));
        painter->drawText(
            visual(QRect(text.left(), text.top() + half, text.width(), text.height() - half)),
            align | Qt::AlignVCenter,
            QFontMetrics(detailFont)
                .elidedText(catalogProductShownSubtitle(product), Qt::ElideRight, text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // A fixed height for the rows, which the list's uniform item sizes depend on.
        return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight};
    }
};

// A decimal integer of digits only; none for anything else.
std::optional<qint64> readWholeNumber(const QString &text)
{
    // ASCII digits only: a sign, a decimal point, a thousands separator or an inner space gives
    // none.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    // The digits may still be too many for 64 bits. "007" gives 7, while "9223372036854775808" is
    // one past the largest value and gives none.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QString> optionalText(const QString &text)
{
    // Blank input becomes none, so the request tells "not given" apart from a text and never
    // carries an empty string from here.
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

namespace {

// Arabic name, English name, strength, leaving out what is missing. An English name identical to
// the Arabic one is dropped: "A", "A", "500 mg" gives "A" and "500 mg". The comparison is exact,
// so a difference in letter case keeps both.
QStringList titleParts(const QJsonObject &product)
{
    QStringList parts;
    const QString arabic = textOf(product, QLatin1String("trade_name_ar"));
    const QString english = textOf(product, QLatin1String("trade_name_en"));
    const QString strength = textOf(product, QLatin1String("strength"));
    if (!arabic.isEmpty())
        parts.append(arabic);
    if (!english.isEmpty() && english != arabic)
        parts.append(english);
    if (!strength.isEmpty())
        parts.append(strength);
    return parts;
}

QStringList subtitleParts(const QJsonObject &product)
{
    QStringList parts;
    // The order of these keys is the order of the parts on screen.
    for (const char *key :
         {"scientific_name_ar", "scientific_name_en", "dosage_form", "pack_size", "barcode"}) {
        const QString text = textOf(product, QLatin1String(key));
        if (!text.isEmpty())
            parts.append(text);
    }
    return parts;
}

const QString titleSeparator = QStringLiteral(" — ");
const QString subtitleSeparator = QStringLiteral(" • ");

} // namespace

QString catalogProductTitle(const QJsonObject &product)
{
    // The plain form, used for the list item's text and its accessible text. It is empty when the
    // product has neither a name nor a strength.
    return titleParts(product).join(titleSeparator);
}

QString catalogProductSubtitle(const QJsonObject &product)
{
    const QStringList parts = subtitleParts(product);
    // A product with none of the detail fields gets a fixed sentence in place of an empty line.
    return parts.isEmpty() ? QStringLiteral("بدون تفاصيل إضافية") : parts.join(subtitleSeparator);
}

QString catalogProductShownTitle(const QJsonObject &product)
{
    // Same parts and separator as catalogProductTitle, but joined by isolatedParts for drawing,
    // where Arabic and Latin parts share a line. Taking both from titleParts keeps the two forms
    // in step.
    return korvi::ui::isolatedParts(titleParts(product), titleSeparator);
}

QString catalogProductShownSubtitle(const QJsonObject &product)
{
    const QStringList parts = subtitleParts(product);
    return parts.isEmpty() ? QStringLiteral("بدون تفاصيل إضافية")
                           : korvi::ui::isolatedParts(parts, subtitleSeparator);
}

// --- building ---------------------------------------------------------------------

CatalogActivationDialog::CatalogActivationDialog(std::shared_ptr<PharmacyManagementApi> api, QWidget *parent)
    : QDialog(parent)
    , m_api(std::move(api))
{
    setObjectName(QStringLiteral("catalog-activation-dialog"));
    setWindowTitle(QStringLiteral("إضافة مادة من الكتالوج"));
    setModal(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    KorviLabel *title =
        textLabel(QStringLiteral("إضافة مادة من الكتالوج"), 800, 18, KorviTheme::onSurface, this);
    title->setContentsMargins(22, 16, 22, 10);
    column->addWidget(title);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(22, 4, 22, 12);
    body->setSpacing(12);

    auto *help = new InventoryNotice(
        InventoryNotice::Kind::Info,
        QStringLiteral(
            "الموظف لا ينشئ الدواء من الصفر هنا. ابحث في الكتالوج ثم أدخل بيانات الصيدلية فقط: الكمية "
            "والأسعار والرف."),
        content);
    help->setEmphasised(true);
    body->addWidget(help);

    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(10);
    m_searchField = new QLineEdit(content);
    m_searchField->setObjectName(QStringLiteral("catalog-activation-search"));
    m_searchField->setPlaceholderText(QStringLiteral("امسح الباركود أو اكتب اسم المادة"));
    m_searchField->setAccessibleName(QStringLiteral("امسح الباركود أو اكتب اسم المادة"));
    m_searchField->addAction(
        KorviIcons::icon(u"qr_code_scanner", QColor::fromRgba(KorviTheme::onSurfaceVariant), 20),
        QLineEdit::LeadingPosition);
    // A scanner types the code and Enter: Enter searches, even while an
    // older search runs (the newest answer wins).
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] { launch(search()); });
    searchRow->addWidget(m_searchField, 1);
    m_searchButton =
        new KorviBusyButton(QStringLiteral("بحث"), QStringLiteral("search"), QStringLiteral("بحث"),
                            QColor::fromRgba(KorviTheme::onPrimary), content);
    m_searchButton->setObjectName(QStringLiteral("catalog-activation-search-button"));
    // In a dialog, Enter also presses an auto-default button. The field's returnPressed already
    // starts the search, so with this left on, the same Enter would click a button as well. The
    // other two buttons switch it off for the same reason.
    m_searchButton->setAutoDefault(false);
    m_searchButton->setMinimumWidth(110);
    connect(m_searchButton, &QPushButton::clicked, this, [this] { launch(search()); });
    searchRow->addWidget(m_searchButton);
    body->addLayout(searchRow);

    m_messageBox = new InventoryNotice(InventoryNotice::Kind::Error, QString(), content);
    m_messageBox->setObjectName(QStringLiteral("catalog-activation-message"));
    m_messageBox->hide();
    body->addWidget(m_messageBox);

    // Only one of the three shows: the spinner, the hint or the list.
    m_waiting = new QWidget(content);
    auto *waitingColumn = new QVBoxLayout(m_waiting);
    waitingColumn->addWidget(
        new korvi::design::KorviSpinner(30, QColor::fromRgba(KorviTheme::primary), m_waiting), 0,
        Qt::AlignCenter);
    body->addWidget(m_waiting);
    m_hint = new InventoryNotice(
        InventoryNotice::Kind::Info,
        QStringLiteral("تظهر هنا أحدث المواد تلقائياً. يمكنك أيضاً البحث أو مسح باركود المادة."), content);
    m_hint->setObjectName(QStringLiteral("catalog-activation-hint"));
    body->addWidget(m_hint);
    // Holds a copy of m_results for the view; showResults rebuilds it and nothing else here adds
    // rows.
    m_model = new QStandardItemModel(this);
    m_list = new QListView(content);
    m_list->setObjectName(QStringLiteral("catalog-activation-results"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ProductDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Follows moves made with the keyboard. The comparison with m_selectedRow stops the echo when
    // selectProduct itself sets the current index, and the validity check ignores the signal that
    // comes when the model is cleared.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid() && current.row() != m_selectedRow)
                    selectProduct(current.row());
            });
    // Clicking the row that is already current does not change the current row, so clicks need
    // their own connection.
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex &index) { selectProduct(index.row()); });
    body->addWidget(m_list);

    m_selectionBox = new InventoryNotice(InventoryNotice::Kind::Success, QString(), content);
    m_selectionBox->setObjectName(QStringLiteral("catalog-activation-selection"));
    m_selectionBox->setEmphasised(true);
    m_selectionBox->hide();
    body->addWidget(m_selectionBox);

    body->addWidget(buildForm(content));
    body->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFixedHeight(1);
    column->addWidget(rule);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(22, 12, 22, 14);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    m_cancel->setObjectName(QStringLiteral("catalog-activation-cancel"));
    m_cancel->setAutoDefault(false);
    KorviTheme::setRole(m_cancel, KorviTheme::Role::OutlinedButton);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_submit = new QPushButton(QStringLiteral("إضافة للصيدلية"), this);
    m_submit->setObjectName(QStringLiteral("catalog-activation-submit"));
    m_submit->setIcon(KorviIcons::icon(u"add_business", QColor::fromRgba(KorviTheme::onPrimary), 20));
    m_submit->setAutoDefault(false);
    // Goes to submit rather than accept, so the dialog closes with a request only after the checks
    // there have passed.
    connect(m_submit, &QPushButton::clicked, this, &CatalogActivationDialog::submit);
    buttons->addWidget(m_submit);
    column->addLayout(buttons);

    // Last, because both functions touch widgets created above, down to the submit button. With no
    // results yet, this shows the hint, hides the list and disables submit.
    showResults();
    updateControls();
}

CatalogActivationDialog::~CatalogActivationDialog() = default;

void CatalogActivationDialog::launch(QCoro::Task<> task)
{
    // Starts the task without waiting for it. The callback is empty because search puts its
    // outcome, errors included, into the widgets itself.
    QCoro::connect(std::move(task), this, [] {});
}

// Builds the inputs and records them in m_fields with their error labels. The positions are a
// contract with submit: 0 to 3 are the numbers, 4 the expiry date and 5 the shelf.
QWidget *CatalogActivationDialog::buildForm(QWidget *parent)
{
    auto *form = new QWidget(parent);
    form->setObjectName(QStringLiteral("catalog-activation-form"));
    auto *grid = new QGridLayout(form);
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(10);
    const QString labels[] = {openingQuantityLabel, alertLevelLabel, purchasePriceLabel,
                              salePriceLabel,       expiryLabel,     shelfLabel};
    for (int i = 0; i < 6; ++i) {
        auto *cell = new QWidget(form);
        auto *cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(0, 0, 0, 0);
        cellColumn->setSpacing(4);
        cellColumn->addWidget(textLabel(labels[i], 700, 12.5, KorviTheme::onSurface, cell));
        auto *edit = new QLineEdit(cell);
        edit->setObjectName(QStringLiteral("catalog-activation-field"));
        edit->setAccessibleName(labels[i]);
        // The key that field and fieldError search by.
        edit->setProperty("fieldLabel", labels[i]);
        if (i < numberFieldCount) {
            // Digits only; Arabic-Indic and Persian digits read as digits.
            korvi::ui::takeWholeNumbers(edit);
            // An untouched number field therefore counts as 0 and passes the required check in
            // submit; only one the user has emptied fails it.
            edit->setText(QStringLiteral("0"));
        } else if (labels[i] == expiryLabel) {
            edit->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
        }
        cellColumn->addWidget(edit);
        KorviLabel *error = textLabel(QString(), 600, 11.5, KorviTheme::error, cell);
        error->hide();
        cellColumn->addWidget(error);
        // textEdited fires for the user's edits and not for setText, so the error goes away once
        // the user starts to correct the value. The label is the connection's context, which ends
        // the connection when the label is destroyed.
        connect(edit, &QLineEdit::textEdited, error, [edit, error] {
            KorviTheme::setError(edit, false);
            error->hide();
        });
        m_fields.append({edit, error});
        // Two cells to a row: i = 3 goes to row 1, column 1. Six fields fill rows 0 to 2, which is
        // why the notes below sit in row 3 across both columns.
        grid->addWidget(cell, i / 2, i % 2, Qt::AlignTop);
    }
    auto *notesCell = new QWidget(form);
    auto *notesColumn = new QVBoxLayout(notesCell);
    notesColumn->setContentsMargins(0, 0, 0, 0);
    notesColumn->setSpacing(4);
    notesColumn->addWidget(textLabel(QStringLiteral("ملاحظات"), 700, 12.5, KorviTheme::onSurface, notesCell));
    m_notes = new QPlainTextEdit(notesCell);
    m_notes->setObjectName(QStringLiteral("catalog-activation-notes"));
    m_notes->setAccessibleName(QStringLiteral("ملاحظات"));
    // Tab moves on to the next control instead of typing a tab into the notes.
    m_notes->setTabChangesFocus(true);
    // Three lines of text.
    m_notes->setFixedHeight(3 * m_notes->fontMetrics().lineSpacing() + 22);
    notesColumn->addWidget(m_notes);
    grid->addWidget(notesCell, 3, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return form;
}

// Suspends until the dialog closes, then returns the request, or none when it was not accepted.
// The parent pointer is used only before the wait, so it need not outlive it.
QCoro::Task<std::optional<CatalogActivationRequest>>
CatalogActivationDialog::ask(QWidget *parent, std::shared_ptr<PharmacyManagementApi> api)
{
    auto *dialog = new CatalogActivationDialog(std::move(api), parent);
    if (parent != nullptr) {
        const QSize window = parent->window()->size();
        // At most 92% of the window and never above 820: a window 1000 wide gives 820, one 500
        // wide gives 460.
        dialog->resize(qMin(820, int(window.width() * 0.92)), qMin(820, int(window.height() * 0.92)));
    }
    // The request is copied out while the dialog is certainly alive, inside its accepted signal,
    // so nothing after the wait has to touch the dialog. The coroutine and the handler share
    // ownership of the slot. The handler is connected before the dialog opens.
    auto answer = std::make_shared<std::optional<CatalogActivationRequest>>();
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, answer] { *answer = dialog->request(); });
    auto waiting = korvi::ui::openAndWait(dialog);
    const int result = co_await std::move(waiting);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *answer;
}

// --- state ------------------------------------------------------------------------

std::optional<QJsonObject> CatalogActivationDialog::selectedProduct() const
{
    // -1 stands for no selection. The upper bound also covers a row number left over from a longer
    // list.
    if (m_selectedRow < 0 || m_selectedRow >= m_results.size())
        return std::nullopt;
    return m_results.at(m_selectedRow);
}

QString CatalogActivationDialog::selectionText() const
{
    // isHidden asks whether the box itself was hidden, not whether it is on screen now, so the
    // answer holds even before the dialog is shown.
    return m_selectionBox->isHidden() ? QString() : m_selectionBox->text();
}

QLineEdit *CatalogActivationDialog::field(const QString &label) const
{
    // Returns null for a label that is not one of the form's.
    for (const auto &[edit, error] : m_fields) {
        if (edit->property("fieldLabel").toString() == label)
            return edit;
    }
    return nullptr;
}

QString CatalogActivationDialog::fieldError(const QString &label) const
{
    // An empty result means either that the field shows no error or that there is no such field.
    for (const auto &[edit, error] : m_fields) {
        if (edit->property("fieldLabel").toString() == label)
            return error->isHidden() ? QString() : error->text();
    }
    return {};
}

void CatalogActivationDialog::setMessage(std::optional<QString> message)
{
    // None hides the box. An empty string is still a message and would show an empty box, so pass
    // nullopt to clear it.
    m_message = std::move(message);
    m_messageBox->setText(m_message.value_or(QString()));
    m_messageBox->setVisible(m_message.has_value());
}

void CatalogActivationDialog::showResults()
{
    // Clearing also drops the view's current row and selection. Callers set m_selectedRow
    // themselves, and select a row only after this has run.
    m_model->clear();
    for (const QJsonObject &product : std::as_const(m_results)) {
        auto *item = new QStandardItem(catalogProductTitle(product));
        item->setData(product, ProductRole);
        item->setAccessibleText(catalogProductTitle(product));
        m_model->appendRow(item);
    }
    // The list is as tall as its rows, up to its limit; then it scrolls.
    const int rows = int(m_results.size());
    // Three results give 3 * 64 = 192 plus the frame on both edges, provided that is within the
    // limit.
    m_list->setFixedHeight(qMin(resultsMaxHeight, rows * rowHeight + 2 * m_list->frameWidth()));
}

void CatalogActivationDialog::selectProduct(int row)
{
    // Refused during a search, because m_results is about to be replaced and the row would then
    // point at another product.
    if (row < 0 || row >= m_results.size() || m_searching)
        return;
    // Set before the current index: setCurrentIndex fires currentRowChanged, whose handler would
    // call back into this function if the row still differed.
    m_selectedRow = row;
    const QModelIndex index = m_model->index(row, 0);
    if (m_list->currentIndex() != index)
        m_list->setCurrentIndex(index);
    // Needed when the row was already current but not highlighted, as setCurrentIndex is skipped
    // then.
    m_list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    updateControls();
}

void CatalogActivationDialog::updateControls()
{
    m_searchButton->setBusy(m_searching);
    m_cancel->setEnabled(!m_searching);
    // Visibility and text of the selection box, as well as the submit button, follow from this one
    // lookup, so they cannot disagree about what is selected.
    const std::optional<QJsonObject> selected = selectedProduct();
    m_submit->setEnabled(selected.has_value() && !m_searching);
    m_selectionBox->setVisible(selected.has_value());
    m_selectionBox->setText(
        selected ? QStringLiteral("المادة المختارة: ") + catalogProductShownTitle(*selected) : QString());
    // Spinner while searching, hint when idle without results, list when idle with results. The
    // three conditions exclude each other.
    m_waiting->setVisible(m_searching);
    m_hint->setVisible(!m_searching && m_results.isEmpty());
    m_list->setVisible(!m_searching && !m_results.isEmpty());
}

void CatalogActivationDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // After the first frame: the field takes the keys and the recent
    // products are listed.
    if (!m_openedOnce) {
        m_openedOnce = true;
        const QPointer<CatalogActivationDialog> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            self->m_searchField->setFocus(Qt::OtherFocusReason);
            self->launch(self->search());
        });
    }
}

// --- operations -------------------------------------------------------------------

QCoro::Task<> CatalogActivationDialog::search()
{
    // Read before the wait, so later typing does not affect this search or the choice of message
    // at its end.
    const QString text = m_searchField->text().trimmed();
    // Numbers the searches. If search 1 is still waiting when Enter starts search 2, the counter
    // stands at 2; the answer to 1 then finds 1 != 2 and is dropped, and the busy state stays on
    // until 2 finishes.
    const int sequence = ++m_searchSequence;
    m_searching = true;
    setMessage(std::nullopt);
    // The old choice is dropped at once, so submit cannot use a product from the previous list
    // while the new search runs.
    m_selectedRow = -1;
    m_list->clearSelection();
    updateControls();

    // The dialog may be destroyed during the wait, so self has to be checked before any member is
    // used again. The local copy of the client keeps it alive until the call is done, even without
    // the dialog.
    const QPointer<CatalogActivationDialog> self(this);
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    QList<QJsonObject> products;
    std::exception_ptr failure;
    try {
        // A missing client is thrown inside the try, so it is reported the same way as a failed
        // request.
        if (!api)
            throw std::runtime_error("no pharmacy-management client");
        auto searching = korvi::services::searchCentralCatalogText(*api, text);
        products = co_await std::move(searching);
    } catch (...) {
        // Kept rather than shown here, since an error from an outdated search must not replace the
        // message of a newer one.
        failure = std::current_exception();
    }
    // Only the newest search may change the list.
    if (!self || sequence != self->m_searchSequence)
        co_return;
    // Must come before selectProduct below, which does nothing while a search is running.
    m_searching = false;
    if (failure) {
        // A failure also empties the old list, so the error is not shown beside results from an
        // earlier search.
        m_results.clear();
        setMessage(korvi::userMessageOf(failure).value_or(searchFailedText));
    } else {
        m_results = std::move(products);
        // An empty answer has two wordings: no recent products when the field was blank, no match
        // when something was typed.
        if (m_results.isEmpty())
            setMessage(text.isEmpty() ? QStringLiteral("لا توجد مواد حديثة متاحة في الكتالوج.")
                                      : QStringLiteral("لا توجد مادة مطابقة في الكتالوج."));
    }
    showResults();
    updateControls();
    // A single hit, as when a scanned code matches one product, is selected without a click. This
    // comes after showResults because selectProduct needs the row in the model.
    if (m_results.size() == 1)
        selectProduct(0);
    // Emitted after success and failure alike, but not by a search that a newer one has overtaken.
    Q_EMIT searchFinished();
}

// Checks the selection, the numbers, the expiry date and the product id, in that order. A failed
// step shows its problem and returns with the dialog still open and m_request unchanged.
void CatalogActivationDialog::submit()
{
    setMessage(std::nullopt);
    const std::optional<QJsonObject> product = selectedProduct();
    if (!product) {
        setMessage(QStringLiteral("اختر مادة من نتائج الكتالوج أولاً."));
        return;
    }
    qint64 numbers[numberFieldCount] = {};
    bool valid = true;
    // All four numbers are checked before giving up, so the user sees every bad field at once.
    for (int i = 0; i < numberFieldCount; ++i) {
        const auto &[edit, error] = m_fields.at(i);
        const QString text = edit->text().trimmed();
        const std::optional<qint64> number = readWholeNumber(text);
        std::optional<QString> problem;
        if (text.isEmpty())
            problem = QStringLiteral("هذا الحقل مطلوب.");
        else if (!number)
            problem = QStringLiteral("أدخل رقماً صحيحاً.");
        // Runs for good fields too, which wipes an error left by an earlier attempt.
        error->setText(problem.value_or(QString()));
        error->setVisible(problem.has_value());
        KorviTheme::setError(edit, problem.has_value());
        if (problem)
            valid = false;
        else
            numbers[i] = *number;
    }
    if (!valid)
        return;
    // Positions 4 and 5 follow the label order in buildForm. The date is optional: a blank field
    // gives none and skips the format check.
    const std::optional<QString> expiry = optionalText(m_fields.at(4).first->text());
    // The one ISO-8601 reader: an impossible date (30 February) is refused
    // here rather than left to the server.
    if (expiry && !korvi::time::parseIso8601(*expiry)) {
        setMessage(QStringLiteral("صيغة تاريخ الانتهاء غير صحيحة."));
        return;
    }
    // A missing or unreadable id becomes 0 and is refused by the same test as a negative one.
    const qint64 productId = korvi::json::parseInteger(product->value(QLatin1String("id"))).value_or(0);
    if (productId <= 0) {
        setMessage(QStringLiteral("معرّف المادة غير صالح."));
        return;
    }
    CatalogActivationRequest request;
    request.productId = productId;
    // The indexes follow the form's order: opening quantity, alert level, purchase price, sale
    // price.
    request.stockQuantity = numbers[0];
    request.minimumStockQuantity = numbers[1];
    request.purchasePriceIqd = numbers[2];
    request.salePriceIqd = numbers[3];
    request.expiryDate = expiry;
    request.shelfLocation = optionalText(m_fields.at(5).first->text());
    request.notes = optionalText(m_notes->toPlainText());
    // Stored before accept, because accept emits the signal on which ask copies the request.
    m_request = request;
    accept();
}
