/*
 * Turns failures into text, runs a page's requests and builds two small widgets. readAnswer folds
 * a missing client and a thrown exception into the same failure field, and failureMessage can turn
 * that field into a sentence for the screen. launch and sidewaysScroll are thin layers over
 * helpers of the same name in other namespaces.
 */
#include "procurement_page_parts.h"

#include "app/models/failure_text.h"
#include "app/screens/ordering/ordering_page_parts.h"
#include "app/services/pharmacy_api.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/formats/left_to_right_run.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <stdexcept>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;

namespace korvi::procurement {

QString failureMessage(const std::exception_ptr &failure)
{
    // Trimming makes a message of blanks count as none, so both "  " and a missing message end in
    // the general sentence.
    const QString text = userMessageOf(failure).value_or(QString()).trimmed();
    return text.isEmpty() ? QStringLiteral("حدث خطأ غير متوقع.") : text;
}

// The parameters are taken by value because a coroutine keeps its own copies across a suspension,
// where references could dangle. Holding the shared pointer keeps the client alive until the
// answer is in. On failure the answer stays an empty object, so callers should look at the failure
// first.
QCoro::Task<PageAnswer>
readAnswer(std::shared_ptr<korvi::services::PharmacyApi> api,
           std::function<QCoro::Task<QJsonObject>(korvi::services::PharmacyApi &)> request)
{
    PageAnswer outcome;
    if (!api) {
        outcome.failure = std::make_exception_ptr(std::runtime_error("no ordering client"));
        co_return outcome;
    }
    // The call to request is inside the try as well, so a throw while the task is being made is
    // caught like one raised during the wait.
    try {
        auto reading = request(*api);
        outcome.answer = co_await std::move(reading);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

void launch(QObject *context, QCoro::Task<> work, const char *what)
{
    // The full name is needed: a bare launch would find this function again and recurse without
    // end.
    korvi::ordering::launch(context, std::move(work), what);
}

QScrollArea *sidewaysScroll(QWidget *content, QWidget *parent)
{
    QScrollArea *scroll = korvi::ui::sidewaysScroll(content, parent);
    // The height is read once, so the content must already hold its controls; a row of 60 px gives
    // 74, and a later growth of the row does not change it.
    scroll->setFixedHeight(content->sizeHint().height() + 14);
    return scroll;
}

// The caller connects the click. Being checkable, the tile toggles its own mark when clicked, so
// the caller has to keep the marks of several tiles in step.
QPushButton *supplierTile(const QString &name, const QString &line, const QString &tag, bool selected,
                          QWidget *parent)
{
    auto *tile = new QPushButton(parent);
    tile->setObjectName(QStringLiteral("procurement-supplier-tile"));
    tile->setCheckable(true);
    tile->setChecked(selected);
    tile->setCursor(Qt::PointingHandCursor);
    // A push button keeps the height of its own text (none) by default; the
    // tile takes the height its two lines need, or the second line is cut.
    tile->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    // The selectors use the object name set above, which keeps the border and background off other
    // buttons; the two names must change together.
    tile->setStyleSheet(QStringLiteral(
        "QPushButton#procurement-supplier-tile { background-color: #FFFFFF; border: 1px solid #E5E7EB;"
        " border-radius: 14px; padding: 0px; }"
        "QPushButton#procurement-supplier-tile:hover { border-color: #00B8A9; }"
        "QPushButton#procurement-supplier-tile:checked { background-color: #E6F8F6; border: 2px solid "
        "#007F7A; }"));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    KorviLabel *title = textLabel(name, 800, 13, KorviTheme::onSurface, tile);
    texts->addWidget(title);
    KorviLabel *detail = textLabel(line, 500, 11, KorviTheme::onSurfaceVariant, tile);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    KorviLabel *badge = textLabel(korvi::ui::leftToRightRun(tag), 800, 12, KorviTheme::primary, tile);
    badge->setWordWrap(false);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    // The labels only show: the click belongs to the tile.
    for (QWidget *label :
         {static_cast<QWidget *>(title), static_cast<QWidget *>(detail), static_cast<QWidget *>(badge)})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return tile;
}

} // namespace korvi::procurement
