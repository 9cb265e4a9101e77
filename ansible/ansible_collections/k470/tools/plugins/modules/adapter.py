#!/usr/bin/python
# -*- coding: utf-8 -*-
# The settings of one adapter, through k470ctl on the control node: every
# rule, value check, apply order and message is k470ctl's, so this module
# only reads, asks k470ctl to set, and reads again.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: adapter
short_description: Configure a K471/K475 DECT data adapter through k470ctl
description:
  - Reads the settings of one adapter, sets what differs from the wanted
    settings (C(settings), C(name)) or from a snapshot file (C(snapshot)),
    and returns the settings before and after, with the adapter's
    identification.
  - "Runs on the control node (C(connection: local) or
    C(delegate_to: localhost)); one inventory host stands for one adapter,
    named by its C(port). Every reading and setting is done by C(k470ctl
    --json), with the rules and messages of the configuration program; a
    value the adapter does not take is refused by k470ctl before anything
    is sent."
  - Each call of k470ctl finds the adapter on its port, works, and returns
    the adapter to its operating state before it ends, whatever happens;
    the probe takes a little over two seconds per call.
  - Values equal to what the adapter reports are not sent, so a second run
    changes nothing.
version_added: "1.0.0"
author:
  - K470 tools developers (@k470-tools)
