#include "wal_write_batching.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace korvi::offline {

namespace {

// SQLite writes each frame of the log as two writes, its 24-byte header and
// then its page, so a sale's commit of 10 to 14 pages took 20 to 28 write
// calls before its sync; one write of the same bytes costs a fifth of that.
constexpr int kFrameHeaderSize = 24;
// Frames held before they are written anyway: a large transaction (a
// refresh of the whole copy) goes out in writes of this size.
constexpr int kBufferSize = 256 * 1024;
constexpr int kLargestWrite = 64 * 1024;

sqlite3_vfs *g_base = nullptr;

// A log file: the default file system's file, opened right behind this
// struct, and the frames not yet written to it. SQLite allocates and frees
// the memory; the buffer is taken on the first write.
struct LogFile
{
    sqlite3_file base;
    sqlite3_file *file;
    char *buffer;
    int length;
    // The frame whose header was just held is a commit frame: it is written
    // out once its page is held too.
    int commitPending;
    sqlite3_int64 start;
};

static_assert(sizeof(LogFile) % 8 == 0, "the default file follows the struct");

LogFile *logFile(sqlite3_file *file)
{
    return reinterpret_cast<LogFile *>(file);
}

const sqlite3_io_methods *methods(const LogFile *log)
{
    return log->file->pMethods;
}

int flush(LogFile *log)
{
    if (log->length == 0)
        return SQLITE_OK;
    const int length = log->length;
    log->length = 0;
    // In pieces no larger than SQLite's largest page: the default file
    // system is only ever given writes of that size and takes a larger one
    // modulo 128 KiB.
    for (int done = 0; done < length; done += kLargestWrite) {
        const int piece = std::min(kLargestWrite, length - done);
        if (const int rc = methods(log)->xWrite(log->file, log->buffer + done, piece, log->start + done);
            rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

int logClose(sqlite3_file *file)
{
    LogFile *log = logFile(file);
    const int flushed = flush(log);
    const int closed = methods(log)->xClose(log->file);
    sqlite3_free(log->buffer);
    log->buffer = nullptr;
    return flushed != SQLITE_OK ? flushed : closed;
}

// Writes what is held, then passes the call on to the default file (a read,
// a sync, a size, a truncation or a file control).
template<auto Method, typename... Arguments> int afterFlush(sqlite3_file *file, Arguments... arguments)
{
    LogFile *log = logFile(file);
    if (const int rc = flush(log); rc != SQLITE_OK)
        return rc;
    return (methods(log)->*Method)(log->file, arguments...);
}

int logWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    LogFile *log = logFile(file);
    // Only an append to the held frames is held; anything else (the log's
    // header, a frame rewritten in place) follows what is held.
    if (log->length > 0 && (offset != log->start + log->length || log->length + amount > kBufferSize)) {
        if (const int rc = flush(log); rc != SQLITE_OK)
            return rc;
    }
    if (!log->buffer && amount <= kBufferSize)
        log->buffer = static_cast<char *>(sqlite3_malloc(kBufferSize));
    if (!log->buffer || amount > kBufferSize) {
        log->commitPending = 0;
        return methods(log)->xWrite(log->file, data, amount, offset);
    }

    if (log->length == 0)
        log->start = offset;
    std::memcpy(log->buffer + log->length, data, size_t(amount));
    log->length += amount;
    if (log->commitPending) {
        log->commitPending = 0;
        return flush(log);
    }
    // A frame header's second word is the database's size after a commit,
    // zero in every other frame. A committed frame is on the file before
    // the log's index can name it, whether or not a sync follows.
    if (amount == kFrameHeaderSize) {
        const auto *header = static_cast<const unsigned char *>(data);
        log->commitPending = (header[4] | header[5] | header[6] | header[7]) != 0;
    }
    return SQLITE_OK;
}

int logLock(sqlite3_file *file, int level)
{
    LogFile *log = logFile(file);
    return methods(log)->xLock(log->file, level);
}

int logUnlock(sqlite3_file *file, int level)
{
    LogFile *log = logFile(file);
    return methods(log)->xUnlock(log->file, level);
}

int logCheckReservedLock(sqlite3_file *file, int *reserved)
{
    LogFile *log = logFile(file);
    return methods(log)->xCheckReservedLock(log->file, reserved);
}

int logSectorSize(sqlite3_file *file)
{
    LogFile *log = logFile(file);
    return methods(log)->xSectorSize(log->file);
}

int logDeviceCharacteristics(sqlite3_file *file)
{
    LogFile *log = logFile(file);
    return methods(log)->xDeviceCharacteristics(log->file);
}

int logShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **memory)
{
    LogFile *log = logFile(file);
    if (methods(log)->iVersion < 2)
        return SQLITE_IOERR_SHMMAP;
    return methods(log)->xShmMap(log->file, region, size, extend, memory);
}

int logShmLock(sqlite3_file *file, int offset, int count, int flags)
{
    LogFile *log = logFile(file);
    if (methods(log)->iVersion < 2)
        return SQLITE_IOERR_SHMLOCK;
    return methods(log)->xShmLock(log->file, offset, count, flags);
}

void logShmBarrier(sqlite3_file *file)
{
    LogFile *log = logFile(file);
    if (methods(log)->iVersion >= 2)
        methods(log)->xShmBarrier(log->file);
}

int logShmUnmap(sqlite3_file *file, int deleteFlag)
{
    LogFile *log = logFile(file);
    if (methods(log)->iVersion < 2)
        return SQLITE_OK;
    return methods(log)->xShmUnmap(log->file, deleteFlag);
}

int logFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **page)
{
    LogFile *log = logFile(file);
    *page = nullptr;
    if (methods(log)->iVersion < 3)
        return SQLITE_OK;
    if (const int rc = flush(log); rc != SQLITE_OK)
        return rc;
    return methods(log)->xFetch(log->file, offset, amount, page);
}

int logUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *page)
{
    LogFile *log = logFile(file);
    if (methods(log)->iVersion < 3)
        return SQLITE_OK;
    return methods(log)->xUnfetch(log->file, offset, page);
}

