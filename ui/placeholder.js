// Until the notes page lands: unlock with the empty PIN when none is chosen,
// and say how many notes the store holds.
"use strict";
(async function () {
  const status = document.getElementById("status");
  const meta = await window.host.checkMeta();
  if (meta.has_pin === true) {
    status.textContent = "A PIN is set; the notes page is not built yet.";
    return;
  }
  const result = await window.host.unlock("");
  status.textContent = result.success
    ? "Unlocked: " + result.data.notes.length + " notes."
    : "Could not unlock: " + result.error;
})();
