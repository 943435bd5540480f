/*
 * Asks a yes/no question in a modal dialog and gives the answer to a coroutine as a bool. The
 * buttons end the dialog through accept and reject, and ask and askSafely turn its result code
 * into true or false. An event filter on the dialog and its buttons swallows Enter until the
 * dialog has been on show long enough. The guard is made after the buttons, because it watches
 * only those it finds then.
 */
#include "korvi_question_dialog.h"

#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;

KorviQuestionDialog::KorviQuestionDialog(const QString &title, const QString &text, const QString &noText,
                                         const QString &yesText, QWidget *parent)
    : QDialog(parent)
    , m_text(text)
    , m_no(new QPushButton(noText, this))
    , m_yes(new QPushButton(yesText, this))
{
    setObjectName(QStringLiteral("korvi-question-dialog"));
    setWindowTitle(title);
    setModal(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(26, 22, 26, 20);
    column->setSpacing(10);
    KorviLabel *heading = korvi::ui::textLabel(title, 900, 18, KorviTheme::onSurface, this);
    column->addWidget(heading);
    KorviLabel *sentence = korvi::ui::textLabel(text, 500, 13, KorviTheme::onSurfaceVariant, this);
    // A set width gives the wrapping text a definite line length, from which its height follows.
    sentence->setFixedWidth(contentWidth);
    column->addWidget(sentence);
    column->addSpacing(8);

    KorviTheme::setRole(m_no, KorviTheme::Role::OutlinedButton);
    m_yes->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(m_no);
    buttons->addWidget(m_yes);
    column->addLayout(buttons);

    connect(m_no, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_yes, &QPushButton::clicked, this, &QDialog::accept);
    // Enter answers yes: the focused button would otherwise take Enter.
    m_yes->setFocus();
    m_guard = new KorviEarlyEnterGuard(this);
}

KorviEarlyEnterGuard::KorviEarlyEnterGuard(QDialog *dialog)
    : QObject(dialog)
    , m_dialog(dialog)
{
    dialog->installEventFilter(this);
    // The focused button takes Enter before the dialog sees it.
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
        button->installEventFilter(this);
}

bool KorviEarlyEnterGuard::eventFilter(QObject *watched, QEvent *event)
{
    // Each showing restarts the clock, so a dialog shown again gets the full reading time again.
    if (watched == m_dialog && event->type() == QEvent::Show)
        m_shown.start();
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // With 350 ms, a fresh press at 200 ms is swallowed and one at 400 ms passes, while a held
    // key's repeats are swallowed however late they come. Before the first showing the timer is
    // invalid, so Enter is swallowed then too.
    if (!key->isAutoRepeat() && m_shown.isValid() && m_shown.elapsed() >= m_readMs)
        return false;
    // Accepted as well as filtered, so the press counts as handled and does not travel on from a
    // button to the dialog.
    event->accept();
    return true;
}

// Moves both the default mark and the focus, since a focused button takes Enter ahead of the
// default one. The guard needs no change, as it already watches both buttons.
void KorviQuestionDialog::makeNoTheDefault()
{
    m_yes->setDefault(false);
    m_no->setDefault(true);
    m_no->setFocus();
}

// The strings come by value so that the coroutine holds its own copies while it is suspended.
QCoro::Task<bool> KorviQuestionDialog::askSafely(QWidget *parent, QString title, QString text, QString noText,
                                                 QString yesText)
{
    auto *dialog = new KorviQuestionDialog(title, text, noText, yesText, parent);
    dialog->makeNoTheDefault();
    auto waiting = korvi::ui::openAndWait(dialog);
    const int result = co_await std::move(waiting);
    // Every result code other than Accepted, such as Escape's Rejected, counts as no.
    co_return result == QDialog::Accepted;
}

QCoro::Task<bool> KorviQuestionDialog::ask(QWidget *parent, QString title, QString text, QString noText,
                                           QString yesText)
{
    auto *dialog = new KorviQuestionDialog(title, text, noText, yesText, parent);
    auto waiting = korvi::ui::openAndWait(dialog);
    const int result = co_await std::move(waiting);
    co_return result == QDialog::Accepted;
}
