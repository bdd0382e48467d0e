// Runs before the game's main(): the settings folder lives in the browser's
// IndexedDB (IDBFS at /data), read in before main() opens the store.
// Module.zbStorage says how that went: "indexeddb" or "memory" (the browser
// refused IndexedDB: private mode, quota, disabled; the game then runs on
// memory and says so).
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  FS.mkdir('/data');
  Module['zbStorage'] = 'memory';
  try {
    if (typeof indexedDB === 'undefined') throw new Error('no IndexedDB in this browser');
    FS.mount(IDBFS, {}, '/data');
  } catch (e) {
    console.warn('[zembrolt] storage: ' + e + '; progress stays in memory');
    return;
  }
  addRunDependency('zb-syncfs');
  FS.syncfs(true, function (err) {
    if (err) console.warn('[zembrolt] storage: IndexedDB could not be read (' + err + '); progress stays in memory');
    else Module['zbStorage'] = 'indexeddb';
    removeRunDependency('zb-syncfs');
  });
});
