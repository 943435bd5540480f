#pragma once

#include <QString>
#include <QWidget>

namespace korvi::design {
class KorviLabel;
}

// A notice on the pharmacy choice screens: an icon and a text on a red
// (error) or amber (warning) tinted panel.
class SelectionNotice final : public QWidget
{
    Q_OBJECT

public:
    SelectionNotice(const QString &icon, const QString &text, bool isError, QWidget *parent = nullptr);

    QString text() const;
    bool isError() const { return m_isError; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_isError;
    korvi::design::KorviLabel *m_text;
};
