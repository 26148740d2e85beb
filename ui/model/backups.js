// Backups taken by the host: before each step that can remove notes in bulk
// (emptying Trash, the 30-day purge, a PIN change or removal, a restore),
// and by hand. The host takes them in the order of the page's calls, so a
// backup asked for just before a step holds the notes as they were saved
// before it, without the step waiting for it.
"use strict";

const Backups = {
  available() { return Boolean(window.host) && typeof window.host.backupNow === "function"; },

  // Asks for a backup and goes on at once: the host records a failure, and
  // Settings → Data shows it.
  before(reason) {
    if (this.available()) Host.call("backupNow", reason);
  },

  // A backup whose outcome the step waits for: {success, name, time} or
  // {success: false, error}.
  async take(reason) {
    if (!this.available()) return { success: false, error: Util.t("backupsUnavailable") };
    return Host.call("backupNow", reason);
  },
};

window.Backups = Backups;
