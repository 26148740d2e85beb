// Calls to the desktop host. Every call settles: with the host's result record,
// or with a failure record when the host fails or does not answer in time, so
// that no save, lock or wipe waits forever on a lost reply.
"use strict";

const Host = {
  TIMEOUT_MS: 30000,

  async call(method, ...args) {
    let timer = 0;
    const late = new Promise((resolve) => {
      timer = setTimeout(() => resolve({ success: false, error: Util.t("hostNoAnswer"), timedOut: true }),
        Host.TIMEOUT_MS);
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