options:
  port:
    description:
      - The adapter's port, as C(k470ctl --port) takes it, a device
        (C(/dev/ttyUSB0), a C(/dev/serial/by-id) path, C(COM1)) or a network
        port C(rfc2217://HOST:PORT), with C(?lines=ignore) for a server that
        passes no modem lines.
    type: str
    required: true
  settings:
    description:
      - The settings to make, with the keys and values of C(k470ctl set)
        (see k470ctl(1), SETTINGS) - C(mode), C(bit-rate), C(format),
        C(data-bits), C(parity), C(stop-bits), C(flow-control),
        C(local-flow-control), C(name), C(partner-name), C(release-time).
        An underscore in a key counts as a hyphen (C(bit_rate)).
      - Values are given as to k470ctl, by number or by text; C(true) and
        C(false) are C(on) and C(off).
      - Only what differs from the adapter is sent; the operating mode's
        settings go out as the operating-mode page applies them.
    type: dict
  snapshot:
    description:
      - A snapshot file made by C(k470ctl snapshot) to restore, as
        C(k470ctl restore) does; only what differs is sent.
      - A snapshot of another adapter model is refused.
    type: path
  name:
    description:
      - The local station's name; the same as C(settings.name), and with
        C(snapshot) it takes the place of the snapshot's name.
      - At most 20 plain ASCII characters, no comma.
    type: str
  k470ctl:
    description:
      - The k470ctl program; by default the one found on the control node's
        PATH.
    type: path
notes:
  - Supports check mode - the adapter is read, and k470ctl's dry run says
    what would be sent and what the settings would then be; nothing else is
    sent.
  - Supports diff mode - before and after, as the adapter reports them or,
    in check mode, as they would be.
  - k470ctl honours K470_LOCK_DIR and the port locks of other programs; an
    adapter in use by another program fails its host.
  - Give one port to one host only; two hosts on one adapter would fight
    for it.
requirements:
  - k470ctl (package k470-tools) on the control node
seealso:
  - name: k470ctl(1)
    description: The command line this module runs.
    link: file:///usr/share/doc/k470-tools/k470ctl-json.md
"""

EXAMPLES = r"""
- name: Direct connection at 38400 bit/s, named after the host
  k470.tools.adapter:
    port: "{{ adapter_port }}"
    name: "{{ inventory_hostname }}"
    settings:
      mode: 0
      bit-rate: 38400
      format: 8N1
      flow-control: 2
  delegate_to: localhost

- name: An adapter behind ser2net, made like the golden one
  k470.tools.adapter:
    port: rfc2217://gateway.example.org:2001
    snapshot: files/golden.json
  delegate_to: localhost

- name: Only read (nothing to set) and show the identification
  k470.tools.adapter:
    port: /dev/serial/by-id/usb-FTDI_K475-if00-port0
  delegate_to: localhost
  register: found
"""

RETURN = r"""
changed:
  description: Whether a setting was sent (in check mode - would be sent).
  returned: always
  type: bool
port:
  description: The port as given.
  returned: always
  type: str
  sample: rfc2217://127.0.0.1:2001?lines=ignore
before:
  description:
    - The settings the adapter reported before, as in a snapshot -
      C(mode), C(bit_rate), C(character_format), C(flow_control) (these
      three only in the direct mode), C(local_flow_control), C(name),
      C(release_time).
  returned: when the adapter was read
  type: dict
  sample:
    mode: 2
    bit_rate: null
    character_format: null
    flow_control: null
    local_flow_control: false
    name: Lager
    release_time: 30
after:
  description:
    - The settings the adapter reports after the run, read again when
      something was sent; in check mode those the changes would leave.
  returned: when the adapter was read
  type: dict
adapter:
  description:
    - The adapter's identification - C(product), C(product_code), C(model)
      (C(v24), C(usb)), C(type) (C(base), C(handset)), C(name),
      C(hardware_version), C(firmware_version).
  returned: when the adapter was read
  type: dict
  sample:
    product: Lumora K471 Data
    product_code: _V_2_4_
    model: v24
    type: handset
    name: Lager
    hardware_version: HW 2.1
    firmware_version: "02.14"
commands:
  description:
    - What k470ctl sent (in check mode - would send), one item per command
      line - C(line), C(result), C(setting), C(change) in words.
  returned: when the adapter was read
  type: list
  elements: dict
  sample:
    - line: AT+KDV24\R8
      result: ok
      setting: bit-rate
      change: bit rate 19200 -> 38400
notes:
  description: What k470ctl's rules changed besides what was asked.
  returned: when the adapter was read
  type: list
  elements: str
rc:
  description: k470ctl's exit status, when it failed.
  returned: failure
  type: int
stderr:
  description: What k470ctl said on standard error, when it failed.
  returned: failure
  type: str
"""

import json

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_text


def setting_arguments(settings, name):
    """KEY=VALUE arguments of k470ctl set, in the order given."""
    merged = {}
    for key, value in (settings or {}).items():
        key = to_text(key).replace("_", "-")
        if key in merged:
            raise ValueError("settings: %s is given twice" % key)
        if value is None:
            raise ValueError("settings: %s has no value" % key)
        if isinstance(value, bool):
            value = "on" if value else "off"
        merged[key] = to_text(value)
    if name is not None:
        if "name" in merged and merged["name"] != name:
            raise ValueError("name and settings.name differ: %s, %s" % (name, merged["name"]))
        merged["name"] = name
    return ["%s=%s" % item for item in merged.items()]


def changes_text(commands):
    """The diff of a check run: k470ctl's own words for each change."""
    return "".join("%s\n" % command.get("change") for command in commands)


class K470ctl(object):
    def __init__(self, module, binary, port):
        self.module = module
        self.binary = binary
        self.port = port

    def run(self, arguments, data=None):
        """The JSON document k470ctl printed; fails the host with k470ctl's
        message on any status but 0."""
        command = [self.binary, "--json", "--port", self.port] + arguments
        rc, out, err = self.module.run_command(command, data=data, binary_data=True, encoding="utf-8")
        if rc != 0:
            said = [line.strip() for line in err.splitlines() if line.strip()]
            reason = "\n".join(line[len("k470ctl: "):] if line.startswith("k470ctl: ") else line for line in said)
            self.module.fail_json(
                msg="%s: k470ctl %s failed (status %d): %s" % (self.port, arguments[0], rc, reason or "no reason given"),
                rc=rc, stderr=err, port=self.port, cmd=command)
        try:
            return json.loads(out)
        except ValueError as error:
            self.module.fail_json(msg="%s: k470ctl %s printed no JSON document: %s" % (self.port, arguments[0], error),
                                  stdout=out, stderr=err, port=self.port)

    def snapshot(self):
        return self.run(["snapshot", "-"])


def main():
    module = AnsibleModule(
        argument_spec=dict(
            port=dict(type="str", required=True),
            settings=dict(type="dict"),
            snapshot=dict(type="path"),
            name=dict(type="str"),
            k470ctl=dict(type="path"),
        ),
        mutually_exclusive=[("settings", "snapshot")],
        supports_check_mode=True,
    )
    params = module.params
    binary = params["k470ctl"] or module.get_bin_path("k470ctl", required=True)

    change = None  # the arguments of set or restore; None: only read
    data = None
    if params["snapshot"] is not None:
        change = ["restore", params["snapshot"]]
        if params["name"] is not None:
            # The snapshot with the name in its place, handed over on
            # standard input; k470ctl checks the rest of it as always.
            try:
                with open(params["snapshot"], "rb") as stream:
                    document = json.loads(stream.read(65537).decode("utf-8"))
                document["settings"]["name"] = params["name"]
            except (OSError, ValueError, KeyError, TypeError) as error:
                module.fail_json(msg="%s: the snapshot %s cannot take the name: %s"
                                 % (params["port"], params["snapshot"], error))
            change = ["restore", "-"]
            data = json.dumps(document)
    else:
        try:
            arguments = setting_arguments(params["settings"], params["name"])
        except ValueError as error:
            module.fail_json(msg="%s: %s" % (params["port"], error), port=params["port"])
        if arguments:
            change = ["set"] + arguments

    k470ctl = K470ctl(module, binary, params["port"])
    read = k470ctl.snapshot()
    result = dict(changed=False, port=params["port"], adapter=read.get("identification"),
                  before=read.get("settings"), after=read.get("settings"), commands=[], notes=[])
    if change is not None:
        if module.check_mode:
            change.insert(1, "--dry-run")
        done = k470ctl.run(change, data=data)
        result["commands"] = done.get("commands", [])
        result["notes"] = done.get("notes", [])
        result["changed"] = bool(result["commands"])
        if result["changed"]:
            # k470ctl reads the adapter again after a run, and says in a dry
            # run what the commands would leave.
            result["after"] = done.get("settings")
    if module._diff and result["changed"]:
        result["diff"] = [dict(before=result["before"], after=result["after"],
                               before_header=params["port"], after_header=params["port"])]
        if module.check_mode:
            # What is not sent is also said in k470ctl's words.
            result["diff"].append(dict(prepared=changes_text(result["commands"])))
    module.exit_json(**result)


if __name__ == "__main__":
    main()
