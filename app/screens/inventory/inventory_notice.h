#pragma once

#include <QString>
#include <QWidget>

namespace korvi::design {
class KorviLabel;
}

// A tinted box with an icon and a text, as the inventory's dialogs show
// their errors (red), help and hints (blue) and a confirmed choice (teal).
// The text is plain and wraps.
class InventoryNotice final : public QWidget
{
    Q_OBJECT

public:
    enum class Kind {
        Error,
        Info,
        Success,
    };

    InventoryNotice(Kind kind, const QString &text = {}, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QString text() const;
    void setText(const QString &text);
    // Bold text, for a help line that must be read.
    void setEmphasised(bool emphasised);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    korvi::design::KorviLabel *m_text;
};
