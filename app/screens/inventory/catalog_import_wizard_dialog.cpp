/*
 * Runs the import wizard: the user picks a file, links its columns to the target fields, and sends
 * both to the API to create a preview. selectFile fills m_file and a suggested m_mapping,
 * chooseColumn edits that mapping, and submitPreview sends it and hands the answer to setCreated.
 * The state lives in m_file, m_mapping, m_created, m_readings and m_submitting; refresh derives
 * buttons, page and combo selections from it, so a change to these needs a refresh afterwards. The
 * three coroutines may resume after the dialog is destroyed, so each checks a QPointer to it
 * before touching members again.
 */
#include "catalog_import_wizard_dialog.h"

#include "app/screens/inventory/catalog_import_common.h"
#include "app/screens/inventory/catalog_import_history_dialog.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/file_dialog_chooser.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_pill.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QHeaderView>
#include <QJsonArray>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>

using korvi::catalog_import::Panel;
using korvi::design::KorviBusyButton;
using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::services::CatalogImportFileData;

namespace ci = korvi::catalog_import;

namespace {

// Fixed width in pixels of the mapping pane; the preview pane beside it stretches over the rest.
constexpr int mappingPanelWidth = 390;
constexpr int cellTextWidth = 180;

// Holds the one factory shared by all wizards in the process. As a function-local static it is
// built on first use, so setChooserFactory works however early it is called.
CatalogImportWizardDialog::ChooserFactory &chooserFactory()
{
    static CatalogImportWizardDialog::ChooserFactory factory = [](QWidget *parent) {
        return std::shared_ptr<korvi::platform::FileChooser>(
            std::make_shared<korvi::ui::FileDialogChooser>(parent));
    };
    return factory;
}

// Plain text format is set because Qt would otherwise guess, and a text that looks like markup
// would be rendered instead of shown literally.
KorviLabel *label(const QString &text, int weight, qreal size, QRgb color)
{
    auto *line = new KorviLabel(text);
    line->setTextFormat(Qt::PlainText);
    KorviTypography::style(weight, QColor::fromRgba(color), size).applyTo(line);
    return line;
}

QFrame *card()
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("import-card"));
    // The selector names the object because QLabel is itself a QFrame: a bare QFrame rule would
    // draw this border around each label inside the card too. Renaming the frame therefore drops
    // its styling.
    frame->setStyleSheet(
        QStringLiteral("QFrame#import-card { background-color: %1; border: 1px solid %2; "
                       "border-radius: 14px; }")
            .arg(QColor::fromRgba(KorviTheme::surface).name(), QColor::fromRgba(KorviTheme::outline).name()));
    return frame;
}

// Collects the texts a holder shows: a pill gives its label, an info line its accessible name, and
// other widgets are passed over. A null holder gives an empty list.
QStringList textsOf(const QWidget *holder)
{
    QStringList texts;
    if (holder == nullptr)
        return texts;
    for (const QWidget *child : holder->findChildren<QWidget *>()) {
        // isHidden looks at the widget's own state, not at its ancestors, so the texts can be read
        // even while the dialog is not on screen.
        if (child->isHidden())
            continue;
        if (const auto *pill = qobject_cast<const KorviPill *>(child))
            texts.append(pill->label());
        else if (child->objectName() == u"import-info")
            texts.append(child->accessibleName());
    }
    return texts;
}

} // namespace

// Also serves as a marker: selectFile replaces the source name with the file's name only while the
// field still holds this text.
const QString CatalogImportWizardDialog::defaultSourceName = QStringLiteral("استيراد برنامج منافس");

// Affects wizards constructed afterwards only, since the constructor calls the factory once and
// keeps the resulting reader. The factory must be callable: an empty std::function would throw
// there.
void CatalogImportWizardDialog::setChooserFactory(ChooserFactory factory)
{
    chooserFactory() = std::move(factory);
}

