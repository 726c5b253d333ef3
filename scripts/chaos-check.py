#!/usr/bin/env python3
"""Judges runs of scripts/chaos.sh from what each left in its folder: the
simulated port's log (`log`), the other port's (`other.log`), the program's
output (`out`, `err`), what was drawn and measured (`meta`) and whether the
port opened again afterwards. Prints the faults injected and the invariants
held, and every run that broke one with the command that replays it; exits 1
when any did.

    chaos-check.py RUN_DIR...

The invariants (docs/scripted-use.md gives the exit codes and the bounds):
  release   GPIO 2's last level in the device log is high (a release that
            was refused is no release), unless the bridge was pulled out, or
            the run says GPIO 2 is left low (and ends with code 12: exit);
            a /check wrote no register at all
  watch     a /watch's resets follow /misses counted misses in a row (its
            own "miss:" lines, and the checks the device log shows since the
            last reset or answer), each logged; the waits after its resets
            double after each that did not help ("backoff:") and come back
            to /wait-ready after one that did ("back:"); a bridge of another
            make with the serial number is said once ("port:"), never opened
  handles   every open of the port was closed, and the port opens again
  exit      the exit code is the one the docs give for what the log shows
  bound     the run ended within the bound the docs give for its arguments
            (a /watch: within its bound after the Ctrl+C that ended it)
  others    nothing reached the other port
  hold      a /reset keeps GPIO 2 low for its /low-ms, from the answer to the
            clear to the release, unless it was told to end (Ctrl+C cuts it
            short)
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
HOLD_MARGIN_US = 20_000      # the hold's own timer against the device's clock
CTRL_C_CHECK_CODES = {0, 0xC000013A & 0xFF}  # a console program ended by Ctrl+C (Wine: 0 or the status's low byte)
INVARIANTS = ["release", "watch", "handles", "exit", "bound", "others", "hold"]
DESCRIPTIONS = {
    "release": "GPIO 2 high at the close, or the run says it is left low",
    "watch": "resets after /misses misses in a row, the back-off as logged",
    "handles": "every open closed, the port opens again after the run",
    "exit": "the exit code is the one the docs give for the log",
    "bound": "the run ended within its documented bound",
    "others": "nothing reached the other port",
    "hold": "a /reset holds GPIO 2 low for its /low-ms",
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
        self.pins = None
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
            record = Record(time_us, int(match.group(4)), match.group(5))
            record.pins = match.group(6)
            records.append(record)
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


def gpio2_high(record):
    """GPIO 2's level in a record's pins(5..0)."""
    return record.pins[5 - 2] == "1"


def pin_at_end(records, program):
    """(whether GPIO 2 reads low at the program's last record, whether the
    bridge was pulled out after the program's last successful clear)."""
    mine = [r for r in records if r.pid == program]
    if not mine:
        return False, False
    gone = False
    for record in records:
        if record.kind == "config":
            gone = record.mode == "vanish"
        elif record.pid == program and record.kind == "control" and record.code in REG_WRITES:
            reg, value = record.register()
            if reg == 30 and value & GPIO2 and record.ok():
                gone = False
    return not gpio2_high(mine[-1]), gone


def pin_unread_at_end(records, program):
    """True when the program's last read of GPIO 2 failed (or none came after
    a failed register request): it cannot know the pin is high."""
    mine = [r for r in records if r.pid == program and r.kind == "control"]
    reads = [r for r in mine if r.code in REG_READS and r.register()[0] == 31]
    return not reads or not reads[-1].ok() or len(reads[-1].output) < 1


def expected_exit(records, program, meta, output):
    """The exit codes the docs allow for what the log shows, and why."""
    allowed, why = expected_reset_exit(records, program, meta, output)
    low, gone = pin_at_end(records, program)
    if low and not gone:
        return {12}, "GPIO 2 reads low at the close: left low"
    mine = [r for r in records if r.pid == program]
    failed = any(r.kind == "control" and r.code in REG_WRITES | REG_READS and not r.ok() for r in mine)
    interrupted = meta.get("ctrl_c_sent") == "1"
    if (failed or interrupted or gone) and (gone or pin_unread_at_end(records, program)) and \
            any(r.kind == "control" and r.code in REG_WRITES for r in mine):
        return allowed | {12}, why + " (or 12: GPIO 2 could not be read back)"
    return allowed, why


def expected_reset_exit(records, program, meta, output):
    """The exit codes the docs allow for what the log shows, and why, GPIO 2's
    release aside."""
    interrupted = meta.get("ctrl_c_sent") == "1" and "told to end" in output
    mine = [r for r in records if r.pid == program]
    registers_asked = any(r.kind == "control" and r.code in REG_WRITES | REG_READS for r in mine)
    if meta.get("ctrl_c_sent") == "1" and not output.strip() and not registers_asked:
        # Ended by Ctrl+C before the program ran: the platform's code (Wine: 0),
        # sometimes only once the program had opened the port.
        return {0, 7}, "Ctrl+C before the program began"
    if not any(r.kind == "open" and r.granted for r in mine):
        return ({7} if interrupted else {3}), "the port did not open"
    registers = [r for r in mine if r.kind == "control" and (r.code in REG_WRITES or r.code in REG_READS)]
    first_register = mine.index(registers[0]) if registers else len(mine)
    setup = [r for r in mine[:first_register] if r.kind == "control"]
    if any(not r.ok() for r in setup):
        return {3}, "the line settings failed"
    if not registers:
        return ({7} if interrupted else {3}), "no register request"
    readbacks = [r for r in registers if r.code in REG_READS and r.register()[0] == 31]
    # Told to end, the reset's requests decide; the read-backs that make sure
    # of the release after it count by their result, the pin's level (12).
    judged = registers[:registers.index(readbacks[0])] if interrupted and readbacks else registers
    if any(not r.ok() for r in judged):
        return {4}, "a register request failed"
    if any(not r.ok() for r in registers):
        # Told to end about when GPIO 2 was read back: 4 when the failed
        # read was the reset's own, 7 when it made sure of the release.
        return {4, 7}, "told to end near a read-back of GPIO 2 that failed"
    wait_s = switch_value(meta["args"], "wait-ready")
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


def twin_ambiguous(meta):
    """A bridge of another make with the serial number was there from the
    start and the port was named by plain serial:TEXT: two bridges match."""
    port = meta["args"].split()[1] if len(meta["args"].split()) > 1 else ""
    return meta.get("twin", "0") == "1" and port.lower().startswith("serial:") and port.count(":") == 1


def expected_check_exit(records, program, meta):
    """The plugin codes docs/scripted-use.md gives /check for what the log shows."""
    mine = [r for r in records if r.pid == program]
    if not any(r.kind == "open" and r.granted for r in mine):
        if twin_ambiguous(meta):
            return {3}, "two bridges have the serial number: undecided"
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


def expected_watch_exit(meta, output, records, program):
    """A watch ends only when told to: 0 (Wine's own 0 before it began), 12
    when it says GPIO 2 is left low."""
    if meta.get("ctrl_c_sent") != "1":
        return set(), "a watch ended without being told to"
    low, gone = pin_at_end(records, program)
    if low and not gone:
        return {12}, "told to end with GPIO 2 low at the close"
    if gone or (pin_unread_at_end(records, program) and
                any(r.kind == "control" and r.code in REG_WRITES and r.pid == program for r in records)):
        return {0, 12}, "told to end; GPIO 2 unread at the end"
    return {0}, ("told to end" if "told to end" in output else "Ctrl+C before the watch began")


WATCH_LINE = re.compile(r"^\S+ (\w+): (.*)$")
MISS = re.compile(r"^(\d+) of (\d+): ")
RESET_WAIT = re.compile(r"waiting up to (\d+) s on the port for the modem(?: and (\d+) s more)?")
NEXT_WAIT = re.compile(r"the next reset's wait is (\d+) s")
MAX_BACK_OFF_S = 3600


def judge_watch(meta, output, records, program):
    """The watch's decisions against its own log and the device log: (held, note)."""
    misses = switch_value(meta["args"], "misses") or 3
    wait_s = switch_value(meta["args"], "wait-ready") or 60
    every_ms = (switch_value(meta["args"], "every") or 60) * 1000
    lines = [m.groups() for m in map(WATCH_LINE.match, output.splitlines()) if m]
    count = 0
    expected_wait = wait_s
    port_changed = False  # a port that left and came back starts the count without a line
    resets_logged = []    # (wait on the port, the rest) of each reset the log asked for
    for word, text in lines:
        if word == "miss":
            match = MISS.match(text)
            if not match:
                return False, f"a miss line without its count: {text!r}"
            number, of = int(match.group(1)), int(match.group(2))
            if of != misses:
                return False, f"miss {number} of {of}, but /misses {misses}"
            if number != count + 1 and not (number == 1 and port_changed):
                return False, f"miss {number} of {of} after miss {count}"
            count = number
            resetting = "resetting the modem" in text
            if resetting != (number == misses):
                return False, f"miss {number} of {of}: {'a reset' if resetting else 'no reset'}"
            if resetting:
                wait = RESET_WAIT.search(text)
                if not wait:
                    return False, f"a reset without its wait: {text!r}"
                port, rest = int(wait.group(1)), int(wait.group(2) or 0)
                if port + rest not in ({expected_wait, wait_s} if port_changed else {expected_wait}):
                    return False, f"a reset waits {port + rest} s in all, the back-off gives {expected_wait} s"
                expected_wait = port + rest
                resets_logged.append((port, rest))
                count = 0
            port_changed = False
        elif word == "backoff":
            wait = NEXT_WAIT.search(text)
            if wait:
                doubled = min(max(expected_wait * 2, wait_s), max(MAX_BACK_OFF_S, wait_s))
                if int(wait.group(1)) != doubled:
                    return False, f"after a reset that did not help the wait is {wait.group(1)} s, not {doubled} s"
                expected_wait = doubled
        elif word == "back":
            count = 0
            expected_wait = wait_s
        elif word in ("port", "pin"):
            count = 0
            port_changed = True

    # The device log: each session of the program (an open to its close)
    # that writes GPIO 2 low is a reset; before it, at least /misses checks
    # without an OK since the last reset, release or OK, none of them in the
    # back-off after the last reset.
    sessions = []
    for record in records:
        if record.pid != program:
            continue
        if record.kind == "open" and record.granted:
            sessions.append([record])
        elif sessions:
            sessions[-1].append(record)
    counted = 0
    strict = 0            # sure misses: GPIO 2 read high, AT out, no OK, nothing failed
    strict_from_us = 0
    count_from_us = 0
    resets_seen = 0
    for session in sessions:
        if strict > misses:
            return False, (f"no reset after {strict - 1} misses in a row (GPIO 2 high, AT and no OK) "
                           f"by {session[0].time_us / 1e6:.3f} s, /misses {misses}")
        writes = [r for r in session if r.kind == "control" and r.code in REG_WRITES]
        clears = [r for r in writes if r.register()[0] == 30 and r.register()[1] & GPIO2]
        if clears:
            if counted < misses:
                return False, (f"reset writes after {counted} counted checks at "
                               f"{session[0].time_us / 1e6:.3f} s, /misses {misses}")
            rest = resets_logged[resets_seen][1] if resets_seen < len(resets_logged) else 0
            resets_seen += 1
            counted = strict = 0
            count_from_us = session[-1].time_us + (rest * 1000 + every_ms) * 1000 - 500_000 if rest else 0
            strict_from_us = count_from_us + 1_000_000 if rest else 0
            continue
        if writes:  # GPIO 2 found low and released: as after a reset
            counted = strict = 0
            count_from_us = strict_from_us = 0
            continue
        reads = [b for r in session if r.kind == "read" for b in r.output]
        if modem_verdict(reads) == "OK":
            counted = strict = 0
            count_from_us = strict_from_us = 0
        elif session[0].time_us >= count_from_us:
            counted += 1
            registers = [r for r in session if r.kind == "control" and r.code in REG_READS]
            sure = (registers and all(r.ok() and r.output for r in registers) and registers[0].output[0] & GPIO2
                    and any(r.kind == "write" for r in session)
                    and all(r.ok() for r in session if r.kind in ("read", "write", "control"))
                    and not any(r.truncated for r in session))
            if session[0].time_us >= strict_from_us:
                strict = strict + 1 if sure else 0
    if strict > misses:
        return False, f"no reset after {strict - 1} misses in a row (GPIO 2 high, AT and no OK), /misses {misses}"
    other_make = [text for word, text in lines if word == "port" and "another make" in text]
    if len(other_make) > 1:
        return False, f"the bridge of another make said {len(other_make)} times, not once"
    if resets_seen > len(resets_logged):
        return False, f"{resets_seen} resets in the device log, {len(resets_logged)} in the watch's log"
    return True, f"{resets_seen} resets, each after {misses} misses"


def judge_hold(meta, records, program):
    """A /reset's hold: from the answer to its clear of GPIO 2 to its release
    at least /low-ms, whatever the driver did (a request's record is written
    when the program has its answer, so a late or cancelled clear only moves
    the hold's start). Told to end, the hold may be cut short."""
    low_ms = switch_value(meta["args"], "low-ms")
    if command_of(meta) != "reset" or not low_ms:
        return True, ""
    if meta.get("ctrl_c_sent") == "1":
        return True, "told to end: the hold may be cut short"
    writes = [r for r in records if r.pid == program and r.kind == "control" and r.code in REG_WRITES]
    clear = next((i for i, r in enumerate(writes) if r.register()[0] == 30 and r.register()[1] & GPIO2), None)
    release = next((r for r in writes[clear + 1:] if r.register()[0] == 29 and r.register()[1] & GPIO2),
                   None) if clear is not None else None
    if release is None:
        return True, "no clear and release to time"
    held_us = release.time_us - writes[clear].time_us
    return (held_us >= low_ms * 1000 - HOLD_MARGIN_US,
            f"GPIO 2 held low {held_us / 1000:.1f} ms, /low-ms {low_ms}")


def check_run(folder):
    meta = read_meta(folder / "meta")
    records = read_log(folder / "log")
    others = [r for r in read_log(folder / "other.log") if r.kind != "config"]
    output = (folder / "out").read_text(errors="replace") + (folder / "err").read_text(errors="replace")
    opens = [r for r in records if r.kind == "open"]
    program = opens[0].pid if opens else None
    mine = [r for r in records if program is not None and r.pid == program]
    verdicts = {}

    # release: the pin's last level; a refused release is none
    held = False
    for record in records:
        if record.pid == program and record.kind == "control" and record.code in REG_WRITES:
            reg, value = record.register()
            if reg == 30 and value & GPIO2 and record.ok():
                held = True
            elif reg == 29 and value & GPIO2 and record.ok():
                held = False
    low, gone = pin_at_end(records, program)
    said_low = "GPIO 2 is left low" in output
    exit_code = int(meta["exit"])
    if gone:
        verdicts["release"] = (True, "the bridge was pulled out")
    elif low:
        verdicts["release"] = (said_low, "GPIO 2 reads low at the close, the run says "
                                         f"{'so' if said_low else 'nothing'}, exit code {exit_code}")
    else:
        # The level decides: a release reported failed may still have been
        # made (a request the driver carried out after the program gave up).
        verdicts["release"] = (True, "GPIO 2 high at the close" +
                               ("; no release was reported accepted after the clear" if held else ""))
    command = command_of(meta)
    if command == "check":
        writes = [r for r in mine if r.kind == "control" and r.code in REG_WRITES]
        verdicts["release"] = (not writes, f"/check wrote {len(writes)} registers, it must write none")

    # handles
    # A handle Wine gives for an open the device refused closes as "not
    # the owner": not one of the granted opens. A handle left to the
    # process's end is closed on its behalf, under another process's ID.
    openers = {r.pid for r in opens if r.granted}
    closes = [r for r in records if r.kind == "close" and "not the owner" not in r.body and
              (r.pid == program or r.pid not in openers)]
    opened_again = meta.get("open_again") == "1"
    granted = [r for r in opens if r.granted]
    # A /check ended by Ctrl+C leaves its handle to the process's end.
    killed_check = command == "check" and meta.get("ctrl_c_sent") == "1" and len(closes) < len(granted)
    verdicts["handles"] = ((len(closes) == len(granted) or killed_check) and opened_again,
                           f"{len(granted)} opens, {len(closes)} closes; opens again: {opened_again}")

    # watch
    verdicts["watch"] = judge_watch(meta, output, records, program) if command == "watch" else (True, "")

    # exit
    if command == "check":
        allowed, why = expected_check_exit(records, program, meta)
        # The whole check's bound (/timeout + 0.5 s, from before the port is
        # looked for) may run out on a busy machine: UNKNOWN, when the device
        # saw the check take most of it.
        timeout_s = switch_value(meta["args"], "timeout")
        span_us = mine[-1].time_us - mine[0].time_us if mine else 0
        if f"timed out after {timeout_s} s while" in output and span_us >= (timeout_s - 0.5) * 1_000_000:
            allowed, why = allowed | {3}, why + f"; or 3: the check's bound ran out ({span_us / 1e6:.2f} s on the device)"
        if meta.get("ctrl_c_sent") == "1" and int(meta.get("ctrl_c_at_ms", -1)) >= 0:
            # Ctrl+C ends a /check as Windows ends any console program.
            allowed, why = allowed | CTRL_C_CHECK_CODES, why + "; or ended by Ctrl+C"
    elif command == "watch":
        allowed, why = expected_watch_exit(meta, output, records, program)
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
    longest = (took_us, bound_us, f"{folder.name} ({meta['args']})")

    # others
    verdicts["others"] = (not others, f"{len(others)} records on the other port")

    # hold
    verdicts["hold"] = judge_hold(meta, records, program)

    faults = Counter()
    for record in records:
        if record.pid == program and record.kind == "control" and record.code in REG_WRITES and \
                record.register()[0] == 29 and record.register()[1] & GPIO2 and not record.ok():
            faults["release refused"] += 1
        if record.kind == "fault":
            if record.fault == "delay":
                faults["delay past 3 s" if record.delay_ms > REQUEST_BOUND_S * 1000 else "delay within 3 s"] += 1
            else:
                faults[record.fault] += 1
        elif record.kind == "config" and record.mode == "vanish":
            faults["bridge pulled out"] += 1
    if meta.get("twin", "0") != "0":
        faults["bridge of another make"] += 1
    if int(meta.get("twin_at_ms", -1)) >= 0:
        faults["another make after the pin"] += 1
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
    return meta, verdicts, faults, (command, exit_code), longest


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
    worst = longest_watch = None
    retried = Counter()
    for name in folders:
        folder = Path(name)
        for kept in sorted(folder.glob("attempt-*")):
            reason = kept / "reason"
            retried[reason.read_text(errors="replace").strip() if reason.exists() else "no reason kept"] += 1
        if not (folder / "meta").exists():
            broken.append((folder, None, [("run", f"{folder} has no record of its run")]))
            continue
        if read_meta(folder / "meta").get("harness") == "failed":
            error = (folder / "harness.err").read_text(errors="replace").strip().splitlines()
            broken.append((folder, None, [("run", f"{folder}: the simulator failed, the run was not judged: "
                                                  + (error[-1] if error else "no message"))]))
            continue
        meta, verdicts, run_faults, exit_code, longest = check_run(folder)
        judged += 1
        if longest[1] != float("inf") and (worst is None or longest[0] / longest[1] > worst[0] / worst[1]):
            worst = longest
        if longest[1] == float("inf") and (longest_watch is None or longest[0] > longest_watch[0]):
            longest_watch = longest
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
                 "Ctrl+C heard", "release refused", "modem dead", "modem error", "modem late",
                 "modem hang-after", "modem's bytes in pieces", "boot longer than the wait",
                 "bridge of another make", "another make after the pin"]:
        print(f"  {kind:30} {faults[kind]:7} {runs_with[kind]:6}")
    print(f"runs made again (Wine failed before the program began): {sum(retried.values())}")
    for reason, count in sorted(retried.items()):
        print(f"  {count:6}  {reason}")
    if worst:
        print(f"longest run against its bound: {worst[0] / 1e6:.1f} s of {worst[1] / 1e6:.1f} s, {worst[2]}")
    if longest_watch:
        print(f"longest /watch on the device: {longest_watch[0] / 1e6:.1f} s, {longest_watch[2]}")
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
