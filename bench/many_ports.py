#!/usr/bin/env python3
"""k470ctl on many ports beside one, against paced k470sim instances.

  restore   one snapshot onto 8 adapters beside onto 1 (each run sends the
            same two settings: the runs alternate between two snapshots)
  info      32 adapters beside 1

Each figure is the median of 3 runs of the whole k470ctl; CPU (user +
system) from wait4, the peak resident memory from /proc (VmHWM). Prints key=value lines.

  bench/many_ports.py --ctl PATH --sim PATH [--work DIR]
"""
import argparse, json, os, shutil, statistics, subprocess, sys, tempfile, time

parser = argparse.ArgumentParser()
parser.add_argument("--ctl", required=True)
parser.add_argument("--sim", required=True)
parser.add_argument("--work")
parser.add_argument("--runs", type=int, default=3)
args = parser.parse_args()
work = args.work or tempfile.mkdtemp(prefix="k470-many-")
os.makedirs(f"{work}/locks", exist_ok=True)
env = dict(os.environ, K470_LOCK_DIR=f"{work}/locks", K470_SETTINGS=f"{work}/Lumora.reg", K470_PORTS="")

sims = []
def start(count):
    """count paced simulators on pseudo-terminals, linked as work/pN."""
    for i in range(count):
        link = f"{work}/p{i}"
        child = subprocess.Popen([args.sim, "--pace", "--link", link, "--set", f"station S{i} type=base"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        child.stdout.readline()  # the terminal's path: it is served
        sims.append(child)
    return [f"{work}/p{i}" for i in range(count)]

def run(ports, arguments):
    command = [args.ctl]
    for port in ports:
        command += ["-p", port]
    start = time.monotonic()
    child = subprocess.Popen(command + arguments, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # The peak of k470ctl's own memory: wait4's would be the larger of it
    # and this script's, which the child had until its exec.
    peak = 0
    while True:
        try:
            for line in open(f"/proc/{child.pid}/status"):
                if line.startswith("VmHWM:"):
                    peak = max(peak, int(line.split()[1]))
        except OSError:
            pass
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid != 0:
            break
        time.sleep(0.02)
    wall = time.monotonic() - start
    error = child.stderr.read().decode()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"k470ctl {' '.join(arguments)} on {len(ports)} ports: status {status}\n{error}")
    return wall, usage.ru_utime + usage.ru_stime, peak

def measure(ports, arguments_of_run):
    samples = [run(ports, arguments_of_run(i)) for i in range(args.runs)]
    return (statistics.median(s[0] for s in samples), statistics.median(s[1] for s in samples),
            statistics.median(s[2] for s in samples))

try:
    ports = start(32)
    # Two snapshots that differ from each other in the bit rate and the name.
    subprocess.run([args.ctl, "-p", ports[0], "snapshot", f"{work}/base.json"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    base = json.load(open(f"{work}/base.json"))
    for name, rate in (("A", 38400), ("B", 9600)):
        snapshot = json.loads(json.dumps(base))
        snapshot["settings"].update(mode=0, bit_rate=rate, character_format="8N1", flow_control=2,
                                    name=f"Bench{name}")
        json.dump(snapshot, open(f"{work}/{name}.json", "w"))
    # Into the direct mode first, so every measured run sends the same.
    run(ports[:8], ["restore", f"{work}/B.json"])
    restore = lambda i: ["restore", f"{work}/{'AB'[i % 2]}.json"]
    r1 = measure(ports[:1], restore)
    if args.runs % 2:
        run(ports[:1], restore(1))  # the one port where the eight start
    r8 = measure(ports[:8], restore)
    i1 = measure(ports[:1], lambda i: ["info"])
    i32 = measure(ports, lambda i: ["info"])
finally:
    for child in sims:
        child.terminate()
    for child in sims:
        child.wait()
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)

for key, (wall, cpu, rss), count in (("restore1", r1, 1), ("restore8", r8, 8), ("info1", i1, 1), ("info32", i32, 32)):
    print(f"{key}_wall_s={wall:.3f}")
    print(f"{key}_cpu_ms_per_port={cpu * 1000 / count:.1f}")
    print(f"{key}_peak_kib={rss}")
print(f"restore_ratio={r8[0] / r1[0]:.3f}")
print(f"info_ratio={i32[0] / i1[0]:.3f}")
# What each port beyond the first adds to the peak.
print(f"restore_kib_per_extra_port={(r8[2] - r1[2]) / 7:.0f}")
print(f"info_kib_per_extra_port={(i32[2] - i1[2]) / 31:.0f}")
