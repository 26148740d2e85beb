// Loaded into a copy of the notes page after its own scripts: types into a
// note of a large store and lets the autosave run, four times. The first save
// of the day is the one after which the host takes the daily backup; the
// others take none. For each round it records how long the save took as the
// page sees it (until the host's answer) and the longest gap in the page's
// event loop meanwhile. The report is saved as the store's document under the
// PIN "probe".
"use strict";
(function () {
  let last = performance.now();
  let longest = 0;
  let beating = true;
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (beating) channel.port2.postMessage(0);
  };
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  (async function () {
    while (!Lock.unlocked) await sleep(100);
    await sleep(1500);
    const notes = Doc.notes.length;
    const body = document.getElementById("note-body");
    const rounds = [];
    last = performance.now();
    channel.port2.postMessage(0);
    for (let round = 0; round < 4; round++) {
      for (let key = 0; key < 5; key++) {
        body.value += "x";
        body.dispatchEvent(new Event("input", { bubbles: true }));
        await sleep(60);
      }
      longest = 0;
      const started = performance.now();
      await Saver.saveNow();
      rounds.push({ save_ms: performance.now() - started, longest_gap_ms: longest });
      await sleep(500);
    }
    beating = false;
    const report = { notes, rounds };
    await window.host.saveStore("probe", { settings: {}, notes: [], report });
    Doc.close();
    window.orvendaBeforeClose = async () => true;
    document.title = "probe done";
  })();
})();
