#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QElapsedTimer>
#include <QString>

class QPushButton;

class QAbstractButton;

// Keeps a dialog's Enter from answering before the dialog could be read: the
// second press of a double Enter or a double click that opened it, or a held
// key, presses none of its buttons. Keys answer from `readMs` after it shows.
class KorviEarlyEnterGuard final : public QObject
{
    Q_OBJECT

public:
    static constexpr int readMs = 350;

    // Watches `dialog` and the buttons it holds now.
    explicit KorviEarlyEnterGuard(QDialog *dialog);

    void setReadMs(int ms) { m_readMs = ms; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QDialog *m_dialog;
    int m_readMs = readMs;
    QElapsedTimer m_shown;
};

// A question with two answers: a title, a sentence, the "no" button and
// the "yes" button (the default one), trailing in that order. Anything but
// "yes", closing the window included, answers no.
//
// An Enter that comes before the question could be read (the second press
// of a double Enter or a double approve that opened it, a held key) answers
// nothing: the keys answer it from `readMs` after it shows.
class KorviQuestionDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int contentWidth = 440;
    static constexpr int readMs = KorviEarlyEnterGuard::readMs;

    KorviQuestionDialog(const QString &title, const QString &text, const QString &noText,
                        const QString &yesText, QWidget *parent);

    // Opens the question over `parent` (window-modal) and ends with true
    // only for "yes".
    static QCoro::Task<bool> ask(QWidget *parent, QString title, QString text, QString noText,
                                 QString yesText);
    // As `ask`, for a "yes" that throws something away: "no" is the
    // default and focused answer, so a stray Enter keeps what there is.
    static QCoro::Task<bool> askSafely(QWidget *parent, QString title, QString text, QString noText,
                                       QString yesText);

    // Makes "no" the default, focused answer (see askSafely).
    void makeNoTheDefault();

    QPushButton *noButton() const { return m_no; }
    QPushButton *yesButton() const { return m_yes; }
    QString text() const { return m_text; }
    void setReadMs(int ms) { m_guard->setReadMs(ms); }

private:
    QString m_text;
    QPushButton *m_no;
    QPushButton *m_yes;
    KorviEarlyEnterGuard *m_guard;
};
