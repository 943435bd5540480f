#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The floating message at the bottom of a window: navy, rounded, white text,
// with an optional action. It stands above the window's buttons where they
// lie at its foot (a dialog's button row), never over them. An error reads on red instead (showError). A
// window shows one at a time; a new message replaces the one showing and
// starts its time afresh.
class KorviSnackBar final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int defaultDurationMs = 4000;

    // Shows text at the bottom of the window holding anyWidgetInWindow and
    // returns the bar (owned by that window). Null when no widget is given.
    // A duration of 0 or less keeps the bar until it is dismissed or replaced.
    static KorviSnackBar *show(QWidget *anyWidgetInWindow, const QString &text,
                               int durationMs = defaultDurationMs);
    // The same with an action button; pressing it runs the action and closes
    // the bar. An exception from the action is caught and logged.
    static KorviSnackBar *show(QWidget *anyWidgetInWindow, const QString &text, const QString &actionLabel,
                               std::function<void()> action, int durationMs = defaultDurationMs);

    // The same as an error: white text on red.
    static KorviSnackBar *showError(QWidget *anyWidgetInWindow, const QString &text,
                                    int durationMs = defaultDurationMs);

    // The bar of that widget's window, shown or not; null when it never had one.
    static KorviSnackBar *current(QWidget *anyWidgetInWindow);

    // QWidget::show stays available next to the static ones above.
    using QWidget::show;

    QString text() const;
    QString actionLabel() const;
    // Which message the bar shows: every show numbers its message anew, so
    // whoever showed one can tell whether the bar still shows it, whatever
    // its words.
    quint64 shownMessage() const { return m_shownMessage; }
    // True while the message shown is an error.
    bool isError() const { return m_error; }
    // The colour the bar is filled with.
    QColor background() const;
    QPushButton *actionButton() const { return m_action; }

    // Hides the bar now.
    void dismiss();

Q_SIGNALS:
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit KorviSnackBar(QWidget *host);
    static KorviSnackBar *showIn(QWidget *anyWidgetInWindow, const QString &text, const QString &actionLabel,
                                 std::function<void()> action, int durationMs, bool error);
    void present(const QString &text, const QString &actionLabel, std::function<void()> action,
                 int durationMs, bool error);
    void place();

    QPointer<QWidget> m_host;
    QLabel *m_text;
    QPushButton *m_action;
    std::function<void()> m_onAction;
    QTimer m_timer;
    bool m_error = false;
    quint64 m_shownMessage = 0;
};
