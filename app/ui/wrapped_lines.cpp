#include "wrapped_lines.h"

#include "app/ui/formats/left_to_right_run.h"

#include <QFontMetrics>
#include <QTextLayout>

#include <utility>

namespace korvi::ui {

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
        const bool cut = i == maxLines - 1 && ranges.size() > maxLines;
        const QString part = cut ? text.mid(ranges[i].first) : text.mid(ranges[i].first, ranges[i].second);
        lines.append(cut ? metrics.elidedText(part.trimmed(), Qt::ElideRight, width) : part.trimmed());
    }
    return lines;
}

QStringList wrappedName(const QString &name, const QFont &font, int width, int maxLines)
{
    const QString line = cleanedLine(name);
    const bool leftToRight = readsLeftToRight(line);
    QStringList lines =
        wrappedLines(line, font, width, maxLines, leftToRight ? Qt::LeftToRight : Qt::RightToLeft);
    for (QString &part : lines)
        part = directedRun(part, leftToRight);
    return lines;
}

QString fittedName(const QString &name, const QFont &font, int width)
{
    return wrappedName(name, font, width, 1).value(0);
}

} // namespace korvi::ui
