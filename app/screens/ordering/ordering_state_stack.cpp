/*
 * Keeps one widget in front: the spinner, the page's content, or a panel built anew for each
 * failure or empty result. Each show method records the state and switches the current widget
 * together, so state() matches what is visible. Spinner and content stay in the stack throughout,
 * while showPanel replaces the earlier panel.
 */
#include "ordering_state_stack.h"

#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QVBoxLayout>

using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;

// The stack becomes the parent of content and deletes it with itself. The spinner is in front from
// the start, matching the initial value of m_state.
OrderingStateStack::OrderingStateStack(QWidget *content, QWidget *parent)
    : QStackedWidget(parent)
    , m_loading(new QWidget(this))
    , m_content(content)
{
    auto *column = new QVBoxLayout(m_loading);
    column->addStretch(1);
    column->addWidget(new KorviSpinner(40, QColor::fromRgba(KorviTheme::primary), m_loading), 0,
                      Qt::AlignCenter);
    column->addStretch(1);
    addWidget(m_loading);
    addWidget(m_content);
    setCurrentWidget(m_loading);
}

QString OrderingStateStack::retryLabel()
{
    return QStringLiteral("إعادة المحاولة");
}

void OrderingStateStack::showLoading()
{
    m_state = State::Loading;
    setCurrentWidget(m_loading);
}

// The retry callback is moved into the panel, so whatever it captures must stay valid as long as
// the panel can be pressed.
void OrderingStateStack::showFailed(const QString &title, const QString &text, std::function<void()> retry)
{
    showPanel(new KorviEmptyState(QStringLiteral("cloud_off"), title, text, retryLabel(), std::move(retry)),
              State::Failed);
}

void OrderingStateStack::showEmpty(const QString &icon, const QString &title, const QString &text)
{
    showPanel(new KorviEmptyState(icon, title, text), State::Empty);
}

void OrderingStateStack::showContent()
{
    m_state = State::Listed;
    setCurrentWidget(m_content);
}

void OrderingStateStack::showPanel(KorviEmptyState *panel, State state)
{
    // The previous panel may be the one whose retry led here: it goes once
    // control is back in the event loop.
    if (m_panel != nullptr) {
        removeWidget(m_panel);
        m_panel->hide();
        m_panel->deleteLater();
    }
    m_panel = panel;
    addWidget(panel);
    korvi::ui::takeTabPlace(panel);
    m_state = state;
    setCurrentWidget(panel);
}
