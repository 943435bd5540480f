#pragma once

namespace korvi::offline {

// The name of an SQLite file system that is the platform's default one,
// except that the frames a transaction appends to its write-ahead log reach
// the file in one write instead of two per page (a frame's header and its
// page). The frames are held in memory only until the transaction's commit
// frame is complete, its sync, a read or any other use of the log; a frame
// is therefore never synced, read or made visible to another connection
// before it is written. Every other file (the database itself, its shared
// memory) is the default file system's own. Registered on first use; never
// made the process's default.
const char *walWriteBatchingVfs();

} // namespace korvi::offline
