#pragma once

#include <QWidget>

class OfflineCenterCard;

namespace korvi::offline {
class OfflineRuntime;
} // namespace korvi::offline

// The shell's offline module: a title and its line, the sync centre, and a
// card that says which operations work without the server.
class OfflinePage final : public QWidget
{
    Q_OBJECT

public:
    // The process's runtime (OfflineRuntime::instance()).
    explicit OfflinePage(QWidget *parent = nullptr);
    // `runtime` must outlive the page.
    explicit OfflinePage(korvi::offline::OfflineRuntime &runtime, QWidget *parent = nullptr);

    static QString titleText();
    static QString introductionText();
    static QString supportedOperationsText();

    OfflineCenterCard *centerCard() const { return m_card; }

private:
    void build(OfflineCenterCard *card);

    OfflineCenterCard *m_card = nullptr;
};
