#!/usr/bin/env python3
"""The collection k470.tools with Debian's ansible-core, end to end.

Four k470sim adapters, each behind a ser2net of its own on 127.0.0.1, and a
fifth host whose address refuses connections, are configured by
ansible-playbook (forks 4) through the module k470.tools.adapter and the
k470ctl of this build:

  - check mode (with --diff): every adapter would change, the unreachable
    host fails alone, and no setting command reaches a simulator;
  - the run: every adapter changes, before and after as the adapter
    reports them, the unreachable host fails alone with its address and the
    reason;
  - the same run again: nothing changes;
  - a value k470ctl refuses fails its host with k470ctl's message, and
    nothing is sent;
  - a snapshot with each station's name in its place: changed once, then
    not;
  - ansible-doc shows the module's documentation, ansible-lint passes the
    collection (offline).

Everything runs in a temporary directory (HOME, Ansible's temporary files,
lock files) and is ended and removed at the end.

Usage: ansible_test.py K470CTL K470SIM COLLECTIONS_DIR PLAYBOOK
"""

import json
import re
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SER2NET = "/usr/sbin/ser2net"
ADAPTERS = 4

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return condition


def wait_until(predicate, seconds):
    until = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > until:
            return False
        time.sleep(0.02)
    return True


def listening_inodes(port):
    """Socket inodes listening on 127.0.0.1:port, from the kernel's table
    (looking does not take the server's one connection)."""
    wanted = "0100007F:%04X" % port
    inodes = set()
    with open("/proc/net/tcp") as table:
        next(table)
        for line in table:
            fields = line.split()
            if fields[1] == wanted and fields[3] == "0A":
                inodes.add(fields[9])
    return inodes


def socket_inodes(pid):
    inodes = set()
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    except OSError:
        pass
    return inodes