// Builds every widget first and sets the starting state last, because setError, setCreated and
// refresh use the panels, buttons and combos without null checks.
CatalogImportWizardDialog::CatalogImportWizardDialog(
    std::shared_ptr<korvi::services::PharmacyManagementApi> api, QWidget *parent)
    : QDialog(parent)
    , m_api(std::move(api))
    , m_reader(chooserFactory()(this))
{
    setObjectName(QStringLiteral("catalog-import-wizard"));
    setWindowTitle(QStringLiteral("معالج استيراد المواد"));
    // Smaller than its own size only in a window without room for it.
    setFixedSize(korvi::ui::roomInWindow(parent, QSize(dialogWidth, dialogHeight)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 16);
    column->setSpacing(10);

    QHBoxLayout *title = ci::titleRow(QStringLiteral("upload_file"), QStringLiteral("معالج استيراد المواد"));
    m_history = new QPushButton(KorviIcons::icon(u"history", QColor::fromRgba(KorviTheme::primary), 20),
                                QStringLiteral("سجل المعاينات"));
    m_history->setObjectName(QStringLiteral("import-open-history"));
    KorviTheme::setRole(m_history, KorviTheme::Role::TextButton);
    // Push buttons in a QDialog are auto-default, so Enter in the source name field could press
    // one of them. Each button made here turns that off.
    m_history->setAutoDefault(false);
    // A QCoro task starts running at the call itself. The callback is empty because the coroutine
    // updates the dialog on its own.
    connect(m_history, &QPushButton::clicked, this, [this] { QCoro::connect(openHistory(), this, [] {}); });
    title->addWidget(m_history);
    column->addLayout(title);

    column->addWidget(
        new Panel(Panel::Kind::Notice, QStringLiteral("cloud_outlined"),
                  QStringLiteral("إنشاء المعاينة يتطلب اتصالاً بالإنترنت. لا تتم إضافة أي مادة أو "
                                 "كمية إلى المخزون في هذه المرحلة.")));
    // Both panels are created empty and take no room in the layout while hidden; setError and
    // setCreated show them when there is something to say.
    m_error = new Panel(Panel::Kind::Error, QStringLiteral("error_outline"), QString());
    column->addWidget(m_error);
    m_summary = new Panel(Panel::Kind::Success, QStringLiteral("verified"), QString());
    m_summary->setObjectName(QStringLiteral("import-created"));
    column->addWidget(m_summary);

    auto *sourceRow = new QHBoxLayout;
    sourceRow->setSpacing(10);
    auto *sourceColumn = new QVBoxLayout;
    sourceColumn->setSpacing(3);
    sourceColumn->addWidget(
        label(QStringLiteral("اسم مصدر الاستيراد"), 700, 12, KorviTheme::onSurfaceVariant));
    m_source = new QLineEdit(defaultSourceName);
    m_source->setObjectName(QStringLiteral("import-source-name"));
    m_source->setPlaceholderText(QStringLiteral("مثال: برنامج الصيدلية السابق"));
    sourceColumn->addWidget(m_source);
    sourceRow->addLayout(sourceColumn, 1);
    m_choose = new KorviBusyButton(QStringLiteral("اختيار CSV / XLSX"), QStringLiteral("folder_open"),
                                   QStringLiteral("جاري القراءة..."), QColor::fromRgba(KorviTheme::primary));
    m_choose->setObjectName(QStringLiteral("import-choose-file"));
    KorviTheme::setRole(m_choose, KorviTheme::Role::OutlinedButton);
    m_choose->setAutoDefault(false);
    connect(m_choose, &QPushButton::clicked, this, [this] { QCoro::connect(selectFile(), this, [] {}); });
    sourceRow->addWidget(m_choose, 0, Qt::AlignBottom);
    column->addLayout(sourceRow);

    // The order of the pages matters: refresh selects index 0 for the empty state and index 1 once
    // a file is loaded.
    m_body = new QStackedWidget;
    m_body->addWidget(buildEmptyState());
    m_body->addWidget(buildLoadedView());
    column->addWidget(m_body, 1);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    actions->addStretch(1);
    m_close = new QPushButton(QStringLiteral("إغلاق"));
    KorviTheme::setRole(m_close, KorviTheme::Role::TextButton);
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(m_close);
    m_submit = new KorviBusyButton(QStringLiteral("إنشاء المعاينة فقط"), QStringLiteral("checklist"),
                                   QStringLiteral("جاري إنشاء المعاينة..."),
                                   QColor::fromRgba(KorviTheme::onPrimary));
    m_submit->setObjectName(QStringLiteral("import-submit"));
    KorviTheme::setRole(m_submit, KorviTheme::Role::FilledButton);
    m_submit->setAutoDefault(false);
    connect(m_submit, &QPushButton::clicked, this, [this] { QCoro::connect(submitPreview(), this, [] {}); });
    actions->addWidget(m_submit);
    m_done = new QPushButton(QStringLiteral("تم"));
    m_done->setObjectName(QStringLiteral("import-done"));
    KorviTheme::setRole(m_done, KorviTheme::Role::FilledButton);
    m_done->setAutoDefault(false);
    // Accepting is reachable from this button only after a preview was created, as refresh keeps
    // it hidden while m_created is empty. The close button rejects instead, whether or not a
    // preview exists.
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(m_done);
    column->addLayout(actions);

    // Hides both panels and puts the buttons and page into their state for no file.
    setError(std::nullopt);
    setCreated(std::nullopt);
    refresh();
}

CatalogImportWizardDialog::~CatalogImportWizardDialog() = default;

QWidget *CatalogImportWizardDialog::buildEmptyState()
{
    m_empty = new KorviEmptyState(
        QStringLiteral("upload_file"), QStringLiteral("اختر ملف CSV أو XLSX لبدء المطابقة."),
        QStringLiteral("سيتم عرض البيانات محلياً أولاً ولن تُضاف إلى المخزون."), QStringLiteral("اختيار ملف"),
        [this] { QCoro::connect(selectFile(), this, [] {}); });
    m_empty->setObjectName(QStringLiteral("import-empty"));
    return m_empty;
}

// Builds the page for a loaded file once, with empty combos and an empty table. showFile fills
// them again for each file, so the widgets and their connections survive a change of file.
QWidget *CatalogImportWizardDialog::buildLoadedView()
{
    auto *view = new QWidget;
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);

    QFrame *fileCard = card();
    fileCard->setObjectName(QStringLiteral("import-card"));
    // A layout nested in the card's own, so that showFile can clear and refill the contents while
    // the card and its margins stay. fileCardTexts also relies on it sitting in the card, whose
    // widget it reaches through parentWidget.
    m_fileCard = new QVBoxLayout;
    auto *fileRow = new QHBoxLayout(fileCard);
    fileRow->setContentsMargins(14, 10, 14, 10);
    fileRow->addLayout(m_fileCard);
    column->addWidget(fileCard);

    auto *panes = new QHBoxLayout;
    panes->setSpacing(12);

    auto *mapping = new QWidget;
    mapping->setFixedWidth(mappingPanelWidth);
    auto *mappingColumn = new QVBoxLayout(mapping);
    mappingColumn->setContentsMargins(0, 0, 0, 0);
    mappingColumn->setSpacing(4);
    mappingColumn->addWidget(label(QStringLiteral("مطابقة الأعمدة"), 800, 15, KorviTheme::onSurface));
    mappingColumn->addWidget(label(QStringLiteral("اختر العمود المقابل لكل حقل. الاسم أو الباركود مطلوب."),
                                   500, 12, KorviTheme::onSurfaceVariant));
    auto *fields = new QWidget;
    auto *form = new QFormLayout(fields);
    form->setContentsMargins(0, 4, 8, 4);
    form->setVerticalSpacing(6);
    for (const ci::TargetField &target : ci::targetFields()) {
        auto *field = new QComboBox;
        field->setObjectName(QStringLiteral("import-map-") + target.targetKey);
        field->setAccessibleName(target.label);
        const QString key = target.targetKey;
        // The activated signal comes from user choices only, not from clear, addItem or
        // setCurrentIndex. Refilling the combos in showFile or selecting in refresh thus never
        // calls back into chooseColumn.
        connect(field, &QComboBox::activated, this,
                [this, field, key](int index) { chooseColumn(key, field->itemData(index).toString()); });
        form->addRow(label(target.label + (target.required ? QStringLiteral(" *") : QString()), 700, 12,
                           KorviTheme::onSurface),
                     field);
        // The target key ties a combo to its entry in m_mapping; refresh uses it to look up what
        // to select.
        m_fields.insert(key, field);
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(fields);
    mappingColumn->addWidget(scroll, 1);
    panes->addWidget(mapping);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    panes->addWidget(divider);

    auto *preview = new QWidget;
    auto *previewColumn = new QVBoxLayout(preview);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    previewColumn->setSpacing(4);
    previewColumn->addWidget(label(QStringLiteral("معاينة الملف"), 800, 15, KorviTheme::onSurface));
    m_previewCaption = label(QString(), 500, 12, KorviTheme::onSurfaceVariant);
    m_previewCaption->setObjectName(QStringLiteral("import-preview-caption"));
    previewColumn->addWidget(m_previewCaption);
    // Parented to the dialog because a view does not take ownership of the model it is given.
    m_previewModel = new QStandardItemModel(this);
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("import-preview"));
    m_table->setModel(m_previewModel);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setFont(KorviTypography::font(800, 13));
    m_table->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    // The limit also holds when the user drags a header, so one long column cannot push the others
    // far out of view.
    m_table->horizontalHeader()->setMaximumSectionSize(cellTextWidth);
    previewColumn->addWidget(m_table, 1);
    panes->addWidget(preview, 1);

    column->addLayout(panes, 1);
    return view;
}

