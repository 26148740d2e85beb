// Loaded into a copy of the notes page after its own scripts: types into a
// note of a large store as a person would (input events on the text), lets
// each autosave run, and records how long the page's main thread was busy in
// one go, by a heartbeat that notices every gap in the event loop. It also
// times the save's own task (building what is sent) and the list's refresh.
// The report is saved as the store's document under the PIN "probe".
"use strict";
(function () {
  const LONG_MS = 50;
  const gaps = [];
  let last = performance.now();
  let beating = true;
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    if (now - last > LONG_MS) gaps.push(Math.round(now - last));
    last = now;
    if (beating) channel.port2.postMessage(0);
  };

  const timed = (object, name, into) => {
    const original = object[name];
    object[name] = function (...args) {
      const started = performance.now();
      try { return original.apply(this, args); } finally { into.push(performance.now() - started); }
    };
  };
  const tasks = { send: [], refresh: [], edit: [] };
  timed(Saver, "send", tasks.send);
  timed(List, "refresh", tasks.refresh);
  timed(Editor, "onEdit", tasks.edit);

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  (async function () {
    while (!Lock.unlocked) await sleep(100);
    await sleep(1500);
    const notes = Doc.notes.length;
    const body = document.getElementById("note-body");
    last = performance.now();
    channel.port2.postMessage(0);
    for (let round = 0; round < 8; round++) {
      for (let key = 0; key < 5; key++) {
        body.value += "x";
        body.dispatchEvent(new Event("input", { bubbles: true }));
        await sleep(60);
      }
      await sleep(1600);  // the autosave a second after typing stops, and its answer
    }
    beating = false;
    const report = { notes, long_gaps: gaps, tasks };
    await window.host.saveStore("probe", { settings: {}, notes: [], report });
    // The page lets go of its notes, so that closing (which ends the editing
    // session, and may save) leaves the report as the store.
    Doc.close();
    window.orvendaBeforeClose = async () => true;
    document.title = "probe done";
  })();
})();
