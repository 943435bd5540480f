/*
 * Lays out the offline module as one scrollable column: title, introduction, the sync centre card
 * and a card listing the operations supported offline. The two constructors differ only in how
 * they create the centre card; both pass it to build(), which makes everything else and takes the
 * card into the page. The height is shared so that the centre card gets the spare room.
 */
#include "offline_page.h"

#include "app/offline/offline_runtime.h"
#include "app/screens/offline/offline_center_card.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;

namespace {

// Below this height the page scrolls as one; above it the sync centre takes
// what is left, and its lists scroll inside it.
constexpr int contentMinHeight = 540;

} // namespace

OfflinePage::OfflinePage(QWidget *parent)
    : QWidget(parent)
{
    // The card is created without a parent; build() gives it one and with it an owner.
    build(new OfflineCenterCard());
}

OfflinePage::OfflinePage(korvi::offline::OfflineRuntime &runtime, QWidget *parent)
    : QWidget(parent)
{
    build(new OfflineCenterCard(runtime));
}

QString OfflinePage::titleText()
{
    return QStringLiteral("مركز المزامنة والعمل دون إنترنت");
}

QString OfflinePage::introductionText()
{
    return QStringLiteral("يعرض العمليات المعلقة والفاشلة والتعارضات وحالة آخر مزامنة.");
}

QString OfflinePage::supportedOperationsText()
{
    return QStringLiteral(
        "العمليات المدعومة دون إنترنت حالياً: بيانات الصيدلية، المخزون، تسويات الكمية والمبيعات "
        "المباشرة. تظل إدارة الفريق والأمان والموقع والتزويد المتقدم متصلة بالخادم.");
}

// Installs the page's layout and sets m_card, so it runs once for each page, from the constructor.
void OfflinePage::build(OfflineCenterCard *card)
{
    setObjectName(QStringLiteral("offline-page"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("offline-page-scroll"));
    // The content follows the viewport's size but does not go below its minimum height. In a
    // viewport 700 high it is 700 high and nothing scrolls; in one 400 high it stays at 540 and
    // the page scrolls by 140.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content is fitted to the viewport's width, so the page is meant to scroll vertically
    // only.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    content->setMinimumHeight(contentMinHeight);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    KorviLabel *title = textLabel(titleText(), 900, 22, KorviTheme::navy, content);
    title->setObjectName(QStringLiteral("offline-page-title"));
    column->addWidget(title);
    KorviLabel *introduction = textLabel(introductionText(), 500, 14, KorviTheme::onSurfaceVariant, content);
    introduction->setObjectName(QStringLiteral("offline-page-introduction"));
    column->addWidget(introduction);

    m_card = card;
    // From here the card belongs to the content widget and is deleted with the page.
    m_card->setParent(content);
    // The page gives the margins; the card's own would double them.
    if (QLayout *cardLayout = m_card->layout())
        cardLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 sends spare height to the centre card; the texts and the card below it are
    // added without one.
    column->addWidget(m_card, 1);

    auto *supported = korvi::ui::cardFrame(content);
    supported->setObjectName(QStringLiteral("offline-page-supported"));
    auto *supportedColumn = new QVBoxLayout(supported);
    supportedColumn->setContentsMargins(20, 16, 20, 16);
    KorviLabel *supportedText =
        textLabel(supportedOperationsText(), 600, 13.5, KorviTheme::onSurface, supported);
    supportedText->setObjectName(QStringLiteral("offline-page-supported-text"));
    supportedColumn->addWidget(supportedText);
    column->addWidget(supported);
    // Comes last because a scroll area expects the widget's layout to be in place when it is set.
    // The call also moves the content into the viewport, which then owns it.
    scroll->setWidget(content);
}
