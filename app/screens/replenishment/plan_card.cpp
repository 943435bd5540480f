/*
 * Builds the card of one purchase plan from its JSON: title and status, two money figures, the
 * buttons its state allows, and its lines. The content is laid out once in the constructor and
 * only the busy state has a setter here, so a changed plan needs a new card. Clicks change nothing
 * in the plan; they leave as signals, and the owner of the card does the work. setBusy goes
 * through actionButtons, which lists just the buttons that were made.
 */
#include "plan_card.h"

#include "plan_line_cards.h"
#include "replenishment_labels.h"

#include "app/screens/ordering/ordering_widgets.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_pill.h"
#include "app/ui/formats/number_format.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

using korvi::design::KorviTheme;
using korvi::ui::textLabel;
using namespace korvi::replenishment;

namespace {

// One money figure of the plan: its label over the amount.
QWidget *moneyMetric(const QString &label, qint64 amount, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("replenishment-money"));
    KorviTheme::setRole(box, KorviTheme::Role::Chip);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(2);
    column->addWidget(textLabel(label, 600, 10.5, KorviTheme::onSurfaceVariant, box));
    auto *value = textLabel(iqFormat(amount), 800, 14, KorviTheme::navy, box);
    value->setObjectName(QStringLiteral("replenishment-money-value"));
    column->addWidget(value);
    return box;
}

} // namespace

ReplenishmentPlanCard::ReplenishmentPlanCard(const QJsonObject &plan, bool busy, QWidget *parent)
    : QFrame(parent)
    , m_plan(plan)
{
    setObjectName(QStringLiteral("replenishment-plan-card"));
    KorviTheme::setRole(this, KorviTheme::Role::Card);
    // Read once and copied into the click handlers below, since this local is gone by the time a
    // button is clicked.
    const QString publicId = planPublicId(plan);
    const QString status = planStatus(plan);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(14);

    auto *head = new QHBoxLayout();
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto *title = textLabel(planTitle(plan), 800, 15, KorviTheme::onSurface, this);
    title->setObjectName(QStringLiteral("replenishment-plan-title"));
    titles->addWidget(title);
    auto *statusText = textLabel(statusLabel(status), 700, 11.5, statusColor(status), this);
    statusText->setObjectName(QStringLiteral("replenishment-plan-status"));
    titles->addWidget(statusText);
    head->addLayout(titles, 1);
    // The number comes from the plan's own items_count field, not from counting the lines listed
    // further down.
    auto *count = new KorviPill(QString::number(asInt(plan.value(QStringLiteral("items_count")))) +
                                    QStringLiteral(" مواد"),
                                QColor::fromRgba(KorviTheme::primary), QStringLiteral("medication"), this);
    count->setObjectName(QStringLiteral("replenishment-plan-count"));
    head->addWidget(count, 0, Qt::AlignTop);
    column->addLayout(head);

    auto *money = new QHBoxLayout();
    money->setSpacing(12);
    // Both figures have a stretch of 1, so they share the width equally however long the amounts
    // are.
    money->addWidget(moneyMetric(QStringLiteral("الإجمالي التقديري"),
                                 asInt(plan.value(QStringLiteral("estimated_total_iqd"))), this),
                     1);
    money->addWidget(moneyMetric(QStringLiteral("التوفير التقديري"),
                                 asInt(plan.value(QStringLiteral("estimated_savings_iqd"))), this),
                     1);
    column->addLayout(money);

    const PlanActions actions = planActions(plan);
    // With no action allowed the row is not made at all, which avoids an empty strip with its
    // spacing.
    if (actions.any()) {
        auto *row = new QHBoxLayout();
        row->setSpacing(10);
        // Makes a button, names it and appends it to the row, so the order of the calls below is
        // the order on screen. It captures locals by reference and must not outlive the
        // constructor.
        const auto add = [&](const QString &text, const QString &icon, const char *name, bool filled) {
            QPushButton *button = korvi::ordering::labelledButton(text, icon, filled, this);
            button->setObjectName(QLatin1String(name));
            row->addWidget(button);
            return button;
        };
        // Each button is made only when its action is allowed. The members of the others must stay
        // null, because actionButtons tells by that which ones exist.
        if (actions.approve) {
            m_approve = add(QStringLiteral("اعتماد الخطة"), QStringLiteral("verified"),
                            "replenishment-approve", true);
            connect(m_approve, &QPushButton::clicked, this,
                    [this, publicId] { Q_EMIT approveRequested(publicId); });
        }
        if (actions.addToCart) {
            m_addToCart = add(QStringLiteral("إضافة الخطة إلى السلة"), QStringLiteral("add_shopping_cart"),
                              "replenishment-add-to-cart", true);
            connect(m_addToCart, &QPushButton::clicked, this,
                    [this, publicId] { Q_EMIT addToCartRequested(publicId); });
        }
        if (actions.calculate) {
            m_calculate = add(QStringLiteral("إعادة الاحتساب"), QStringLiteral("replay"),
                              "replenishment-recalculate", false);
            // Unlike the other three signals this one carries no plan id.
            connect(m_calculate, &QPushButton::clicked, this, [this] { Q_EMIT calculateRequested(); });
        }
        if (actions.cancel) {
            m_cancel =
                add(QStringLiteral("إلغاء الخطة"), QStringLiteral("close"), "replenishment-cancel", false);
            // Set after labelledButton has made the button, so that this role replaces the look it
            // was given there.
            KorviTheme::setRole(m_cancel, KorviTheme::Role::TextButton);
            connect(m_cancel, &QPushButton::clicked, this,
                    [this, publicId] { Q_EMIT cancelRequested(publicId); });
        }
        // The stretch takes the spare width, so the buttons stay together at the leading side
        // instead of spreading.
        row->addStretch(1);
        column->addLayout(row);
    }

    QList<QJsonObject> lines;
    // A missing "items", or one that is not an array, reads as an empty array. Entries that are
    // not objects are skipped, so an object, a null and an object give two lines.
    for (const QJsonValue &line : plan.value(QStringLiteral("items")).toArray()) {
        if (line.isObject())
            lines.append(line.toObject());
    }
    // The model is made even for a plan without lines, so m_lines always points to one; the list
    // view is added only when there is something to show.
    m_lines = new PlanLineModel(this);
    if (!lines.isEmpty()) {
        m_lines->setLines(std::move(lines));
        QListView *list = planLineList(m_lines, this);
        list->setObjectName(QStringLiteral("replenishment-plan-lines"));
        column->addWidget(list);
    }
    // Comes last because it acts on the buttons made above; called earlier it would miss them.
    setBusy(busy);
}

// Gives the existing buttons in a fixed order: approve, add to cart, recalculate, cancel. A plan
// that allows only recalculating and cancelling gives two entries.
QList<QPushButton *> ReplenishmentPlanCard::actionButtons() const
{
    QList<QPushButton *> shown;
    for (QPushButton *button : {m_approve, m_addToCart, m_calculate, m_cancel}) {
        if (button != nullptr)
            shown.append(button);
    }
    return shown;
}

// Switches all the buttons together, so one request under way blocks the other actions too.
// Passing false enables every button made, with no memory of an earlier state.
void ReplenishmentPlanCard::setBusy(bool busy)
{
    for (QPushButton *button : actionButtons())
        button->setEnabled(!busy);
}
