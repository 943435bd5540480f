#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

namespace korvi::design {
class KorviLabel;
}

// What a screen shows in place of its content when it could not be loaded at
// all: an error icon, an optional title, the error's text and a button to
// try again.
class KorviErrorPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit KorviErrorPanel(const QString &message = {}, QWidget *parent = nullptr);

    static QString retryLabel();

    QString message() const;
    void setMessage(const QString &message);

    // A bold line above the message; none while empty.
    QString title() const;
    void setTitle(const QString &title);

    QPushButton *retryButton() const { return m_retry; }

Q_SIGNALS:
    void retryRequested();

private:
    korvi::design::KorviLabel *m_title;
    korvi::design::KorviLabel *m_message;
    QPushButton *m_retry;
};
