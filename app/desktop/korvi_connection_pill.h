#pragma once

#include <QWidget>

namespace korvi::offline {
class OfflineStatusSnapshot;
}

// The header's connection state: a dot, green while the server answers and
// all is well, amber while it does not answer or the last synchronisation
// failed, red once the server no longer accepts the sign-in; on a faint tint
// of the same colour, followed by a short text when there is room. The
// tooltip says the whole state, with the reason when there is one.
class KorviConnectionPill final : public QWidget
{
    Q_OBJECT

public:
    enum class State {
        Connected,
        Offline,
        SyncFailed,
        SignInRevoked,
    };
    Q_ENUM(State)

    explicit KorviConnectionPill(QWidget *parent = nullptr);

    bool isReachable() const { return m_state != State::Offline; }
    // Connected or Offline, with no reason.
    void setReachable(bool reachable);
    State state() const { return m_state; }
    // `reason`: the Arabic sentence of the problem, for the tooltip.
    void setState(State state, const QString &reason = {});
    // The state the offline runtime's status gives.
    static State stateOf(const korvi::offline::OfflineStatusSnapshot &snapshot);

    bool showsText() const { return m_showText; }
    void setShowText(bool showText);

    QString text() const;
    QColor color() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    State m_state = State::Offline;
    QString m_reason;
    bool m_showText = true;
};
