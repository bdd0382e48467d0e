// The page mounts IndexedDB (IDBFS) at the data folder before main() (see
// app/game/web/pre.js); here the in-memory copy is written back.
#include "engine/platform/PersistentFiles.h"

#include <emscripten/emscripten.h>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/platform/SettingsStore.h"

namespace zb {
namespace {

int g_failed = 0;
bool g_pending = false;  // a commit not yet copied out
bool g_running = false;  // a copy in flight
double g_lastStartMs = -1e9;
constexpr double kMinIntervalMs = 1000;

void Start();

extern "C" EMSCRIPTEN_KEEPALIVE void zb_persistent_files_done(int ok) {
  g_running = false;
  if (!ok) {
    if (g_failed++ == 0)
      Log::Error(
          "Progress could not be written to the browser's storage (IndexedDB refused it, e.g. its quota); "
          "the game goes on, later writes try again.");
  }
  if (g_pending) Start();
}

void Tick(void*) {
  if (g_pending && !g_running) Start();
}

// clang-format off
EM_JS(void, zb_syncfs_out, (), {
  if (Module['zbStorage'] !== 'indexeddb') { _zb_persistent_files_done(1); return; }
  try {
    FS.syncfs(false, function (err) {
      if (err) console.warn('[zembrolt] storage: ' + err);
      _zb_persistent_files_done(err ? 0 : 1);
    });
  } catch (e) {
    console.warn('[zembrolt] storage: ' + e);
    _zb_persistent_files_done(0);
  }
});

EM_JS(int, zb_storage_durable, (), { return Module['zbStorage'] === 'indexeddb' ? 1 : 0; });

// A hidden page is a game sent to the background (focus and pause events);
// hidden or closed pages copy out at once: a phone may end a hidden tab
// without another word.
EM_JS(void, zb_watch_page, (), {
  document.addEventListener('visibilitychange', function () {
    _zb_page_visible(document.visibilityState === 'hidden' ? 0 : 1);
  });
  window.addEventListener('pagehide', function () { _zb_page_visible(0); });
});
// clang-format on

void Start() {
  const double now = emscripten_get_now();
  if (now - g_lastStartMs < kMinIntervalMs) {
    // Once a second at most: the copy waits for the rest of the second.
    emscripten_async_call(Tick, nullptr, static_cast<int>(kMinIntervalMs - (now - g_lastStartMs)) + 1);
    return;
  }
  g_pending = false;
  g_running = true;
  g_lastStartMs = now;
  zb_syncfs_out();
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void zb_page_visible(int visible) {
  static bool hidden = false;
  if (hidden == !visible) return;
  hidden = !visible;
  if (World* w = World::Current()) {
    w->SendApplicationFocus(!hidden);
    w->SendApplicationPause(hidden);
  }
  if (hidden) {
    // Whatever the game still holds goes into the file, then out of the page.
    if (SettingsStore::HasMain()) SettingsStore::Main().Save();
    PersistentFiles::FlushNow();
  }
}

namespace {
struct WatchPage {
  WatchPage() { zb_watch_page(); }
} g_watchPage;
}  // namespace

void PersistentFiles::Committed() {
  g_pending = true;
  if (!g_running) Start();
}

void PersistentFiles::FlushNow() {
  g_pending = true;
  if (g_running) return;  // the running copy's end starts the next one
  g_lastStartMs = -1e9;
  Start();
}

int PersistentFiles::FailedFlushes() { return g_failed; }

bool PersistentFiles::Durable() { return zb_storage_durable() != 0; }

}  // namespace zb
