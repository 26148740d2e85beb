"""Runs the desktop program for the window benchmarks: Xvfb and a temporary
HOME with a sample store, the program started with its output read on a
thread, the memory of its process tree, and its stop, engine processes
included."""

import contextlib
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

UNLOCKED = "Unlocked storage successfully"
REPORT_SAVED = "[Host API] Saved 0 notes to disk successfully."  # a bench page's report has no notes


def start_xvfb():
    # BENCH_DISPLAYS=first-last keeps to the displays one may use on a shared machine.
    first, last = (int(n) for n in os.environ.get("BENCH_DISPLAYS", "150-199").split("-"))
    for number in range(first, last + 1):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        process = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                return process, f":{number}"
            time.sleep(0.05)
        process.kill()
    raise RuntimeError("could not start Xvfb")


@contextlib.contextmanager
def window_home(prefix):
    """Yields an empty temporary HOME and the environment the program runs in there, on a display of
    its own; both are gone afterwards."""
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp(prefix=prefix)
    try:
        env = dict(os.environ, HOME=home, DISPLAY=display, NO_AT_BRIDGE="1")
        env.pop("XDG_RUNTIME_DIR", None)
        yield home, env
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


def import_sample(make_sample, cli, env, notes, pin=None, **fields):
    """Imports a sample document of `notes` notes, with `fields` added, as the store in env's HOME.
    Without a PIN the page unlocks it at once with the empty one. Returns the document's file."""
    document = json.loads(subprocess.run([make_sample, str(notes)], capture_output=True, check=True).stdout)
    if pin is None:
        document["settings"]["has_pin"] = False
    document.update(fields)
    path = os.path.join(env["HOME"], "notes.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(document, f, ensure_ascii=False)
    subprocess.run([cli, "import", path], input=(pin or "") + "\n", text=True, env=env, check=True,
                   capture_output=True)
    return path


def copy_program(app, base):
    """Copies the program into base, with the engine's module and the bridge's page-side part
    (web-extensions/) when they were built."""
    shutil.copy(app, os.path.join(base, "orvenda"))
    engine = os.path.join(os.path.dirname(app), "liborvenda-engine.so")
    if os.path.exists(engine):
        shutil.copy(engine, base)
    extensions = os.path.join(os.path.dirname(app), "web-extensions")
    if os.path.isdir(extensions):
        shutil.copytree(extensions, os.path.join(base, "web-extensions"))
    return os.path.join(base, "orvenda")


def private_mb(pid):
    """The memory this process has written and holds alone (Private_Dirty), in MB: unlike PSS (and the
    clean pages of USS), it does not move when other programs on the machine map the same libraries,
    so it compares runs taken while the machine was shared."""
    with open(f"/proc/{pid}/smaps_rollup") as f:
        return sum(int(line.split()[1]) for line in f if line.startswith("Private_Dirty")) / 1024


def descendants(pid):
    """pid and every process under it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def running(pid):
    """True while the process exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def pss_mb(pid):
    """PSS of a process, in MB, and its command name."""
    with open(f"/proc/{pid}/smaps_rollup") as f:
        kb = int(re.search(r"^Pss:\s+(\d+) kB", f.read(), re.M).group(1))
    with open(f"/proc/{pid}/comm") as f:
        return kb / 1024, f.read().strip()


def cpu_ms(pid):
    """CPU time (user and system) in ms of a process and every process under it."""
    total = 0
    for each in descendants(pid):
        try:
            with open(f"/proc/{each}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")
        except (OSError, ValueError, IndexError):
            pass
    return total


def xdotool(env, *args):
    subprocess.run(["xdotool", *args], env=env, check=True)


class Program:
    """A window program started with its output read on a thread, so that waiting for a line can time out."""

    def __init__(self, command, env):
        self.env = env
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True, encoding="utf-8", errors="replace")
        self.seen = []  # (seconds since the start, line) of every line waited through
        self._lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self._lines.put((time.monotonic() - self.started, line.rstrip("\n")))
        self._lines.put(None)

    def wait_for(self, text, timeout):
        """Seconds from the start to the first line with `text` not waited through before."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                item = self._lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise RuntimeError(f"no {text!r} after {timeout} s: {self.seen}") from None
            if item is None:
                raise RuntimeError(f"the program ended before {text!r}: {self.seen}")
            self.seen.append(item)
            if text in item[1]:
                return item[0]

    def window(self):
        """The id of the program's visible window, once it has one."""
        while True:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                                   env=self.env, capture_output=True, text=True).stdout.split()
            time.sleep(0.1)
            if found:
                return found[0]

    def pss_by_name(self):
        """PSS in MB of every process of the program, its engine's included, summed by command name."""
        memory = {}
        for pid in descendants(self.process.pid):
            try:
                mb, name = pss_mb(pid)
                memory[name] = memory.get(name, 0) + mb
            except (OSError, AttributeError):
                pass
        return memory

    def private_mb(self):
        """Private_Dirty in MB of every process of the program, summed (see private_mb)."""
        total = 0.0
        for pid in descendants(self.process.pid):
            try:
                total += private_mb(pid)
            except OSError:
                pass
        return total

    def stop(self, sig=signal.SIGTERM, timeout=30):
        """Stops the program (killed if it is not gone after `timeout` s) and waits up to 10 s for its
        engine's processes: they may outlive it for a moment, and pages they still share would make the
        next run's PSS look smaller."""
        pids = descendants(self.process.pid) if self.process.poll() is None else []
        if pids:
            self.process.send_signal(sig)
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        deadline = time.monotonic() + 10
        while any(running(pid) for pid in pids) and time.monotonic() < deadline:
            time.sleep(0.05)


def run_report_page(app, env, timeout=600):
    """Runs the program with a bench page until the page has saved its report; returns the lines
    printed until then, each with the seconds since the start."""
    program = Program([app], env)
    try:
        program.wait_for(REPORT_SAVED, timeout)
    finally:
        program.stop()
    return program.seen


def read_report(cli, env, pin):
    """The report a bench page saved as the store's document, under `pin`; exits when there is none."""
    exported = subprocess.run([cli, "export"], input=pin + "\n", text=True, encoding="utf-8", env=env,
                              capture_output=True)
    if exported.returncode != 0:
        raise SystemExit(f"could not read the report: {exported.stderr.strip()}")
    return json.loads(exported.stdout)["report"]