// Reads a file and makes it the current one. An error or an earlier preview is cleared at once,
// but m_file and m_mapping change only when a reading succeeds.
QCoro::Task<> CatalogImportWizardDialog::selectFile()
{
    const QPointer<CatalogImportWizardDialog> self(this);
    // A counter, not a flag: if two readings overlap, the first to end takes it from 2 to 1 and
    // the choose button stays busy until the second is done.
    ++m_readings;
    setError(std::nullopt);
    setCreated(std::nullopt);
    refresh();
    std::optional<CatalogImportFileData> data;
    std::exception_ptr failure;
    try {
        // A new variable takes the result: moving it into one that already
        // exists is the shape GCC 12 miscompiled here.
        auto reading = m_reader.pickAndRead();
        std::optional<CatalogImportFileData> read = co_await std::move(reading);
        data = std::move(read);
    } catch (...) {
        // Kept for later, so that success and failure both pass the check that the dialog still
        // exists before anything is shown.
        failure = std::current_exception();
    }
    // Up to here only locals may be touched after the wait; even the counter belongs to a dialog
    // that may be gone.
    if (!self)
        co_return;
    --m_readings;
    if (failure) {
        // With neither a failure nor data, both branches are skipped and the former file and
        // mapping remain.
        setError(ci::failureText(failure, QStringLiteral("تعذر قراءة الملف: ")));
    } else if (data) {
        // Must come before the move on the next line, which leaves data's headers unusable. It
        // also replaces all choices made for the previous file.
        m_mapping = ci::suggestMapping(data->headers);
        m_file = std::move(*data);
        // Blanks around the default name are ignored. Any other text is kept, including a file
        // name put there by an earlier reading.
        if (m_source->text().trimmed() == defaultSourceName)
            m_source->setText(m_file->fileName);
        // Refilling the combos loses their selection, so refresh has to follow to select the new
        // mapping.
        showFile();
    }
    refresh();
}

