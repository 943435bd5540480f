#include "desktop_pos_keyboard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <utility>

namespace {

bool isEnter(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           !(key->modifiers() & ~Qt::KeypadModifier);
}

// One visible character typed without Ctrl, Alt or Meta.
bool isPrintable(const QKeyEvent *key)
{
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    return text.size() == 1 && text.at(0).isPrint() && !text.at(0).isSpace();
}

bool takesText(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) != nullptr ||
           qobject_cast<const QTextEdit *>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit *>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox *>(widget) != nullptr;
}

} // namespace

DesktopPosKeyboard::DesktopPosKeyboard(QWidget *page, QLineEdit *searchField)
    : QObject(page)
    , m_page(page)
    , m_search(searchField)
{
    m_clock.start();
    qApp->installEventFilter(this);
}

DesktopPosKeyboard::~DesktopPosKeyboard()
{
    qApp->removeEventFilter(this);
}

bool DesktopPosKeyboard::isPageKey(const QKeyEvent *key)
{
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_F4:
    case Qt::Key_F6:
    case Qt::Key_F8:
    case Qt::Key_F11:
    case Qt::Key_F12:
    case Qt::Key_Delete:
        return true;
    default:
        return false;
    }
}

bool DesktopPosKeyboard::isStrayPageKey(QWidget *receiver, const QKeyEvent *key) const
{
    if (!isPageKey(key) || !m_page->isVisible() || inPage(receiver) ||
        receiver->window() != m_page->window() || QApplication::activeModalWidget() != nullptr)
        return false;
    // Delete in a text field of the shell edits that field.
    return key->key() != Qt::Key_Delete || !takesText(receiver);
}

bool DesktopPosKeyboard::inPage(QWidget *widget) const
{
    // Across windows: the page's dialogs count as the page.
    for (QWidget *at = widget; at != nullptr; at = at->parentWidget()) {
        if (at == m_page)
            return true;
    }
    return false;
}

void DesktopPosKeyboard::setClock(std::function<qint64()> now)
{
    m_now = std::move(now);
}

qint64 DesktopPosKeyboard::now() const
{
    return m_now ? m_now() : m_clock.elapsed();
}

void DesktopPosKeyboard::setHolding(bool holding)
{
    if (m_holding == holding)
        return;
    m_holding = holding;
    if (holding || m_held.isEmpty() || !m_search)
        return;
    // Typed while the scan was handled and never ended by an Enter: a
    // person's text, or a scan still under way. It goes where it was typed,
    // in place of the code left in the field; the burst goes on there.
    const QString held = m_held;
    m_held.clear();
    m_search->selectAll();
    m_search->insert(held);
}

bool DesktopPosKeyboard::isTyping() const
{
    if (m_lastKeyMs < 0)
        return false;
    const qint64 since = now() - m_lastKeyMs;
    return since < quietMs || (!m_burst.isEmpty() && since <= m_enterGapMs);
}

void DesktopPosKeyboard::resetBurst()
{
    m_burst.clear();
    m_held.clear();
    m_eaten.clear();
    m_target.clear();
    m_targetTextBefore.clear();
}

bool DesktopPosKeyboard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease) {
        m_lastPress = nullptr;
        m_lastPressAt = nullptr;
        return false;
    }
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || !watched->isWidgetType() ||
        !m_page || !m_search)
        return false;
    auto *receiver = static_cast<QWidget *>(watched);
    if (isStrayPageKey(receiver, static_cast<QKeyEvent *>(event))) {
        // Claimed before the shell's bindings; the press then goes to the page.
        event->accept();
        if (type == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                           ushort(key->count()));
            QCoreApplication::sendEvent(m_page, &copy);
        }
        return true;
    }
    if (type != QEvent::KeyPress)
        return false;
    if (event == m_lastPress && receiver == m_lastPressAt) {
        // The press counted below goes on from the widget that let it pass
        // to its parent.
        m_lastPressAt = receiver->parentWidget();
        return false;
    }
    if (!inPage(receiver))
        return false;
    if (receiver == m_search) {
        if (event == m_forwarded)
            return false;
        if (m_holding)
            return holdSearchKey(static_cast<QKeyEvent *>(event));
        countSearchKey(static_cast<QKeyEvent *>(event));
        return false;
    }
    m_lastPress = event;
    m_lastPressAt = receiver->isWindow() ? nullptr : receiver->parentWidget();
    try {
        return onKeyPress(receiver, static_cast<QKeyEvent *>(event));
    } catch (...) {
        // A key must never end the application.
        return false;
    }
}

bool DesktopPosKeyboard::holdSearchKey(const QKeyEvent *key)
{
    const qint64 at = now();
    const bool quick = m_lastKeyMs >= 0 && at - m_lastKeyMs <= m_maxGapMs;
    m_lastKeyMs = at;
    if (isEnter(key)) {
        // The field's own Enter would search again for the code being
        // handled; what was held is the next code.
        const QString code = m_burst;
        resetBurst();
        if (!code.isEmpty())
            Q_EMIT scanned(code);
        return true;
    }
    if (!isPrintable(key))
        return false;
    // A burst begun in a text field elsewhere is not this one.
    if (m_target || (!quick && m_held.isEmpty()))
        resetBurst();
    // Begun in a dialog that closed meanwhile: its first keys are this
    // code's too, or the field would get it without its first digits.
    m_held += std::exchange(m_eaten, QString());
    m_burst += key->text();
    m_held += key->text();
    return true;
}

