#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>

class QPushButton;
class KorviKeyBadge;

namespace korvi::design {
class KorviLabel;
}

// One line of the help: a key badge in a fixed column, then what the keys do.
class KorviShortcutRow final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int keyColumnWidth = 96;

    KorviShortcutRow(const QString &keyLabel, const QString &description, QWidget *parent = nullptr);

    QString keyLabel() const;
    QString description() const;

private:
    KorviKeyBadge *m_badge;
    korvi::design::KorviLabel *m_description;
};

// The help of the desktop: every key binding of the shell, in the order of
// the shell's binding table, and a button that closes it.
class KorviHelpDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit KorviHelpDialog(QWidget *parent = nullptr);

    static QString titleText();
    static QString closeText();

    const QList<KorviShortcutRow *> &rows() const { return m_rows; }
    QPushButton *closeButton() const { return m_close; }

private:
    QList<KorviShortcutRow *> m_rows;
    QPushButton *m_close;
};
