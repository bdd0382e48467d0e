// The files a run keeps (the settings store) and what the platform must do
// so they survive. A desktop writes straight to disk; a browser page keeps
// them in memory over IndexedDB and copies them out: at most once a second
// after committed writes, and at once when the page is hidden or closed.
#pragma once

namespace zb {

class PersistentFiles {
 public:
  /// A write batch was committed to a kept file.
  static void Committed();
  /// Copy out now (the page goes away); a no-op where files are on disk.
  static void FlushNow();
  /// Copies that failed since the start (browser: IndexedDB refused, e.g. quota).
  static int FailedFlushes();
  /// False when kept files live in memory only (the browser gave no
  /// IndexedDB): progress is lost at the end of the session.
  static bool Durable();
  /// Whether this platform can run a worker thread (the browser build has none).
  static constexpr bool HasThreads() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return false;
#else
    return true;
#endif
  }
};

}  // namespace zb