void DesktopPosKeyboard::countSearchKey(const QKeyEvent *key)
{
    // The field's keys stay the field's; they are only counted. A scan right
    // after one that asks for a unit types its first keys here before the
    // unit sheet opens over the field and takes the rest: its Enter there
    // ends the whole code, so it neither answers the sheet nor is lost.
    const qint64 at = now();
    const qint64 pause = m_lastKeyMs >= 0 ? at - m_lastKeyMs : -1;
    const bool quick = pause >= 0 && pause <= m_maxGapMs;
    m_lastKeyMs = at;
    // A whole code typed into a dialog that closed before its Enter (a
    // unit sheet answered by a click meanwhile): the field gets the code
    // ahead of the Enter, which then searches it instead of nothing.
    if (isEnter(key) && !m_eaten.isEmpty() && !m_target && pause >= 0 &&
        pause <= qMax(m_enterGapMs, m_maxGapMs))
        m_search->insert(std::exchange(m_eaten, QString()));
    if (!quick || isEnter(key) || !isPrintable(key) || m_target)
        resetBurst();
    if (!isPrintable(key))
        return;
    // A scan begun in a dialog that closed meanwhile (its unit sheet,
    // answered by a click): the keys the dialog took go first, so that the
    // field holds the whole code and its Enter searches that.
    if (!m_eaten.isEmpty())
        m_search->insert(std::exchange(m_eaten, QString()));
    m_burst += key->text();
}

bool DesktopPosKeyboard::onKeyPress(QWidget *receiver, QKeyEvent *key)
{
    const qint64 at = now();
    const qint64 pause = m_lastKeyMs >= 0 ? at - m_lastKeyMs : -1;
    const bool quick = pause >= 0 && pause <= m_maxGapMs;
    m_lastKeyMs = at;

    if (isEnter(key)) {
        // The burst's keys came quickly one after another; its Enter may
        // come a little later.
        const bool burst =
            pause >= 0 && pause <= qMax(m_enterGapMs, m_maxGapMs) && m_burst.size() >= minLength;
        const QString code = m_burst;
        const QPointer<QLineEdit> target = m_target;
        const QString before = m_targetTextBefore;
        const int selectionStart = m_targetSelectionStart;
        const int selectionLength = m_targetSelectionLength;
        const int cursor = m_targetCursor;
        resetBurst();
        if (!burst)
            return false;
        // Taken back as an edit, so that whoever follows the field's edits
        // (the amount paid) follows this one too; with its selection, so
        // that a value the field offered selected (a quantity's "1") is
        // still replaced by what is typed next.
        if (target && target->text() != before) {
            target->selectAll();
            target->insert(before);
            if (selectionLength > 0)
                target->setSelection(selectionStart, selectionLength);
            else
                target->setCursorPosition(cursor);
        }
        Q_EMIT scanned(code);
        return true;
    }
    if (!isPrintable(key)) {
        resetBurst();
        return false;
    }
    if (!quick)
        resetBurst();

    // The receiver is where the key lands: the focused widget, or the one a
    // key was sent to directly.
    const bool inDialog = receiver->window() != m_page->window();
    if (!inDialog && !takesText(receiver)) {
        // Typing outside a text field searches: the key and the ones after
        // it go to the search field. Should the keys still come here (the
        // window is not the active one), their Enter ends the burst here.
        if (m_burst.isEmpty())
            m_target.clear();
        m_burst += key->text();
        // The keys a dialog that closed meanwhile took go first: the field
        // gets the code in the order it was typed.
        const QString eaten = m_target ? QString() : std::exchange(m_eaten, QString());
        if (m_holding) {
            // Kept, as the search field's keys are while a scan is handled.
            m_held += eaten + key->text();
            m_search->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
        m_search->setFocus(Qt::ShortcutFocusReason);
        if (!eaten.isEmpty())
            m_search->insert(eaten);
        QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                       ushort(key->count()));
        m_forwarded = &copy;
        QCoreApplication::sendEvent(m_search, &copy);
        m_forwarded = nullptr;
        return true;
    }
    if (m_burst.isEmpty()) {
        m_target = qobject_cast<QLineEdit *>(receiver);
        m_targetTextBefore = m_target ? m_target->text() : QString();
        m_targetSelectionStart = m_target ? m_target->selectionStart() : -1;
        m_targetSelectionLength = m_target ? m_target->selectionLength() : 0;
        m_targetCursor = m_target ? m_target->cursorPosition() : 0;
    }
    m_burst += key->text();
    // Inside a dialog the keys of a burst do nothing but a text field's;
    // elsewhere they type as usual until the Enter shows what they were.
    const bool eaten = inDialog && !takesText(receiver);
    if (eaten && !m_target)
        m_eaten += key->text();
    return eaten;
}
