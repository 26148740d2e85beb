// Calls to the desktop host. Every call settles: with the host's result record,
// or with a failure record when the host fails or does not answer in time, so
// that no save, lock or wipe waits forever on a lost reply.
"use strict";

const Host = {
  TIMEOUT_MS: 30000,

  async call(method, ...args) { return this.within(Host.TIMEOUT_MS, method, args); },

  // A call that shows a file dialog: the user takes the time they need.
  async callLong(method, ...args) { return this.within(0, method, args); },

  async within(ms, method, args) {
    let timer = 0;
    const late = new Promise((resolve) => {
      if (ms) timer = setTimeout(() => resolve({ success: false, error: Util.t("hostNoAnswer"), timedOut: true }), ms);
    });
    try {
      const result = await Promise.race([window.host[method](...args), late]);
      return result && typeof result === "object" ? result : { success: false, error: String(result) };
    } catch (e) {
      return { success: false, error: String(e && e.message ? e.message : e) };
    } finally {
      clearTimeout(timer);
    }
  },

  errorText(result) {
    if (result && typeof result.error === "string" && result.error) return result.error;
    return Util.t("diskWriteFailed");
  },
};

window.Host = Host;
