#!/usr/bin/env python3
"""Judges runs of scripts/chaos.sh from what each left in its folder: the
simulated port's log (`log`), the other port's (`other.log`), the program's
output (`out`, `err`), what was drawn and measured (`meta`) and whether the
port opened again afterwards. Prints the faults injected and the invariants
held, and every run that broke one with the command that replays it; exits 1
when any did.

    chaos-check.py RUN_DIR...

The invariants (docs/scripted-use.md gives the exit codes and the bounds):
  release   once GPIO 2 was pulled low and the bridge was still there, the
            release (register 29, GPIO 2) was written (after every clear, in
            a /watch); a /check wrote no register at all
  handles   every open of the port was closed, and the port opens again
  exit      the exit code is the one the docs give for what the log shows
  bound     the run ended within the bound the docs give for its arguments
            (a /watch: within its bound after the Ctrl+C that ended it)
  others    nothing reached the other port
"""
import re
import sys
from collections import Counter
from pathlib import Path

REG_WRITES = {"REG_WRITE_BLOCK", "REG_WRITE_WIDE"}
REG_READS = {"REG_READ_BLOCK", "REG_READ_WIDE"}
GPIO2 = 0x04
REQUEST_BOUND_S = 3          # a register request is cancelled after this
RESET_BOUND_S = 30           # the docs: a reset against a silent driver ends within about 30 s
SLACK_S = 3                  # the line settings, the closing wind-down, a last read of the wait
CTRL_C_BOUND_S = 10          # the docs: told to end, at most about 10 s
CTRL_C_SLACK_S = 5           # the process's own end under Wine
BOUND_MARGIN_US = 200_000    # the wait's last read or write, when it ran to its bound
CHECK_BOUND_S = 6            # the docs: /check ends within /timeout + 6 s
WATCH_END_BOUND_S = 11       # the docs: /watch, told to end, within about 11 s
INVARIANTS = ["release", "handles", "exit", "bound", "others"]
DESCRIPTIONS = {
    "release": "GPIO 2 pulled low while the bridge was there: the release written",
    "handles": "every open closed, the port opens again after the run",
    "exit": "the exit code is the one the docs give for the log",
    "bound": "the run ended within its documented bound",
    "others": "nothing reached the other port",
}

LINE = re.compile(r"^#(\d+)\s+(\d+)\.(\d{3}) ms\s+pid (\d+)\s+(.*?)  pins\(5\.\.0\) ([01]{6})  modem (\S+)\s*$")
CONTROL = re.compile(r"^(\S+)( \(not the owner\))?  in: (.*?)  -> (\S+)  out: (.*)$")
READ = re.compile(r"^read( \(not the owner\))?  -> (\S+)  out: (.*?)(?:  \".*\")?$")
FAULT = re.compile(r"^fault (\w+)(?: (\d+) ms)? on (\S+)$")
CONFIG_MODE = re.compile(r"^config mode (\S+)")


class Record:
    def __init__(self, time_us, pid, body):
        self.time_us = time_us
        self.pid = pid
        self.body = body
        self.kind = "other"
        self.code = self.status = None
        self.input = []
        self.output = []
        self.truncated = False
        if body.startswith("config "):
            self.kind = "config"
            self.mode = CONFIG_MODE.match(body).group(1)
        elif body.startswith("open "):
            self.kind = "open"
            self.granted = body.startswith("open granted")
        elif body.startswith("close"):
            self.kind = "close"
        elif body.startswith("fault "):
            match = FAULT.match(body)
            self.kind = "fault"
            self.fault = match.group(1)
            self.delay_ms = int(match.group(2) or 0)
            self.code = match.group(3)
        elif body.startswith("read"):
            match = READ.match(body)
            self.kind = "read"
            self.status = match.group(2)
            self.output, self.truncated = hex_bytes(match.group(3))
        elif body.startswith("write"):
            self.kind = "write"
            status = re.search(r"  -> (\S+)", body)
            self.status = status.group(1) if status else None
        elif body.startswith("modem "):
            self.kind = "modem"
        else:
            match = CONTROL.match(body)
            if match:
                self.kind = "control"
                self.code = match.group(1)
                self.input, _ = hex_bytes(match.group(3))
                self.status = match.group(4)
                self.output, self.truncated = hex_bytes(match.group(5))

    def ok(self):
        return self.status == "STATUS_SUCCESS"

    def register(self):
        """(register, value) of a register request."""
        if self.code in ("REG_WRITE_WIDE", "REG_READ_WIDE"):
            reg = self.input[0] | self.input[1] << 8 if len(self.input) >= 2 else -1
        else:
            reg = self.input[0] if self.input else -1
        value = self.input[2] | self.input[3] << 8 if len(self.input) >= 4 else 0
        return reg, value


