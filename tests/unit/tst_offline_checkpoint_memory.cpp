#include "app/offline/offline_database.h"
#include "platform/clock.h"
#include "platform/standard_folders.h"
#include "tests/unit/offline_database_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// VmRSS of this process in kB, -1 when it cannot be read.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

// The checkpoint a synchronisation ends with also gives the memory freed
// since back to the system: a till that refreshed a large inventory must
// not stay as large as that refresh's answer and its decoded copy.
class TestOfflineCheckpointMemory final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aCheckpointReturnsFreedMemory()
    {
#if !defined(__GLIBC__)
        QSKIP("only the GNU C library keeps freed pages for itself");
#else
        if (residentKb() < 0)
            QSKIP("no /proc/self/status here");
        QTemporaryDir dir;
        korvi::platform::RootedStandardFolders folders(dir.path());
        korvi::platform::SystemClock clock;
        korvi::offline::OfflineDatabase database(folders, clock);
        database.setScope(offline_fixture::kScopeA);
        database.checkpoint().waitForFinished();

        // 64 MB in small blocks, as a decoded answer leaves the heap, then a
        // live block after them: freeing the blocks cannot shrink the heap
        // from its end, so the C library keeps their pages.
        constexpr std::size_t kBlock = 4096;
        constexpr int kBlocks = 16384;
        std::vector<char *> blocks;
        blocks.reserve(kBlocks);
        for (int index = 0; index < kBlocks; ++index) {
            auto *block = static_cast<char *>(std::malloc(kBlock));
            QVERIFY(block != nullptr);
            std::memset(block, 1, kBlock);
            blocks.push_back(block);
        }
        auto *pin = static_cast<char *>(std::malloc(64));
        std::memset(pin, 1, 64);
        const qint64 filled = residentKb();
        for (char *block : blocks)
            std::free(block);
        const qint64 freed = residentKb();
        QVERIFY2(filled - freed < 16 * 1024, "the freed blocks left the resident set by themselves");

        database.checkpoint().waitForFinished();
        const qint64 after = residentKb();
        std::free(pin);
        QVERIFY2(
            freed - after >= 32 * 1024,
            qPrintable(
                QStringLiteral("resident %1 kB before the checkpoint, %2 kB after").arg(freed).arg(after)));
#endif
    }
};

QTEST_GUILESS_MAIN(TestOfflineCheckpointMemory)
#include "tst_offline_checkpoint_memory.moc"