class Rig:
    def __init__(self, k470ctl, k470sim, collections, playbook):
        self.k470ctl = os.path.abspath(k470ctl)
        self.k470sim = os.path.abspath(k470sim)
        self.collections = os.path.abspath(collections)
        self.playbook = os.path.abspath(playbook)
        self.work = tempfile.mkdtemp(prefix="k470-ansible-")
        self.children = []
        self.refusing = None
        for sub in ("locks", "home", "ansible-tmp"):
            os.mkdir(os.path.join(self.work, sub))
        env = dict(os.environ)
        env.update({
            # k470ctl on PATH: the module's default.
            "PATH": os.path.dirname(self.k470ctl) + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
            "HOME": os.path.join(self.work, "home"),
            "XDG_CONFIG_HOME": os.path.join(self.work, "home", ".config"),
            "XDG_CACHE_HOME": os.path.join(self.work, "home", ".cache"),
            "K470_LOCK_DIR": os.path.join(self.work, "locks"),
            "K470_PORTS": "",
            "K470_SETTINGS": os.path.join(self.work, "none.reg"),
            "ANSIBLE_CONFIG": os.path.join(self.work, "ansible.cfg"),
            "ANSIBLE_COLLECTIONS_PATH": self.collections,
            # The collection of an installed package must not stand in for
            # the one of this tree.
            "ANSIBLE_COLLECTIONS_SCAN_SYS_PATH": "false",
            "ANSIBLE_LOCAL_TEMP": os.path.join(self.work, "ansible-tmp"),
            "ANSIBLE_REMOTE_TEMP": os.path.join(self.work, "ansible-tmp"),
            "ANSIBLE_NOCOLOR": "1",
            "ANSIBLE_FORCE_COLOR": "0",
            "NO_COLOR": "1",
        })
        env.pop("ANSIBLE_COLLECTIONS_PATHS", None)
        self.env = env
        with open(env["ANSIBLE_CONFIG"], "w") as cfg:
            cfg.write("[defaults]\nforks = 4\nretry_files_enabled = false\n"
                      "interpreter_python = %s\n" % sys.executable)

    def spawn(self, argv, name):
        out = open(os.path.join(self.work, name + ".out"), "wb")
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                 env=self.env, start_new_session=True)
        out.close()
        self.children.append(child)
        return child

    def end(self, child):
        if child.poll() is None:
            child.send_signal(signal.SIGTERM)
            try:
                child.wait(10)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()

    def start_simulator(self, i):
        link = os.path.join(self.work, "sim%d" % i)
        child = self.spawn([self.k470sim, "--link", link, "--log", self.log(i),
                            "--set", "station Lokal type=handset name=Lokal%d mode=1" % i,
                            "--set", "station Basis type=base name=Zentrale",
                            "--set", "register Lokal at Basis"], "sim%d" % i)
        if not wait_until(lambda: os.path.islink(link) or child.poll() is not None, 10) or child.poll() is not None:
            raise RuntimeError("k470sim %d did not start: %s" % (i, self.read("sim%d.out" % i)))
        return os.readlink(link)

    def start_ser2net(self, i, terminal):
        """ser2net serving the terminal on a free port of 127.0.0.1; the
        port is taken only once this ser2net listens on it (a port another
        program took meanwhile is tried again with another)."""
        for attempt in range(5):
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                port = probe.getsockname()[1]
            config = os.path.join(self.work, "ser2net%d.yaml" % i)
            with open(config, "w") as stream:
                stream.write("connection: &k470\n"
                             "  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                             "  connector: serialdev,%s,19200n81,local\n"
                             "  options:\n"
                             "    mdns: false\n" % (port, terminal))
            child = self.spawn([SER2NET, "-n", "-c", config, "-P", os.path.join(self.work, "ser2net%d.pid" % i)],
                               "ser2net%d-%d" % (i, attempt))
            if wait_until(lambda: child.poll() is not None or
                          listening_inodes(port) & socket_inodes(child.pid), 10) and child.poll() is None:
                return port
            self.end(child)
        raise RuntimeError("ser2net %d could not listen: %s" % (i, self.read("ser2net%d-4.out" % i)))

    def refusing_port(self):
        """A port of 127.0.0.1 that refuses connections and that no other
        program can take meanwhile: bound here, never listened on."""
        self.refusing = socket.socket()
        self.refusing.bind(("127.0.0.1", 0))
        return self.refusing.getsockname()[1]

    def log(self, i):
        return os.path.join(self.work, "sim%d.log" % i)

    def read(self, name):
        try:
            with open(os.path.join(self.work, name), encoding="utf-8", errors="replace") as stream:
                return stream.read()
        except OSError as error:
            return str(error)

    def sim_log(self, i):
        with open(self.log(i), encoding="utf-8", errors="replace") as stream:
            return stream.read()

    def write_inventory(self, ports, refused):
        hosts = {}
        for i, port in enumerate(ports, 1):
            hosts["adapter%d" % i] = {"adapter_port": "rfc2217://127.0.0.1:%d?lines=ignore" % port,
                                      "station": "Halle%d" % i}
        hosts["gone"] = {"adapter_port": "rfc2217://127.0.0.1:%d?lines=ignore" % refused, "station": "Fort"}
        inventory = {"all": {"children": {"adapters": {"hosts": hosts}},
                             "vars": {"ansible_connection": "local"}}}
        self.inventory = os.path.join(self.work, "inventory.json")
        # JSON is YAML: the inventory plugin for YAML reads it.
        with open(self.inventory, "w") as stream:
            json.dump(inventory, stream)
        return hosts

    def playbook_run(self, *arguments, limit=None):
        """ansible-playbook's status, per host its task's result (the one
        task that ran; ansible-core's tree callback writes it) and per host
        its statistics from the recap."""
        self.runs = getattr(self, "runs", 0) + 1
        tree = os.path.join(self.work, "results%d" % self.runs)
        argv = ["ansible-playbook", "-i", self.inventory, self.playbook] + list(arguments)
        if limit:
            argv += ["--limit", limit]
        env = dict(self.env, ANSIBLE_CALLBACKS_ENABLED="tree", ANSIBLE_CALLBACK_TREE_DIR=tree)
        done = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240,
                              cwd=self.work)
        output = done.stdout.decode(errors="replace")
        with open(os.path.join(self.work, "playbook%d.out" % self.runs), "w") as stream:
            stream.write(" ".join(argv) + "\n" + output)
        results = {}
        for host in os.listdir(tree) if os.path.isdir(tree) else []:
            with open(os.path.join(tree, host)) as stream:
                results[host] = json.load(stream)
        stats = {}
        for match in re.finditer(r"^(\S+)\s*:\s*ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)",
                                 output, re.MULTILINE):
            stats[match.group(1)] = {"ok": int(match.group(2)), "changed": int(match.group(3)),
                                     "unreachable": int(match.group(4)), "failures": int(match.group(5))}
        if not stats:
            raise RuntimeError("ansible-playbook %s gave no recap (status %d):\n%s"
                               % (" ".join(arguments), done.returncode, output))
        self.output = output
        return done.returncode, results, stats

    def close(self):
        for child in reversed(self.children):
            self.end(child)
        if self.refusing is not None:
            self.refusing.close()
        if failures:
            print("kept for a look: " + self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)