def hex_bytes(text):
    """The bytes of a log's "41 54 0D ... (40 bytes)", and whether some are left out."""
    truncated = "..." in text
    data = [int(part, 16) for part in re.findall(r"\b[0-9A-F]{2}\b", text.split("...")[0])]
    return data, truncated


def read_log(path):
    records = []
    if not path.exists():
        return records
    for line in path.read_text(errors="replace").splitlines():
        match = LINE.match(line)
        if match:
            time_us = int(match.group(2)) * 1000 + int(match.group(3))
            records.append(Record(time_us, int(match.group(4)), match.group(5)))
    return records


def read_meta(path):
    meta = {}
    for line in path.read_text().splitlines():
        for pair in line.split(" "):
            if "=" in pair and not line.startswith("args="):
                key, value = pair.split("=", 1)
                meta[key] = value
        if line.startswith("args="):
            meta["args"] = line[len("args="):]
    return meta


def switch_value(args, name):
    words = args.split()
    for i, word in enumerate(words[:-1]):
        if word.lower() in ("/" + name, "-" + name):
            return int(words[i + 1])
    return 0


def modem_verdict(data):
    """The rules of docs/scripted-use.md: "OK", "ERROR" or None, from the bytes read."""
    errors = 0
    line = bytearray()
    for byte in data:
        if byte in (0x0D, 0x0A):
            if line == b"OK":
                return "OK"
            if line == b"ERROR":
                errors += 1
            line = bytearray()
        else:
            line.append(byte)
    return "ERROR" if errors else None


def expected_exit(records, program, meta, output):
    """The exit codes the docs allow for what the log shows, and why."""
    interrupted = meta.get("ctrl_c_sent") == "1" and "told to end" in output
    mine = [r for r in records if r.pid == program]
    if not any(r.kind == "open" and r.granted for r in mine):
        if meta.get("ctrl_c_sent") == "1" and not output.strip():
            # Ended by Ctrl+C before the program ran: the platform's code (Wine: 0).
            return {0, 7}, "Ctrl+C before the program began"
        return ({7} if interrupted else {3}), "the port did not open"
    registers = [r for r in mine if r.kind == "control" and (r.code in REG_WRITES or r.code in REG_READS)]
    first_register = mine.index(registers[0]) if registers else len(mine)
    setup = [r for r in mine[:first_register] if r.kind == "control"]
    if any(not r.ok() for r in setup):
        return {3}, "the line settings failed"
    if not registers:
        return ({7} if interrupted else {3}), "no register request"
    if any(not r.ok() for r in registers):
        return {4}, "a register request failed"
    wait_s = switch_value(meta["args"], "wait-ready")
    readbacks = [r for r in registers if r.code in REG_READS and r.register()[0] == 31]
    if interrupted and (not wait_s or not readbacks):
        # Told to end in the reset: the pin is not read back, nor waited for.
        return {7}, "told to end"
    if not readbacks or len(readbacks[-1].output) < 1:
        return set(), "no read-back of GPIO 2 with nothing failed"
    if not readbacks[-1].output[0] & GPIO2:
        return {5}, "GPIO 2 reads back low"
    if not wait_s:
        return {0}, "the reset went well"
    after = mine[mine.index(readbacks[-1]):]
    # The line failing ends the wait (10), unless an OK had come before it.
    line_failed = next((i for i, r in enumerate(after)
                        if r.kind in ("read", "write") and r.status not in (None, "STATUS_SUCCESS")), None)
    if line_failed is not None:
        after = after[:line_failed]
    reads = [r for r in after if r.kind == "read"]
    if line_failed is not None and modem_verdict([b for r in reads for b in r.output]) != "OK":
        return ({10, 7} if interrupted else {10}), "the line failed while waiting"
    if any(r.truncated for r in reads):
        return {0, 7, 10, 11} if interrupted else {0, 10, 11}, "a read too long for the log"
    verdict = modem_verdict([b for r in reads for b in r.output])
    if verdict == "OK":
        # Told to end after the answer: the run had nothing left to cut short.
        return ({0, 7} if interrupted else {0}), "the modem answered OK"
    failed = ({11}, "the modem answered only ERROR") if verdict == "ERROR" else ({10}, "no OK from the modem")
    if not interrupted:
        return failed
    # Told to end during the wait: 7, unless the wait had already run out,
    # whose own code wins (at the bound itself, either).
    line = [r for r in after if r.kind in ("read", "write") or r.code == "IOCTL_SERIAL_PURGE"]
    waited_us = line[-1].time_us - line[0].time_us if line else 0
    if waited_us >= wait_s * 1_000_000 + BOUND_MARGIN_US:
        return failed
    if waited_us >= wait_s * 1_000_000 - BOUND_MARGIN_US:
        return failed[0] | {7}, failed[1] + ", told to end at the bound"
    return {7}, "told to end while waiting for the modem"


