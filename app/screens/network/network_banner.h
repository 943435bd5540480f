#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class AppNetworkState;

namespace korvi::offline {
class OfflineRuntime;
class OfflineStatusSnapshot;
} // namespace korvi::offline

// The strip above every signed-in screen that says in one sentence why the
// application works offline or what waits to be synchronised. It combines
// the application's network monitor with the offline runtime's status and
// takes no room at all while everything is fine or nothing is known yet.
class NetworkBanner final : public QWidget
{
    Q_OBJECT

public:
    enum class Kind {
        NoNetwork,
        ServerUnreachable,
        PartialSync,
        // The server no longer accepts the sign-in.
        SignInRevoked,
        // Operations wait and the last synchronisation failed.
        SyncFailed,
        Pending,
    };
    Q_ENUM(Kind)

    struct Strip
    {
        Kind kind = Kind::Pending;
        QColor color;
        QString text;

        bool operator==(const Strip &) const = default;
    };

    // Background colours of the strips (the standard palette's shade 800).
    static constexpr QRgb orange800 = 0xFFEF6C00;
    static constexpr QRgb deepOrange800 = 0xFFD84315;
    static constexpr QRgb red800 = 0xFFC62828;
    static constexpr QRgb blueGrey800 = 0xFF37474F;
    static constexpr int maxLines = 2;

    // Both must outlive the banner.
    NetworkBanner(AppNetworkState &monitor, korvi::offline::OfflineRuntime &runtime,
                  QWidget *parent = nullptr);

    // The strip for the monitor's state and the runtime's snapshot; none
    // while either has not finished its first check, or when all is well.
    static std::optional<Strip> stripFor(bool monitorKnown, bool monitorNetworkAvailable,
                                         bool reachabilityKnown,
                                         const korvi::offline::OfflineStatusSnapshot &snapshot);

    // The strip shown now, none while the banner is empty (and hidden).
    const std::optional<Strip> &strip() const { return m_strip; }
    // The text as painted: at most two lines, the last cut with an ellipsis.
    QStringList shownLines() const;

    // The strip's height at a width: as many lines as the text needs there, at most two.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    // The height follows the width, so that the second line is never clipped.
    void fitHeight();
    QStringList linesFor(int width) const;
    QFont textFont() const;

    AppNetworkState &m_monitor;
    korvi::offline::OfflineRuntime &m_runtime;
    std::optional<Strip> m_strip;
};