// Checks run from the file to the source name to the mapping, and the first one to fail shows its
// message and ends the call before anything is sent.
QCoro::Task<> CatalogImportWizardDialog::submitPreview()
{
    // Prevents a second request while one is waiting, even if this is called other than through
    // the disabled button.
    if (m_submitting)
        co_return;
    if (!m_file) {
        setError(QStringLiteral("اختر ملفاً أولاً."));
        co_return;
    }
    const QString source = m_source->text().trimmed();
    if (source.isEmpty()) {
        setError(QStringLiteral("اسم مصدر الاستيراد مطلوب."));
        co_return;
    }
    // Built afresh from the target fields, so unlinked fields are left out. With name linked to
    // "Item" and barcode cleared to an empty text, only name is sent.
    QJsonObject mapping;
    for (const ci::TargetField &target : ci::targetFields()) {
        const QString title = m_mapping.value(target.targetKey).trimmed();
        if (!title.isEmpty())
            mapping.insert(target.targetKey, title);
    }
    // Either of the two is enough; this is the rule the mapping pane states above its fields.
    if (!mapping.contains(QStringLiteral("name")) && !mapping.contains(QStringLiteral("barcode"))) {
        setError(QStringLiteral("اربط عمود الاسم أو الباركود على الأقل."));
        co_return;
    }
    const QPointer<CatalogImportWizardDialog> self(this);
    // Set before the wait so that refresh locks the history, close and file buttons until the
    // answer arrives.
    m_submitting = true;
    setError(std::nullopt);
    refresh();
    // A local share in the API keeps it alive until the request ends, even if the dialog and its
    // own pointer are destroyed meanwhile.
    const std::shared_ptr<korvi::services::PharmacyManagementApi> api = m_api;
    QJsonObject answer;
    std::exception_ptr failure;
    try {
        auto creating = api->createCatalogImportPreview(source, m_file->fileName, mapping, m_file->rows);
        answer = co_await std::move(creating);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_submitting = false;
    // A failure leaves m_created as it was, so a preview created earlier stays shown beside the
    // error.
    if (failure)
        setError(ci::failureText(failure, QStringLiteral("تعذر إنشاء معاينة الاستيراد: ")));
    else
        setCreated(answer);
    refresh();
}

// Opens the history and afterwards notes whether the preview created here was among the jobs
// applied there.
QCoro::Task<> CatalogImportWizardDialog::openHistory()
{
    const QPointer<CatalogImportWizardDialog> self(this);
    auto *history = new CatalogImportHistoryDialog(m_api, this);
    // Read in the slot: by the time the wait ends the history is gone.
    auto applied = std::make_shared<QSet<qint64>>();
    connect(history, &QDialog::finished, history, [history, applied] { *applied = history->appliedJobs(); });
    auto waiting = korvi::ui::openAndWait(history);
    co_await std::move(waiting);
    // Without a created preview there is nothing to mark, so what was applied in the history is
    // ignored.
    if (!self || !m_created)
        co_return;
    const qint64 id =
        ci::intOf(ci::mapOf(m_created->value(QStringLiteral("data"))).value(QStringLiteral("id")));
    // Once true it stays true: if job 7 is applied on a first visit and the history is opened
    // again, the second visit's set lacks 7 but must not undo the mark. An id below 1 counts as no
    // id and matches nothing.
    m_createdApplied = m_createdApplied || (id >= 1 && applied->contains(id));
}

// Links a target field to a column, or unlinks it when the title is empty, and keeps each column
// linked to at most one field.
void CatalogImportWizardDialog::chooseColumn(const QString &targetKey, const QString &title)
{
    if (!title.isEmpty()) {
        for (auto it = m_mapping.begin(); it != m_mapping.end(); ++it) {
            // The newest choice wins. If name holds "Item" and the user picks "Item" for barcode,
            // name becomes empty and barcode gets "Item". The value is cleared rather than the
            // entry erased, which keeps the iterator valid; submitPreview drops empty titles.
            if (it.key() != targetKey && it.value() == title)
                it.value().clear();
        }
    }
    m_mapping.insert(targetKey, title);
    // The shown preview was made with the old mapping, so it no longer matches what is on screen.
    setCreated(std::nullopt);
    // Also moves the combo of a field that just lost its column back to the unlinked entry.
    refresh();
}

// Depends only on its arguments. The number is mentioned only when the answer carries an id of 1
// or more, so a missing id still gives a complete sentence.
QString CatalogImportWizardDialog::createdMessage(const QJsonObject &answer, bool applied)
{
    const qint64 id = ci::intOf(ci::mapOf(answer.value(QStringLiteral("data"))).value(QStringLiteral("id")));
    // Applied from the history, it did change the catalogue and the stock.
    if (applied)
        return id >= 1 ? QStringLiteral("تم إنشاء معاينة الاستيراد رقم ") + QString::number(id) +
                             QStringLiteral(" وتطبيقها من سجل الاستيراد.")
                       : QStringLiteral("تم إنشاء معاينة الاستيراد وتطبيقها من سجل الاستيراد.");
    if (id >= 1)
        return QStringLiteral("تم إنشاء معاينة الاستيراد رقم ") + QString::number(id) +
               QStringLiteral(" دون تعديل المخزون.");
    return QStringLiteral("تم إنشاء معاينة الاستيراد دون تعديل المخزون.");
}

// Shows m_file in the card, the combos and the table. It must be set before the call, as it is
// dereferenced without a check.
void CatalogImportWizardDialog::showFile()
{
    // Removes the lines of the previous file, which would otherwise stay beside the new ones.
    ci::clearLayout(m_fileCard);
    auto *lines = new QHBoxLayout;
    lines->setSpacing(22);
    lines->addWidget(ci::infoLine(QStringLiteral("description"), QStringLiteral("الملف"), m_file->fileName));
    lines->addWidget(ci::infoLine(QStringLiteral("view_column"), QStringLiteral("الأعمدة"),
                                  QString::number(m_file->headers.size())));
    lines->addWidget(ci::infoLine(QStringLiteral("table_rows"), QStringLiteral("الصفوف"),
                                  QString::number(m_file->rows.size())));
    if (m_file->truncated)
        lines->addWidget(ci::chip(QStringLiteral("تم الاكتفاء بأول 500 صف"), true));
    lines->addStretch(1);
    m_fileCard->addLayout(lines);

    // One combo's font serves for all of them. At least one target field must exist, since first()
    // on an empty map is invalid.
    const QFontMetrics metrics(m_fields.first()->font());
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) {
        QComboBox *field = it.value();
        field->clear();
        // Has to be the first item: refresh falls back to index 0, and its empty data is what
        // chooseColumn takes as unlinking.
        field->addItem(QStringLiteral("غير مربوط"), QString());
        for (const QString &header : std::as_const(m_file->headers)) {
            // Only the visible text is shortened to 220 pixels. The full header goes into the item
            // data, which is what the mapping stores and findData compares.
            field->addItem(metrics.elidedText(header, Qt::ElideRight, 220), header);
            field->setItemData(field->count() - 1, header, Qt::ToolTipRole);
        }
    }

    // Limits the table to the preview size, or to the file's own size when that is smaller. The
    // caption below reports these limited counts, not the file's totals.
    const qsizetype columns = std::min<qsizetype>(previewColumns, m_file->headers.size());
    const qsizetype rows = std::min<qsizetype>(previewRows, m_file->rows.size());
    // Drops the old headers along with the cells, so a narrower file leaves no columns behind.
    m_previewModel->clear();
    m_previewModel->setColumnCount(int(columns));
    m_previewModel->setRowCount(int(rows));
    for (qsizetype c = 0; c < columns; ++c) {
        const QString &header = m_file->headers.at(c);
        m_previewModel->setHeaderData(int(c), Qt::Horizontal, header);
        m_previewModel->setHeaderData(int(c), Qt::Horizontal, header, Qt::ToolTipRole);
        for (qsizetype r = 0; r < rows; ++r) {
            // Cells are looked up by header text, not by position, so two columns with the same
            // header would show the same value.
            auto *item = new QStandardItem(ci::textOf(m_file->rows.at(r).value(header)));
            item->setToolTip(item->text());
            // The model takes ownership of the item and deletes it on the next clear.
            m_previewModel->setItem(int(r), int(c), item);
        }
    }
    m_table->resizeColumnsToContents();
    // Columns fit their contents up to the limit: one that needs 120 pixels keeps 120, one that
    // needs 400 ends at 180 and is elided, with the full text in its tooltip.
    for (int c = 0; c < m_previewModel->columnCount(); ++c)
        m_table->setColumnWidth(c, std::min(m_table->columnWidth(c), cellTextWidth));
    m_previewCaption->setText(QStringLiteral("عرض أول ") + QString::number(rows) +
                              QStringLiteral(" صف وأول ") + QString::number(columns) +
                              QStringLiteral(" أعمدة."));
}