def command_of(meta):
    return meta.get("command") or meta["args"].split()[0].lstrip("/-").lower()


def expected_check_exit(records, program):
    """The plugin codes docs/scripted-use.md gives /check for what the log shows."""
    mine = [r for r in records if r.pid == program]
    if not any(r.kind == "open" and r.granted for r in mine):
        return {2}, "the port was not there"
    registers = [r for r in mine if r.kind == "control" and r.code in REG_READS | REG_WRITES]
    first_register = mine.index(registers[0]) if registers else len(mine)
    if any(not r.ok() for r in mine[:first_register] if r.kind == "control"):
        return {3}, "the line settings failed"
    if not registers or not registers[0].ok() or len(registers[0].output) < 1:
        return {3}, "the GPIO read failed: undecided"
    if not registers[0].output[0] & GPIO2:
        return {2}, "GPIO 2 reads low"
    after = mine[first_register:]
    line_failed = next((i for i, r in enumerate(after)
                        if r.kind in ("read", "write") and r.status not in (None, "STATUS_SUCCESS")), None)
    if line_failed is not None:
        after = after[:line_failed]
    reads = [r for r in after if r.kind == "read"]
    verdict = modem_verdict([b for r in reads for b in r.output])
    if verdict == "OK":
        return {0}, "the modem answered OK"
    if line_failed is not None:
        return {3}, "the line failed: undecided"
    if any(r.truncated for r in reads):
        return {0, 2}, "a read too long for the log"
    return {2}, "only ERROR" if verdict == "ERROR" else "no answer"


def expected_watch_exit(meta, output):
    """A watch ends only when told to: 0 (Wine's own 0 before it began)."""
    if meta.get("ctrl_c_sent") != "1":
        return set(), "a watch ended without being told to"
    return {0}, ("told to end" if "told to end" in output else "Ctrl+C before the watch began")


def check_run(folder):
    meta = read_meta(folder / "meta")
    records = read_log(folder / "log")
    others = [r for r in read_log(folder / "other.log") if r.kind != "config"]
    output = (folder / "out").read_text(errors="replace") + (folder / "err").read_text(errors="replace")
    opens = [r for r in records if r.kind == "open"]
    program = opens[0].pid if opens else None
    mine = [r for r in records if program is not None and r.pid == program]
    verdicts = {}

    # release
    held = False
    gone = False
    for record in records:
        if record.kind == "config":
            gone = record.mode == "vanish"
        elif record.pid == program and record.kind == "control" and record.code in REG_WRITES:
            reg, value = record.register()
            if reg == 30 and value & GPIO2 and record.ok():
                held, gone = True, False
            elif reg == 29 and value & GPIO2:
                held = False
    verdicts["release"] = (not held or gone, "GPIO 2 left low: no release written after the clear")
    command = command_of(meta)
    if command == "check":
        writes = [r for r in mine if r.kind == "control" and r.code in REG_WRITES]
        verdicts["release"] = (not writes, f"/check wrote {len(writes)} registers, it must write none")

    # handles
    closes = [r for r in mine if r.kind == "close"]
    opened_again = meta.get("open_again") == "1"
    granted = [r for r in opens if r.granted]
    verdicts["handles"] = (len(closes) == len(granted) and opened_again,
                           f"{len(granted)} opens, {len(closes)} closes; opens again: {opened_again}")

    # exit
    exit_code = int(meta["exit"])
    if command == "check":
        allowed, why = expected_check_exit(records, program)
    elif command == "watch":
        allowed, why = expected_watch_exit(meta, output)
    else:
        allowed, why = expected_exit(records, program, meta, output)
    verdicts["exit"] = (exit_code in allowed,
                        f"exit code {exit_code}, the docs give {sorted(allowed) or 'none'} ({why})")

    # bound
    low_ms = switch_value(meta["args"], "low-ms")
    wait_s = switch_value(meta["args"], "wait-ready")
    bound_us = (RESET_BOUND_S + SLACK_S + wait_s) * 1_000_000 + low_ms * 1000
    end_bound_s = CTRL_C_BOUND_S
    if command == "check":
        bound_us = (switch_value(meta["args"], "timeout") + CHECK_BOUND_S + SLACK_S) * 1_000_000
    elif command == "watch":
        # Runs until told to end: only the time after the Ctrl+C is bounded.
        bound_us = float("inf")
        end_bound_s = WATCH_END_BOUND_S
    took_us = mine[-1].time_us - mine[0].time_us if mine else 0
    held_bound = took_us <= bound_us and meta.get("killed") == "0"
    note = f"{took_us / 1e6:.1f} s on the device, bound {bound_us / 1e6:.1f} s"
    if meta.get("ctrl_c_sent") == "1":
        after_ms = int(meta["wall_ms"]) - int(meta["ctrl_c_at_ms"])
        held_bound = held_bound and after_ms <= (end_bound_s + CTRL_C_SLACK_S) * 1000
        note += f"; {after_ms / 1000:.1f} s after Ctrl+C"
    verdicts["bound"] = (held_bound, note + ("; killed" if meta.get("killed") == "1" else ""))

    # others
    verdicts["others"] = (not others, f"{len(others)} records on the other port")

    faults = Counter()
    for record in records:
        if record.kind == "fault":
            if record.fault == "delay":
                faults["delay past 3 s" if record.delay_ms > REQUEST_BOUND_S * 1000 else "delay within 3 s"] += 1
            else:
                faults[record.fault] += 1
        elif record.kind == "config" and record.mode == "vanish":
            faults["bridge pulled out"] += 1
    if meta.get("ctrl_c_sent") == "1":
        faults["Ctrl+C"] += 1
        if "told to end" in output:
            faults["Ctrl+C heard"] += 1
    modem = meta.get("modem", "normal")
    if modem != "normal":
        faults["modem " + modem] += 1
    if meta.get("pace_bytes", "0") != "0":
        faults["modem's bytes in pieces"] += 1
    if wait_s and int(meta.get("boot_ms", 0)) > wait_s * 1000:
        faults["boot longer than the wait"] += 1
    return meta, verdicts, faults, (command, exit_code)