def setting_lines(results):
    """host -> the command lines k470ctl reported for it."""
    return {host: [command["line"] for command in result.get("commands", [])] for host, result in results.items()}


def run(rig):
    for tool in ("ansible-playbook", "ansible-doc", "ansible-lint"):
        if not check(shutil.which(tool), tool + " is installed by scripts/install-deps.sh"):
            return
    check(os.path.exists(SER2NET), "ser2net is installed by scripts/install-deps.sh")

    ports = [rig.start_ser2net(i, rig.start_simulator(i)) for i in range(1, ADAPTERS + 1)]
    hosts = rig.write_inventory(ports, rig.refusing_port())
    adapters = ["adapter%d" % i for i in range(1, ADAPTERS + 1)]

    # ---- check mode: would change, sends no setting --------------------------------
    status, results, stats = rig.playbook_run("--check", "--diff")
    check(status == 2, "check run: ansible-playbook status %d, not 2 (a host failed)" % status)
    for host in adapters:
        result = results.get(host, {})
        if not check(stats.get(host, {}).get("failures") == 0 and result.get("changed") is True,
                     "check run: %s not changed: %s" % (host, result.get("msg"))):
            continue
        check(result["before"]["mode"] == 1 and result["before"]["name"] == "Lokal" + host[-1],
              "check run: %s before: %s" % (host, result["before"]))
        check(result["after"] == dict(result["before"], mode=0, bit_rate=38400, character_format="8N1",
                                      flow_control=2, name="Halle" + host[-1]),
              "check run: %s after: %s" % (host, result["after"]))
        check(result["adapter"]["type"] == "handset" and result["adapter"]["model"] == "v24",
              "check run: %s adapter: %s" % (host, result["adapter"]))
        check(all(command["result"] == "not sent" for command in result["commands"]),
              "check run: %s commands: %s" % (host, result["commands"]))
        # The diff (which the results on file leave out) is k470ctl's words.
        check('name "Lokal%s" -> "Halle%s"' % (host[-1], host[-1]) in rig.output,
              "check run: no diff for %s:\n%s" % (host, rig.output))
    check("bit rate 19200 -> 38400" in rig.output, "check run: no diff of the bit rate:\n" + rig.output)
    check(stats["gone"]["failures"] == 1 and all(stats[h]["failures"] == 0 for h in adapters),
          "check run: statistics %s" % stats)
    checked = {i: len(rig.sim_log(i)) for i in range(1, ADAPTERS + 1)}
    would = setting_lines(results)

    # ---- the run: every adapter changed, the unreachable host fails alone ---------
    status, results, stats = rig.playbook_run("--diff")
    check(status == 2, "first run: ansible-playbook status %d, not 2" % status)
    for host in adapters:
        result = results.get(host, {})
        i = int(host[-1])
        if not check(stats.get(host, {}).get("failures") == 0 and result.get("changed") is True,
                     "first run: %s not changed: %s" % (host, result.get("msg"))):
            continue
        before, after = result["before"], result["after"]
        check(before["mode"] == 1 and before["bit_rate"] is None and before["name"] == "Lokal%d" % i,
              "first run: %s before: %s" % (host, before))
        check(after == dict(before, mode=0, bit_rate=38400, character_format="8N1", flow_control=2,
                            name="Halle%d" % i),
              "first run: %s after: %s" % (host, after))
        check(all(command["result"] == "ok" for command in result["commands"]),
              "first run: %s commands: %s" % (host, result["commands"]))
        # The diff: the settings before and after, headed by the port.
        check(("--- before: %s" % hosts[host]["adapter_port"]) in rig.output
              and ('+    "name": "Halle%d"' % i) in rig.output and ('-    "name": "Lokal%d"' % i) in rig.output,
              "first run: no diff for %s:\n%s" % (host, rig.output))
        sent = setting_lines(results)[host]
        check(sent == would[host], "first run: %s sent %s, check mode said %s" % (host, sent, would[host]))
        # What the run sent is in the simulator's log after the check run's
        # part, and nothing of it in that part.
        log = rig.sim_log(i)
        for line in sent:
            entry = "> %s<CR>" % line
            check(entry not in log[:checked[i]], "check run: %s reached %s" % (line, host))
            check(entry in log[checked[i]:], "first run: %s not in %s's log" % (line, host))
    gone = results.get("gone", {})
    check(hosts["gone"]["adapter_port"] in gone.get("msg", "")
          and "Connection refused" in gone.get("msg", ""),
          "first run: the unreachable host's failure: %s" % gone.get("msg"))
    check(stats["gone"]["failures"] == 1 and all(stats[h]["changed"] == 1 and stats[h]["failures"] == 0
                                                 for h in adapters),
          "first run: statistics %s" % stats)

    # ---- the same again: nothing changes -------------------------------------------
    status, results, stats = rig.playbook_run(limit="adapters:!gone")
    check(status == 0, "second run: ansible-playbook status %d" % status)
    for host in adapters:
        result = results.get(host, {})
        check(stats.get(host, {}).get("failures") == 0 and result.get("changed") is False and result.get("commands") == []
              and result.get("after") == result.get("before"),
              "second run: %s: %s" % (host, result))
    check(all(stats[h]["changed"] == 0 for h in adapters), "second run: statistics %s" % stats)

    # ---- a value k470ctl refuses: the host fails with its message, nothing sent ---
    before = len(rig.sim_log(1))
    status, results, stats = rig.playbook_run("-e", json.dumps({"wanted": {"bit-rate": 12345}}), limit="adapter1")
    result = results.get("adapter1", {})
    check(status == 2 and stats["adapter1"]["failures"] == 1 and result.get("rc") == 2
          and "bit-rate=12345: not one of the allowed values" in result.get("msg", ""),
          "refused value: status %d, %s" % (status, result.get("msg")))
    check("> AT+KDV24\\R" not in rig.sim_log(1)[before:], "refused value: a bit rate was sent")

    # ---- a snapshot, each station keeping its name: changed once, then not --------
    golden = os.path.join(rig.work, "golden.json")
    made = subprocess.run([rig.k470ctl, "--port", hosts["adapter1"]["adapter_port"], "snapshot", golden],
                          env=rig.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if check(made.returncode == 0, "k470ctl snapshot: %s" % made.stderr.decode(errors="replace")):
        with open(golden) as stream:
            document = json.load(stream)
        document["settings"]["bit_rate"] = 57600
        document["settings"]["name"] = "Gold"
        with open(golden, "w") as stream:
            json.dump(document, stream)
        for attempt, changed in (("restore", True), ("restore again", False)):
            status, results, stats = rig.playbook_run("-e", json.dumps({"golden": golden}), limit="adapters:!gone")
            check(status == 0, "%s: ansible-playbook status %d" % (attempt, status))
            for host in adapters:
                result = results.get(host, {})
                after = result.get("after") or {}
                check(stats.get(host, {}).get("failures") == 0 and result.get("changed") is changed
                      and after.get("bit_rate") == 57600 and after.get("name") == "Halle" + host[-1],
                      "%s: %s: %s" % (attempt, host, result))

    # ---- the documentation, and the lint -------------------------------------------
    doc = subprocess.run(["ansible-doc", "k470.tools.adapter"], env=rig.env, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=120)
    text = doc.stdout.decode(errors="replace")
    check(doc.returncode == 0 and "= port" in text and "EXAMPLES:" in text and "RETURN VALUES:" in text,
          "ansible-doc k470.tools.adapter (status %d): %s" % (doc.returncode, text[:2000]))
    collection = os.path.join(rig.collections, "ansible_collections", "k470", "tools")
    lint = subprocess.run(["ansible-lint", "--offline", "--nocolor", "-p", "."], env=rig.env, cwd=collection,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    check(lint.returncode == 0, "ansible-lint: %s" % lint.stdout.decode(errors="replace"))


def main():
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[-1])
        return 2
    rig = Rig(*sys.argv[1:])
    try:
        run(rig)
    except Exception as error:  # the rig's own troubles are a failure too
        check(False, "%s: %s" % (type(error).__name__, error))
    finally:
        rig.close()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("k470.tools.adapter: check mode, first and second run, refusal, snapshot, documentation and lint "
          "as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
