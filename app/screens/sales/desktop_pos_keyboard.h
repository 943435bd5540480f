#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QKeyEvent;
class QLineEdit;
class QWidget;

// The point of sale's reach over the keyboard while its page is shown.
//
// The page's keys F4, F6, F8, F11, F12 and Delete are the page's wherever the focus
// is in its window (on the shell's navigation, or nowhere after the focused
// row went away): they are claimed before the shell's bindings of the same
// keys and handed to the page. Text fields outside the page keep Delete.
//
// A keyboard-wedge scanner's code is kept for the search field wherever
// the keys land inside the page or one of its dialogs.
//
// A scanner types its code as a burst of fast keys and ends it with Enter.
// Such an Enter never reaches the widget that has the focus (it would
// approve a confirmation or apply a quantity); the code is handed out with
// `scanned` instead, and what the burst typed into a text field there is
// taken back. Outside text fields, a printable key moves the focus to the
// search field and is typed there, so a scan after clicking a row or a chip
// lands in the search. An Enter that ends no burst (a person's) is left
// alone, and keys in the search field itself are never touched (a burst
// begun there and ended in a dialog that opened meanwhile is one code).
//
// While the page handles a scan (its lookup, its unit sheet, the scans
// queued behind it) the keyboard holds the search field: what is typed
// there is kept aside, and an Enter hands it out with `scanned` instead of
// searching again; what is left without an Enter when the hold ends is
// typed into the field. A sheet that takes keys waits until the scanner is
// quiet (`isTyping`), so that no key of a scan lands while a window opens.
class DesktopPosKeyboard final : public QObject
{
    Q_OBJECT

public:
    // The longest pause between two keys of one burst, and between its last
    // key and its Enter.
    static constexpr int defaultMaxGapMs = 50;
    // The longest pause between a burst's last key and its Enter: slower
    // scanners and USB hubs send the Enter tens of milliseconds late.
    static constexpr int defaultEnterGapMs = 250;
    // How long the keys are still before a sheet that takes them opens.
    static constexpr int quietMs = 100;
    // The fewest characters a burst has before its Enter.
    static constexpr int minLength = 4;

    // Watches the application's keys while `page` lives.
    DesktopPosKeyboard(QWidget *page, QLineEdit *searchField);
    ~DesktopPosKeyboard() override;

    void setMaxGapMs(int ms) { m_maxGapMs = ms; }
    void setEnterGapMs(int ms) { m_enterGapMs = ms; }
    // The clock the pauses are measured on, in milliseconds.
    void setClock(std::function<qint64()> now);

    // See the class comment; true while the page handles a scan.
    void setHolding(bool holding);
    bool isHolding() const { return m_holding; }
    // A scanner may be typing: a burst has not yet had its Enter, or a key
    // came less than `quietMs` ago.
    bool isTyping() const;

    // F4, F6, F8, F11, F12 or Delete without a modifier (the keypad's aside).
    static bool isPageKey(const QKeyEvent *key);

Q_SIGNALS:
    // A scanner's code caught outside the search field.
    void scanned(const QString &code);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool inPage(QWidget *widget) const;
    // A page key that landed elsewhere in the page's window, while the page
    // is shown and no dialog is open.
    bool isStrayPageKey(QWidget *receiver, const QKeyEvent *key) const;
    bool onKeyPress(QWidget *receiver, QKeyEvent *key);
    void countSearchKey(const QKeyEvent *key);
    bool holdSearchKey(const QKeyEvent *key);
    qint64 now() const;
    void resetBurst();

    QPointer<QWidget> m_page;
    QPointer<QLineEdit> m_search;
    int m_maxGapMs = defaultMaxGapMs;
    int m_enterGapMs = defaultEnterGapMs;
    QElapsedTimer m_clock;
    std::function<qint64()> m_now;
    bool m_holding = false;
    // The part of the burst kept from the search field while holding.
    QString m_held;
    qint64 m_lastKeyMs = -1;
    QString m_burst;
    // The burst's keys a dialog took without typing them anywhere (its
    // unit sheet); owed to the search field if the burst goes on there.
    QString m_eaten;
    // The text field the burst typed into, and its text before the burst.
    QPointer<QLineEdit> m_target;
    QString m_targetTextBefore;
    // Its selection and cursor then, given back with the text.
    int m_targetSelectionStart = -1;
    int m_targetSelectionLength = 0;
    int m_targetCursor = 0;
    // A key press travels from the focused widget up to its parents, each
    // passing through this filter; it is counted once. It is known by its
    // address and the parent it goes to next: a press whose release never
    // came (a dialog opened at it and took the window's keys) leaves its
    // address to the next press, which is a key of its own.
    const QEvent *m_lastPress = nullptr;
    QPointer<QWidget> m_lastPressAt;
    // A key of a burst handed on to the search field, already counted.
    const QEvent *m_forwarded = nullptr;
};
