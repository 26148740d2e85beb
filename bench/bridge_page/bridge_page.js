// Times page-to-host round trips with a large store: unlock (the whole
// document comes back), saveStore of that document (it goes out), and
// checkMeta as the cost of a call that carries almost nothing. The same
// document's JSON.stringify and JSON.parse in the page are timed too, as the
// share of a round trip the page itself spends. The page's clock ticks in whole
// milliseconds, so a checkMeta run is a batch of calls, counted per call. The timings are saved as the
// store's document under the PIN "report" for the script to read back.
"use strict";
(async function () {
  const host = window.host;
  const PIN = "bench";
  const report = {};
  const check = (what, result) => {
    if (!result || result.success !== true) throw new Error(what + ": " + JSON.stringify(result));
    return result;
  };
  try {
    // A first unlock warms up both sides and says how many runs to make.
    const doc = check("unlock", await host.unlock(PIN)).data;
    const runs = doc.bench_runs || 5;
    const text = JSON.stringify(doc);
    report.notes = doc.notes.length;
    report.bytes = new TextEncoder().encode(text).length;

    const timings = { unlock: [], saveStore: [], checkMeta: [], stringify: [], parse: [] };
    const time = async (name, call, batch = 1) => {
      for (let i = 0; i < runs; i++) {
        const started = performance.now();
        let result;
        for (let j = 0; j < batch; j++) result = await call();
        timings[name].push((performance.now() - started) / batch);
        if (name === "unlock" && result.data.notes.length !== report.notes) throw new Error("unlock: notes lost");
      }
    };
    await time("unlock", async () => check("unlock", await host.unlock(PIN)));
    await time("saveStore", async () => check("saveStore", await host.saveStore(PIN, doc)));
    await time("checkMeta", () => host.checkMeta(), 100);
    await time("stringify", () => JSON.stringify(doc));
    await time("parse", () => JSON.parse(text));
    report.timings = timings;
  } catch (e) {
    report.exception = String(e);
  }
  await host.saveStore("report", { settings: {}, notes: [], report: report });
})();
