/*
 * Breaks text into lines for a given font and width, and keeps names in labels fitted as the
 * labels resize. wrappedLines does the breaking; wrappedName cleans a name first and isolates each
 * resulting line in the name's direction. showName attaches one fitter object to a label, which
 * remembers the full name and breaks it again through wrappedName when the width changes.
 */
#include "wrapped_lines.h"

#include "app/ui/formats/left_to_right_run.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QTextLayout>

#include <utility>

namespace korvi::ui {

namespace {

const QString fitterName = QStringLiteral("korvi-name-fitter");

// Keeps a label's name fitted to the label's width.
class NameFitter final : public QObject
{
public:
    explicit NameFitter(QLabel *label)
        : QObject(label)
        , m_label(label)
    {
        setObjectName(fitterName);
        label->installEventFilter(this);
    }

    void show(const QString &name, int maxLines)
    {
        // A negative m_width means nothing has been fitted yet, so the first call goes through
        // even for an empty name.
        if (name == m_name && qMax(1, maxLines) == m_maxLines && m_width >= 0)
            return;
        m_name = name;
        m_maxLines = qMax(1, maxLines);
        // Forgets the fitted width, or fit would return early and leave the old name on the label.
        m_width = -1;
        fit();
    }

    const QString &name() const { return m_name; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_label && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
            fit();
        // The filter watches without consuming, so the label still handles its own events.
        return false;
    }

private:
    void fit()
    {
        // The floor of 24 keeps a label that has no real width yet from being broken into slivers.
        const int width = qMax(24, m_label->contentsRect().width() - 2 * m_label->margin());
        if (width == m_width)
            return;
        m_width = width;
        const QString shown = wrappedName(m_name, m_label->font(), width, m_maxLines).join(u'\n');
        if (shown != m_label->text())
            m_label->setText(shown);
    }

    QLabel *m_label;
    QString m_name;
    int m_maxLines = 1;
    int m_width = -1;
};

NameFitter *fitterOf(const QLabel *label)
{
    // NameFitter declares no Q_OBJECT, so it is found by its object name and cast; no other direct
    // child of the label may use that name.
    return static_cast<NameFitter *>(label->findChild<QObject *>(fitterName, Qt::FindDirectChildrenOnly));
}

} // namespace

QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines,
                         Qt::LayoutDirection direction, QTextOption::WrapMode mode)
{
    width = qMax(1, width);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(mode);
    option.setTextDirection(direction);
    layout.setTextOption(option);
    QList<std::pair<int, int>> ranges;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ranges.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();

    QStringList lines;
    const QFontMetrics metrics(font);
    for (qsizetype i = 0; i < ranges.size() && i < maxLines; ++i) {
        // The last allowed line is cut when more follow. With maxLines 2 and text that breaks into
        // 4 lines, line two takes everything from its own start to the end of the text and is then
        // elided to the width.
        const bool cut = i == maxLines - 1 && ranges.size() > maxLines;
        const QString part = cut ? text.mid(ranges[i].first) : text.mid(ranges[i].first, ranges[i].second);
        lines.append(cut ? metrics.elidedText(part.trimmed(), Qt::ElideRight, width) : part.trimmed());
    }
    return lines;
}

QStringList wrappedName(const QString &name, const QFont &font, int width, int maxLines)
{
    const QString line = cleanedLine(name);
    // Decided once for the whole name, so a line holding a different script than the rest keeps
    // the same direction.
    const bool leftToRight = readsLeftToRight(line);
    QStringList lines =
        wrappedLines(line, font, width, maxLines, leftToRight ? Qt::LeftToRight : Qt::RightToLeft);
    for (QString &part : lines)
        part = directedRun(part, leftToRight);
    return lines;
}

QString fittedName(const QString &name, const QFont &font, int width)
{
    // value(0) gives an empty string when there is no line.
    return wrappedName(name, font, width, 1).value(0);
}

void showName(QLabel *label, const QString &name, int maxLines)
{
    NameFitter *fitter = fitterOf(label);
    if (fitter == nullptr) {
        fitter = new NameFitter(label);
        label->setWordWrap(false);
        // Together with the Ignored policy this stops the label's text from setting its width;
        // otherwise each fitted text could resize the label and set off another fit.
        label->setMinimumWidth(1);
        QSizePolicy policy = label->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        label->setSizePolicy(policy);
    }
    label->setToolTip(nameRun(name));
    fitter->show(name, maxLines);
}

QString shownNameOf(const QLabel *label)
{
    const NameFitter *fitter = fitterOf(label);
    return fitter != nullptr ? fitter->name() : QString();
}

} // namespace korvi::ui
