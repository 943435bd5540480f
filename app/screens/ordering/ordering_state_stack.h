#pragma once

#include <QStackedWidget>
#include <QString>

#include <functional>

class KorviEmptyState;

// The body of an ordering page in one of its four states: a spinner while
// loading, the failure panel with its retry, the empty panel, or the page's
// own content (its list).
class OrderingStateStack final : public QStackedWidget
{
    Q_OBJECT

public:
    enum class State {
        Loading,
        Failed,
        Empty,
        Listed,
    };

    explicit OrderingStateStack(QWidget *content, QWidget *parent = nullptr);

    State state() const { return m_state; }
    void showLoading();
    // The cloud-off panel with the title, the failure's text and "إعادة المحاولة".
    void showFailed(const QString &title, const QString &text, std::function<void()> retry);
    void showEmpty(const QString &icon, const QString &title, const QString &text);
    void showContent();

    // The panel shown in the Failed or Empty state; null otherwise.
    KorviEmptyState *panel() const { return m_panel; }

    static QString retryLabel();

private:
    void showPanel(KorviEmptyState *panel, State state);

    QWidget *m_loading;
    QWidget *m_content;
    KorviEmptyState *m_panel = nullptr;
    State m_state = State::Loading;
};
