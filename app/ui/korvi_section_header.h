#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// The heading of a section of a module page: an aqua bar at the start, then
// the title and, when given, a smaller subtitle under it.
class KorviSectionHeader final : public QWidget
{
    Q_OBJECT

public:
    // An empty subtitle means none: the title then stands alone.
    explicit KorviSectionHeader(const QString &title, const QString &subtitle = {},
                                QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    // Null when the header has no subtitle.
    QLabel *subtitleLabel() const { return m_subtitle; }

private:
    QLabel *m_title;
    QLabel *m_subtitle = nullptr;
};
