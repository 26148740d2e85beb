// A page whose closing hook never answers: it saves one note, then hangs the
// close. The host must still close within its bound and write what it holds.
"use strict";
window.orvendaBeforeClose = () => new Promise(() => {});
(async function () {
  await window.host.unlock("");
  await window.host.saveStore("", { settings: {}, notes: [{ title: "saved before the close" }] });
  document.title = "saved";
})();