// Sets text and visibility together; no value clears and hides the panel, which errorText then
// reports as an empty string.
void CatalogImportWizardDialog::setError(const std::optional<QString> &text)
{
    m_error->setText(text.value_or(QString()));
    m_error->setVisible(text.has_value());
}

// Records the answer of a created preview and shows its number and row counts, or hides the panel
// when given nothing.
void CatalogImportWizardDialog::setCreated(const std::optional<QJsonObject> &answer)
{
    m_created = answer;
    // The mark belongs to one preview, so a new or removed answer must not inherit it.
    m_createdApplied = false;
    // Done for an empty answer too; otherwise the count chips of successive previews would pile
    // up.
    ci::clearLayout(m_summary->extras());
    if (answer) {
        const QJsonObject data = ci::mapOf(answer->value(QStringLiteral("data")));
        const QJsonObject summary = ci::mapOf(answer->value(QStringLiteral("summary")));
        m_summary->setText(QStringLiteral("تم إنشاء المعاينة #") +
                           QString::number(ci::intOf(data.value(QStringLiteral("id")))));
        const auto count = [&summary](const char *key) {
            return QString::number(ci::intOf(summary.value(QLatin1String(key))));
        };
        m_summary->extras()->addWidget(ci::chip(QStringLiteral("الكل: ") + count("total_rows")));
        m_summary->extras()->addWidget(ci::chip(QStringLiteral("جاهز: ") + count("valid_rows")));
        m_summary->extras()->addWidget(ci::chip(QStringLiteral("غير صالح: ") + count("invalid_rows")));
        m_summary->extras()->addWidget(ci::chip(QStringLiteral("مكرر: ") + count("duplicate_rows")));
    }
    m_summary->setVisible(answer.has_value());
}