def main(folders):
    if not folders:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    faults = Counter()
    runs_with = Counter()
    held = Counter()
    by_command = {}
    broken = []
    judged = 0
    for name in folders:
        folder = Path(name)
        if not (folder / "meta").exists():
            broken.append((folder, None, [("run", f"{folder} has no record of its run")]))
            continue
        if read_meta(folder / "meta").get("harness") == "failed":
            error = (folder / "harness.err").read_text(errors="replace").strip().splitlines()
            broken.append((folder, None, [("run", f"{folder}: the simulator failed, the run was not judged: "
                                                  + (error[-1] if error else "no message"))]))
            continue
        meta, verdicts, run_faults, exit_code = check_run(folder)
        judged += 1
        by_command.setdefault(exit_code[0], Counter())[exit_code[1]] += 1
        faults.update(run_faults)
        runs_with.update(run_faults.keys())
        failed = [(name, note) for name, (ok, note) in verdicts.items() if not ok]
        for invariant in INVARIANTS:
            held[invariant] += verdicts[invariant][0]
        if failed:
            broken.append((folder, meta, failed))

    print(f"runs judged: {judged}")
    for command, codes in sorted(by_command.items()):
        print(f"  /{command:7} {sum(codes.values()):6} runs; exit codes: " +
              ", ".join(f"{code}: {count}" for code, count in sorted(codes.items())))
    print(f"{'fault injected':32} {'times':>7} {'runs':>6}")
    for kind in ["refuse", "pending", "delay within 3 s", "delay past 3 s", "bridge pulled out", "Ctrl+C",
                 "Ctrl+C heard", "modem dead", "modem error", "modem late", "modem's bytes in pieces",
                 "boot longer than the wait"]:
        print(f"  {kind:30} {faults[kind]:7} {runs_with[kind]:6}")
    print(f"{'invariant':70} {'held':>6} {'broken':>6}")
    for invariant in INVARIANTS:
        print(f"  {invariant:8} {DESCRIPTIONS[invariant]:59} {held[invariant]:6} {judged - held[invariant]:6}")
    for folder, meta, failed in broken:
        if meta is None:
            print(f"BROKEN {failed[0][1]}")
            continue
        print(f"BROKEN run {meta['run']} (seed {meta['seed']}, {meta['args']}; {folder}):")
        for name, note in failed:
            print(f"  {name}: {note}")
        print(f"  replay: scripts/chaos.sh --run {meta['run']} {meta['pass_seed']}")
    unjudged = sum(1 for _, meta, _ in broken if meta is None)
    if broken:
        print(f"chaos-check: {len(broken) - unjudged} of {len(folders)} runs broke an invariant, "
              f"{unjudged} could not be judged")
        return 1
    print(f"chaos-check: every invariant held in all {judged} runs")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
