#include "engine/platform/PersistentFiles.h"

namespace zb {

// SQLite writes through to the disk itself.
void PersistentFiles::Committed() {}
void PersistentFiles::FlushNow() {}
int PersistentFiles::FailedFlushes() { return 0; }
bool PersistentFiles::Durable() { return true; }

}  // namespace zb