// Brings the widgets in line with the state and changes none of that state itself, so it can be
// called as often as needed.
void CatalogImportWizardDialog::refresh()
{
    m_history->setEnabled(!m_submitting);
    m_close->setEnabled(!m_submitting);
    m_choose->setBusy(m_readings > 0);
    // Choosing a file is blocked during a submission, so the file and its mapping are not replaced
    // while the request for them is open.
    m_choose->setIdleEnabled(!m_submitting);
    m_submit->setBusy(m_submitting);
    // Only a file is required here; a missing source name or mapping is reported by submitPreview
    // when the button is pressed.
    m_submit->setIdleEnabled(m_file.has_value());
    m_done->setVisible(m_created.has_value());
    m_body->setCurrentIndex(m_file ? 1 : 0);
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) {
        // A title that is not among the items gives -1, which becomes 0, the unlinked entry.
        // Before the first file the combos have no items and setting index 0 selects nothing.
        const int index = it.value()->findData(m_mapping.value(it.key()));
        it.value()->setCurrentIndex(std::max(index, 0));
    }
}

QString CatalogImportWizardDialog::errorText() const
{
    // Tests isHidden rather than isVisible, because the latter is also false for a shown panel in
    // a dialog that is not on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

QPushButton *CatalogImportWizardDialog::chooseButton() const
{
    // The conversion to QPushButton needs the full definition of KorviBusyButton, which this file
    // includes.
    return m_choose;
}

QPushButton *CatalogImportWizardDialog::submitButton() const
{
    return m_submit;
}

// Gives the summary line first and then the labels of its count chips, or nothing while no preview
// is shown.
QStringList CatalogImportWizardDialog::createdTexts() const
{
    if (m_summary->isHidden())
        return {};
    QStringList texts{m_summary->text()};
    for (const KorviPill *pill : m_summary->findChildren<KorviPill *>()) {
        if (!pill->isHidden())
            texts.append(pill->label());
    }
    return texts;
}

QStringList CatalogImportWizardDialog::fileCardTexts() const
{
    // The layout itself holds no widgets as children; they belong to the card, so the search
    // starts there. The list is empty until showFile has run.
    return textsOf(m_fileCard->parentWidget());
}

QString CatalogImportWizardDialog::previewCaption() const
{
    return m_previewCaption->text();
}
