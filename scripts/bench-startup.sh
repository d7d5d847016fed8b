#!/usr/bin/env bash
# Start-up benchmark (not a test): the time from process start to the
# page's first command reply, and the peak memory of the process with its
# WebKit helper processes, for the client and for the floor: a bare
# WebKitGTK window that loads one page from a custom scheme and answers one
# script message. Aims: at most 1.15 x the floor's time, at most the floor's
# memory plus 40 MiB.
#
# Each line names how the program's web process paints: the client asks for
# Skia on the CPU on a machine without a GPU (src/shell/rendering/), the
# floor keeps WebKit's default. BENCH_CPU_FLOOR=1 adds, for reference only,
# the floor painting on the CPU too; the aims are always taken against the
# bare floor.
#
#   scripts/bench-startup.sh [RUNS]
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
runs=${1:-5}
# The page is built first: without it the client would embed its minimal
# page, and the figures would not be the real page's.
(cd webui && npm run --silent build >/dev/null)
cmake --preset release >/dev/null
cmake --build --preset release -j "$JOBS" --target varnex varnex-bench-floor >/dev/null

export NO_AT_BRIDGE=1
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" python3 - "$runs" \
  build/release/varnex-bench-floor build/release/varnex 2>/dev/null <<'PY'
import os, select, signal, statistics, subprocess, sys, tempfile, time

runs = int(sys.argv[1])
CPU_PAINTING = "WEBKIT_SKIA_ENABLE_CPU_RENDERING"
# name, binary, variables set for it
programs = [("floor", sys.argv[2], {}), ("varnex", sys.argv[3], {})]
if os.environ.get("BENCH_CPU_FLOOR") == "1":
    programs.append(("floor-cpu", sys.argv[2], {CPU_PAINTING: "1"}))


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def peaks_mib(pid):
    """Peak resident memory of the process and of each WebKit helper it
    started, by process name."""
    peaks = {}
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            name = "program" if p == pid else fields["Name"].strip()
            peaks[name] = peaks.get(name, 0) + int(fields["VmHWM"].split()[0]) / 1024
        except (OSError, KeyError, ValueError):
            pass
    return peaks


def painter(pid):
    """How the program's web process paints, from the variable it was started with."""
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                if not f.read().startswith("WebKitWebProces"):
                    continue
            with open(f"/proc/{p}/environ", "rb") as f:
                env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
        except OSError:
            continue
        value = env.get(CPU_PAINTING.encode())
        return "CPU" if value is not None and value != b"0" else "GPU"
    return "?"


def one_run(binary, data_home, extra):
    env = dict(os.environ, XDG_DATA_HOME=data_home, VARNEX_STARTUP_REPORT=str(time.monotonic_ns()), **extra)
    proc = subprocess.Popen([binary], env=env, stderr=subprocess.PIPE, bufsize=0)
    try:
        deadline = time.monotonic() + 60
        ms, pending = None, b""
        while ms is None:
            # Unbuffered reads: a buffered reader may hold the reply's line
            # while select() waits on the empty pipe.
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([proc.stderr], [], [], left)[0]:
                raise RuntimeError(f"{binary}: no reply within 60 s")
            chunk = os.read(proc.stderr.fileno(), 65536)
            if not chunk:
                raise RuntimeError(f"{binary} ended without a reply")
            *lines, pending = (pending + chunk).split(b"\n")
            for line in lines:
                if ms is None and line.startswith(b"first reply after "):
                    ms = float(line.split()[3])
        time.sleep(1.0)  # let the page settle before reading the peaks
        return ms, peaks_mib(proc.pid), painter(proc.pid)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


# A desktop session has its keyring running already; the client's first
# calls read the stored sign-in from it.
subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"bench",
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

# The two take turns (floor, client, floor, client…), so a change in the
# machine's load falls on both alike.
homes = {name: tempfile.mkdtemp(prefix=f"varnex-bench-{name}-") for name, _, _ in programs}
for name, binary, extra in programs:
    one_run(binary, homes[name], extra)  # warm-up: caches, fonts, the web process binary
all_samples = {name: [] for name, _, _ in programs}
for _ in range(runs):
    for name, binary, extra in programs:
        all_samples[name].append(one_run(binary, homes[name], extra))

results = {}
for name, _, _ in programs:
    samples = all_samples[name]
    times = [ms for ms, _, _ in samples]
    memory = [sum(peaks.values()) for _, peaks, _ in samples]
    parts = sorted({part for _, peaks, _ in samples for part in peaks})
    results[name] = {
        "median": statistics.median(times),
        "min": min(times),
        "max": max(times),
        "memory": statistics.median(memory),
        "memory_min": min(memory),
        "memory_max": max(memory),
        "parts": {part: statistics.median(peaks.get(part, 0) for _, peaks, _ in samples) for part in parts},
        "painting": "/".join(sorted({p for _, _, p in samples})),
    }

print(f"{runs} runs each, taking turns, after one warm-up; medians [lowest-highest];"
      " memory: peak resident, the program and its WebKit processes")
for name, r in results.items():
    parts = ", ".join(f"{part} {mib:.0f}" for part, mib in r["parts"].items())
    print(f"{name:9} first reply {r['median']:5.0f} ms [{r['min']:4.0f}-{r['max']:4.0f}]"
          f"   memory {r['memory']:6.1f} MiB [{r['memory_min']:.0f}-{r['memory_max']:.0f}] ({parts})"
          f"   painting {r['painting']}")
if "floor-cpu" in results:
    ref = results["floor-cpu"]
    client = results["varnex"]
    print(f"reference, against the floor painting on the CPU: {client['median'] / ref['median']:.2f} x,"
          f" {client['memory'] - ref['memory']:+.1f} MiB")
floor, client = results["floor"], results["varnex"]
print(f"time: {client['median'] / floor['median']:.2f} x the floor (aim: at most 1.15 x)")
print(f"memory: {client['memory'] - floor['memory']:+.1f} MiB over the floor (aim: at most +40 MiB)")
PY
