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

// The level's package (level.data + level.js, cmake/web/GamePage.cmake) is
// fetched once the game runs, while the age gate and the menu show; a level
// load waits for it (engine/platform/web/AssetPackages.cpp reads
// Module.zbPackages). After three failed tries the package is marked failed
// with the reason (a level load then fails with it) and the page keeps
// trying, less and less often; when the game asks again it tries at once.
Module['zbPackages'] = {};
Module['zbPackageData'] = {};
Module['zbFetchPackage'] = function (name) {
  var p = Module['zbPackages'][name];
  if (p && p.state !== 'failed') return;
  if (p) {
    clearTimeout(p.timer);
    p.state = 'loading';
    p.go();
    return;
  }
  p = Module['zbPackages'][name] = { state: 'loading', error: '', bytes: 0, timer: 0, inFlight: false };
  var attempt = 0;
  function fail(why) {
    p.inFlight = false;
    if (++attempt >= 3 && p.state !== 'failed') {
      p.state = 'failed';
      p.error = why;
      console.warn('[zembrolt] package ' + name + ': ' + why + '; trying again');
    }
    p.timer = setTimeout(go, Math.min(30000, 1000 * Math.pow(2, attempt - 1)));
  }
  function go() {
    if (p.inFlight) return;
    p.inFlight = true;
    fetch(name + '.data', { cache: 'no-cache' }).then(function (r) {
      if (!r.ok) throw new Error(name + '.data: HTTP ' + r.status);
      return r.arrayBuffer();
    }).then(function (data) {
      p.bytes = data.byteLength;
      Module['zbPackageData'][name + '.data'] = data;
      // The package's script unpacks the files while it runs (the data is
      // already here, see getPreloadedPackage below).
      var s = document.createElement('script');
      s.src = name + '.js';
      s.onload = function () {
        if (Module['zbPackageData'][name + '.data']) return fail(name + '.js did not take its data');
        p.inFlight = false;
        p.state = 'ready';
        p.readyAt = performance.now();
      };
      s.onerror = function () { fail(name + '.js could not be loaded'); };
      document.head.appendChild(s);
    }).catch(function (e) { fail(String(e && e.message || e)); });
  }
  p.go = go;
  go();
};
// A package's script asks for its data here first.
Module['getPreloadedPackage'] = function (remoteName) {
  var data = Module['zbPackageData'][remoteName] || null;
  delete Module['zbPackageData'][remoteName];
  return data;
};
Module['postRun'] = Module['postRun'] || [];
Module['postRun'].push(function () { Module['zbFetchPackage']('level'); });
