#pragma once

#include "app/desktop/korvi_desktop_command.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QLineEdit;
class QListView;
class QStackedWidget;

namespace korvi::design {
class KorviLabel;
}

// The command palette: a search field over the desktop's module and action
// commands. It shows the suggestions (favourites, recent modules, the first
// actions) until something is typed, then the catalogue's matches. The
// arrow keys move a current row, which starts on the first result at every
// new list; Enter chooses the current row, a click chooses its row; the
// dialog then ends accepted with that command id, which the shell runs.
// Escape or a click outside ends it with none. It runs nothing itself.
class KorviCommandPalette final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int preferredWidth = 680;
    static constexpr int preferredHeight = 570;
    static constexpr int cornerRadius = 22;
    // How far the dialog keeps from the window's sides, top and bottom.
    static constexpr int sideInset = 30;
    static constexpr int verticalInset = 44;
    static constexpr int rowHeight = 64;

    static constexpr QRgb activeRowColor = 0xFFE6F8F6;
    static constexpr QRgb tileColor = 0xFFF1F5F7;
    static constexpr QRgb glyphColor = 0xFF12304A;

    // allowedIds: the modules the session may open, in catalogue order.
    KorviCommandPalette(const QString &activeId, const QStringList &favoriteIds, const QStringList &recentIds,
                        const QStringList &allowedIds, QWidget *parent = nullptr);
    ~KorviCommandPalette() override;

    static QString hintText();
    static QString noResultText();
    static QString moduleChipText();
    static QString actionChipText();

    const QList<KorviDesktopCommand> &results() const;
    QString activeId() const { return m_activeId; }
    // The command chosen; empty until one is chosen.
    QString chosenCommandId() const { return m_chosen; }
    // Whether a row stands for the active module (drawn selected).
    bool isActiveRow(int row) const;
    // The row Enter chooses (outlined); -1 while nothing is listed.
    int currentRow() const;

    QLineEdit *searchField() const { return m_search; }
    QListView *resultView() const { return m_list; }
    // The centred "no result" text; shown only while the list is empty.
    korvi::design::KorviLabel *emptyLabel() const { return m_empty; }

    // Ends the dialog with a command of the list; other ids are refused, so
    // the palette never runs a command that it did not offer.
    bool choose(const QString &commandId);

    // The dialog's size inside a window of the given size.
    static QSize sizeWithin(const QSize &window);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class ResultModel;
    class RowPainter;

    void queryChanged(const QString &text);
    void chooseCurrent();
    void moveCurrent(int step);
    void placeInWindow();

    QString m_activeId;
    QStringList m_favoriteIds;
    QStringList m_recentIds;
    QStringList m_allowedIds;
    QString m_chosen;

    QLineEdit *m_search;
    QListView *m_list;
    ResultModel *m_model;
    QStackedWidget *m_body;
    korvi::design::KorviLabel *m_empty;
};
