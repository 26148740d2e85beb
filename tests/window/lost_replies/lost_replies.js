// Loaded twice: the test kills the page's process while the host still works
// through the saves this page sent on its first load, and the host loads the
// page again. The second load asks checkMeta many times at once, under the
// ids the lost page used too, and saves what came back under the PIN "report".
"use strict";
(async function () {
  const host = window.host;
  if (!localStorage.getItem("sent")) {
    localStorage.setItem("sent", "1");
    // Enough work (a key derivation each) to keep the host busy until the next load has asked.
    for (let i = 0; i < 80; i++) host.saveStore("1", { settings: { has_pin: true }, notes: [i] });
    return;
  }
  const answers = await Promise.all(Array.from({ length: 250 }, () => host.checkMeta()));
  const stray = answers.filter((answer) => !("has_pin" in answer));
  await host.saveStore("report", { settings: {}, notes: [], report: { answers: answers.length, stray } });
})();