const sqlite3_io_methods kLogMethods = {
    3,
    logClose,
    afterFlush<&sqlite3_io_methods::xRead, void *, int, sqlite3_int64>,
    logWrite,
    afterFlush<&sqlite3_io_methods::xTruncate, sqlite3_int64>,
    afterFlush<&sqlite3_io_methods::xSync, int>,
    afterFlush<&sqlite3_io_methods::xFileSize, sqlite3_int64 *>,
    logLock,
    logUnlock,
    logCheckReservedLock,
    afterFlush<&sqlite3_io_methods::xFileControl, int, void *>,
    logSectorSize,
    logDeviceCharacteristics,
    logShmMap,
    logShmLock,
    logShmBarrier,
    logShmUnmap,
    logFetch,
    logUnfetch,
};

int vfsOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    // Every other file is the default file system's own, opened in place.
    if (!(flags & SQLITE_OPEN_WAL))
        return g_base->xOpen(g_base, name, file, flags, outFlags);
    LogFile *log = logFile(file);
    std::memset(log, 0, sizeof(LogFile));
    log->file = reinterpret_cast<sqlite3_file *>(log + 1);
    const int rc = g_base->xOpen(g_base, name, log->file, flags, outFlags);
    if (rc != SQLITE_OK) {
        log->base.pMethods = nullptr;
        return rc;
    }
    log->base.pMethods = &kLogMethods;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs *, const char *name, int syncDirectory)
{
    return g_base->xDelete(g_base, name, syncDirectory);
}

int vfsAccess(sqlite3_vfs *, const char *name, int flags, int *result)
{
    return g_base->xAccess(g_base, name, flags, result);
}

int vfsFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return g_base->xFullPathname(g_base, name, size, out);
}

void *vfsDlOpen(sqlite3_vfs *, const char *name)
{
    return g_base->xDlOpen(g_base, name);
}

void vfsDlError(sqlite3_vfs *, int size, char *message)
{
    g_base->xDlError(g_base, size, message);
}

using Symbol = void (*)();
Symbol vfsDlSym(sqlite3_vfs *, void *library, const char *name)
{
    return g_base->xDlSym(g_base, library, name);
}

void vfsDlClose(sqlite3_vfs *, void *library)
{
    g_base->xDlClose(g_base, library);
}

int vfsRandomness(sqlite3_vfs *, int size, char *out)
{
    return g_base->xRandomness(g_base, size, out);
}

int vfsSleep(sqlite3_vfs *, int microseconds)
{
    return g_base->xSleep(g_base, microseconds);
}

int vfsCurrentTime(sqlite3_vfs *, double *now)
{
    return g_base->xCurrentTime(g_base, now);
}

int vfsGetLastError(sqlite3_vfs *, int size, char *message)
{
    return g_base->xGetLastError ? g_base->xGetLastError(g_base, size, message) : 0;
}

int vfsCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *now)
{
    return g_base->xCurrentTimeInt64(g_base, now);
}

sqlite3_vfs *registered()
{
    g_base = sqlite3_vfs_find(nullptr);
    if (!g_base)
        return nullptr;
    static sqlite3_vfs vfs{};
    // Version 2: the system-call overrides of version 3 are only for tests
    // of SQLite itself.
    vfs.iVersion = 2;
    vfs.szOsFile = int(sizeof(LogFile)) + g_base->szOsFile;
    vfs.mxPathname = g_base->mxPathname;
    vfs.zName = "korvi-wal-batching";
    vfs.xOpen = vfsOpen;
    vfs.xDelete = vfsDelete;
    vfs.xAccess = vfsAccess;
    vfs.xFullPathname = vfsFullPathname;
    vfs.xDlOpen = vfsDlOpen;
    vfs.xDlError = vfsDlError;
    vfs.xDlSym = vfsDlSym;
    vfs.xDlClose = vfsDlClose;
    vfs.xRandomness = vfsRandomness;
    vfs.xSleep = vfsSleep;
    vfs.xCurrentTime = vfsCurrentTime;
    vfs.xGetLastError = vfsGetLastError;
    vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    if (g_base->iVersion < 2 || sqlite3_vfs_register(&vfs, 0) != SQLITE_OK)
        return nullptr;
    return &vfs;
}

} // namespace

const char *walWriteBatchingVfs()
{
    static sqlite3_vfs *const vfs = registered();
    // Without it (a default file system too old to wrap), the default.
    return vfs ? vfs->zName : nullptr;
}

} // namespace korvi::offline
