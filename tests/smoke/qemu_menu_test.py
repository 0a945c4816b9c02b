#!/usr/bin/env python3
"""The boot menu on OVMF, driven over the serial line: QEMU (q35, TCG) runs
the loader from a disk built by mkdisk whose packaged BFS volume has a
latest state with a boot module and an older state without one. Spaces
sent from the start ask for the menu; the keys the firmware's serial
terminal understands (ESC [ A / ESC [ B, CR, ESC) open the volume's state
menu, choose the older state, go back to the main menu, which names
"volume (state)", and continue booting. The screen is followed through the
terminal's ANSI sequences; the loader's log on the same line shows what it
loads up to the kernel start, and the probe kernel's report which package
it came from. A second machine, booted without keys, shows that the latest
state is the one with the module. Every wait is bounded and QEMU is ended
by its own process id.

usage: qemu_menu_test.py LOADER_EFI MKDISK PROBE_KERNEL PROBE_MODULE
"""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "../system/boot/platform/efi"))
from qemu_boot import (DEBUG_EXIT, PASSED_EXIT,  # noqa: E402
                       firmware_command, missing_tools, report_of)

# the whole run, firmware start and boot on TCG included
RUN_SECONDS = 110
# the firmware and the loader up to the menu
MENU_SECONDS = 60
# one key's effect on the screen; a lone ESC waits out the terminal's
# check for a longer sequence
KEY_SECONDS = 15

UP = b"\x1b[A"
DOWN = b"\x1b[B"
ENTER = b"\r"
ESCAPE = b"\x1b"

STATE = "state_2023-05-06_09:30:00"
STATE_DISPLAY = "2023-05-06 09:30:00"

DESCRIPTION = """[disk]
table gpt

[esp]
loader {loader}

[volume]
format bfs
name Kelvo
layout packaged

[system]
file {kernel} kernel_x86_64
file {module} add-ons/kernel/boot/alpha
version 1.0-1

[state {state}]
file {kernel} kernel_x86_64
package-file kelvo-0.9-1.kpkg
version 0.9-1
"""

# the loader's log from the continue item to the kernel entry, in order
BOOT_LINES = [
    "load kernel kernel_x86_64...",
    "kernel:",
    "  text: 0xffffffff80000000, ",
    "Calling ExitBootServices. So long, EFI!",
]


class Failure(Exception):
    pass


class Screen:
    """What a terminal shows of the serial line: a character grid fed with
    text and the CSI sequences the firmware's terminal sends (cursor
    position, clear, colours). A cell remembers whether its background was
    light grey, the colour of the selected menu item."""

    ROWS = 60
    COLUMNS = 160
    HIGHLIGHT = 47

    def __init__(self):
        self._pending = b""
        self._background = 40
        self._clear()

    def _clear(self):
        self._cells = [[(" ", False)] * self.COLUMNS
                       for _ in range(self.ROWS)]
        self._row = 0
        self._column = 0

    def feed(self, data):
        data = self._pending + data
        self._pending = b""
        i = 0
        while i < len(data):
            byte = data[i]
            if byte == 0x1b:
                end = self._sequence_end(data, i)
                if end is None:
                    self._pending = data[i:]
                    return
                self._apply(data[i:end])
                i = end
                continue
            self._put(byte)
            i += 1

    @staticmethod
    def _sequence_end(data, start):
        """The end of the escape sequence at start, None when incomplete."""
        if start + 1 >= len(data):
            return None
        if data[start + 1] != ord("["):
            return start + 2
        for end in range(start + 2, len(data)):
            if 0x40 <= data[end] <= 0x7e:
                return end + 1
        return None

    def _apply(self, sequence):
        if len(sequence) < 3 or sequence[1] != ord("["):
            return
        final = chr(sequence[-1])
        text = sequence[2:-1].decode("latin-1")
        numbers = [int(p) if p.isdigit() else 0 for p in text.split(";")]
        if final == "H":
            row = numbers[0] if numbers and numbers[0] else 1
            column = numbers[1] if len(numbers) > 1 and numbers[1] else 1
            self._row = min(row - 1, self.ROWS - 1)
            self._column = min(column - 1, self.COLUMNS)
        elif final == "J" and numbers and numbers[0] == 2:
            self._clear()
        elif final == "m":
            for number in numbers:
                if 40 <= number <= 47 or 100 <= number <= 107:
                    self._background = number
                elif number == 0:
                    self._background = 40

    def _put(self, byte):
        if byte == 0x0d:
            self._column = 0
        elif byte == 0x0a:
            if self._row == self.ROWS - 1:
                self._cells.pop(0)
                self._cells.append([(" ", False)] * self.COLUMNS)
            else:
                self._row += 1
        elif byte >= 0x20 and self._column < self.COLUMNS:
            self._cells[self._row][self._column] = (
                chr(byte), self._background == self.HIGHLIGHT)
            self._column += 1

    def rows(self):
        return ["".join(c for c, _ in row).rstrip() for row in self._cells]

    def highlighted(self):
        """The text of the rows holding a highlighted cell."""
        return [" ".join("".join(c for c, _ in row).split())
                for row in self._cells if any(h for _, h in row)]

    def text(self):
        return "\n".join(row for row in self.rows() if row)


class Machine:
    """QEMU booting IMAGE with the serial line on a pair of named pipes; a
    thread reads the line into the raw log and the screen."""

    def __init__(self, work, name, image):
        self.log = bytearray()
        self.screen = Screen()
        self._lock = threading.Lock()
        # Pipes, not a socket: QEMU writes the line a byte at a time, and a
        # pipe holds 64 KiB of such bytes where a socket's send buffer fills
        # after a few hundred; a busy machine could then keep this side from
        # draining it long enough for the firmware to drop text.
        path = os.path.join(work, name + ".serial")
        for end in (".in", ".out"):
            os.mkfifo(path + end)
        command = firmware_command(work, image, 256, name + "-vars.fd") + [
            "-smp", "1", "-display", "none", "-monitor", "none",
        ] + DEBUG_EXIT + [
            "-chardev", "pipe,id=ser,path=" + path,
            "-serial", "chardev:ser",
        ]
        # opened read-write, neither end waits for QEMU to open its own
        self._output = os.open(path + ".out", os.O_RDWR)
        self._input = os.open(path + ".in", os.O_RDWR)
        self.started = time.monotonic()
        self.qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    # The line is drained all the time: the firmware gives up on bytes the
    # other end does not take in time. This side holds a writer of the
    # output pipe too, so the end of QEMU shows as the process ending.
    def _read(self):
        while True:
            try:
                ready, _, _ = select.select([self._output], [], [], 0.1)
            except (OSError, ValueError):
                return
            if not ready:
                if self.qemu.poll() is not None:
                    return
                continue
            try:
                data = os.read(self._output, 65536)
            except OSError:
                return
            with self._lock:
                self.log.extend(data)
                self.screen.feed(data)

    def _errors(self):
        if self.qemu.stderr is None:
            return ""
        return self.qemu.stderr.read().decode("utf-8", "replace").strip()

    def send(self, keys):
        while keys:
            keys = keys[os.write(self._input, keys):]

    def wait_for(self, condition, seconds, what):
        """Polls condition(machine) under the lock until it holds."""
        deadline = min(time.monotonic() + seconds,
                       self.started + RUN_SECONDS)
        while True:
            with self._lock:
                if condition(self):
                    return
            if self.qemu.poll() is not None:
                self._reader.join(2)
                with self._lock:
                    if condition(self):
                        return
                raise Failure("QEMU ended (status %s) before %s"
                              % (self.qemu.returncode, what))
            if time.monotonic() > deadline:
                raise Failure("no %s within %d s" % (what, seconds))
            time.sleep(0.05)

    def wait_for_exit(self, what):
        self.wait_for(lambda m: m.qemu.poll() is not None,
                      RUN_SECONDS, what)
        self._reader.join(5)
        return self.qemu.returncode

    def text(self):
        with self._lock:
            return self.log.decode("latin-1")

    def stop(self):
        if self.qemu.poll() is None:
            self.qemu.kill()
        self.qemu.wait()
        for descriptor in (self._output, self._input):
            try:
                os.close(descriptor)
            except OSError:
                pass


def selected(text):
    """The condition that the one highlighted row is the item text."""
    def condition(machine):
        return machine.screen.highlighted() == [text]
    return condition


def press(machine, keys, text, what):
    machine.send(keys)
    machine.wait_for(selected(text), KEY_SECONDS, what)


def in_order(log, lines, start=0):
    """The first of lines that is not found after the one before it."""
    position = start
    for line in lines:
        found = log.find(line, position)
        if found < 0:
            return line
        position = found + len(line)
    return None


def check_report(log, modules, what):
    """The probe kernel's report: its own checks passed and the package's
    modules were loaded, which tells the package states apart."""
    report = report_of(log)
    if report is None:
        raise Failure(what + ": no report of the probe kernel")
    if not report.get("passed"):
        raise Failure(what + ": the probe kernel's checks failed")
    image = report.get("kernel_image") or {}
    if image.get("name") != "kernel_x86_64":
        raise Failure(what + ": kernel image %r" % image.get("name"))
    names = [m.get("name") for m in report.get("modules", [])]
    if names != modules:
        raise Failure(what + ": modules %r, not %r" % (names, modules))


def open_menu(machine, shown):
    """Spaces until shown(machine) holds: the loader reads the keys held at
    start only for a moment, so they go out until the main menu is on the
    screen."""
    deadline = time.monotonic() + MENU_SECONDS
    while True:
        machine.send(b" ")
        try:
            machine.wait_for(shown, 0.1, "main menu")
            return
        except Failure:
            if machine.qemu.poll() is not None or time.monotonic() > deadline:
                raise Failure("the main menu did not appear within %d s "
                              "of spaces" % MENU_SECONDS)


def walk_to_older_state(machine):
    """Asks for the menu at start and chooses the older state; the menu
    positions are checked after every key."""
    open_menu(machine, selected("Select boot volume/state (Current: Kelvo)"))
    if "Welcome to the" not in machine.screen.text():
        raise Failure("no banner above the main menu")

    press(machine, ENTER, "Kelvo (Current: Latest state)",
          "boot volume menu")
    if "Select Boot Volume/State" not in machine.screen.text():
        raise Failure("the boot volume menu has no title")
    press(machine, ENTER, "Latest state", "package state menu")
    if "Select package activation state" not in machine.screen.text():
        raise Failure("the package state menu has no title")
    press(machine, DOWN, STATE_DISPLAY, "the older state selected")
    press(machine, UP, "Latest state", "the latest state selected again")
    press(machine, DOWN, STATE_DISPLAY, "the older state selected")
    press(machine, ENTER, "Kelvo (Current: %s)" % STATE_DISPLAY,
          "the older state chosen")
    # the menu hands the state to the boot volume
    machine.wait_for(lambda m: b"NT BootVolume::_SetTo: package info given?"
                     in m.log, KEY_SECONDS, "the chosen state's log line")

    # back in the main menu, which names volume and state; a volume that
    # can be booted selects the continue item
    press(machine, ESCAPE, "Continue booting", "main menu")
    boot_item = "Select boot volume/state (Current: Kelvo (%s))" % STATE_DISPLAY
    if boot_item not in machine.screen.text():
        raise Failure("the main menu does not show \"%s\"" % boot_item)
    # the platform's video-mode item names the firmware's largest mode
    video_items = [row.strip() for row in machine.screen.rows()
                   if row.strip().startswith("Select video mode (Current: ")]
    if len(video_items) != 1:
        raise Failure("the main menu has %d video mode items"
                      % len(video_items))
    items = [boot_item, "Select safe mode options", "Select debug options",
             video_items[0], "Reboot", "Continue booting"]
    # up past the separator to the first item and down again
    for item in reversed(items[:-1]):
        press(machine, UP, item, item)
    for item in items[1:]:
        press(machine, DOWN, item, item)


def described(failure, machine):
    """The failure with what the machine showed last."""
    log = machine.text()
    return Failure("%s\n--- screen ---\n%s\n--- end of the serial line ---\n%s"
                   % (failure, machine.screen.text(), log[-1500:]))


def check_boot(machine, modules, what, since=0):
    """Waits for the machine's end and checks the boot that led to it."""
    try:
        status = machine.wait_for_exit("the probe kernel's end")
        log = machine.text()
        missing = in_order(log, BOOT_LINES, since)
        if missing is not None:
            raise Failure("no \"%s\" in order on the serial line" % missing)
        check_report(log, modules, what)
        if status != PASSED_EXIT:
            raise Failure("QEMU exit status %s, not %d"
                          % (status, PASSED_EXIT))
    except Failure as failure:
        raise described(failure, machine)


def menu_boot(machine):
    """The older state through the menu; its package has no modules."""
    try:
        walk_to_older_state(machine)
    except Failure as failure:
        raise described(failure, machine)
    continued = len(machine.text())
    machine.send(ENTER)
    check_boot(machine, [], "the older state", continued)


def plain_boot(machine):
    """Without keys the loader boots the latest state, with its module."""
    check_boot(machine, ["alpha"], "the latest state")
    if "Select boot volume/state" in machine.text():
        raise described(Failure("the menu appeared without being asked "
                                "for"), machine)


def build_disk(work, loader, mkdisk, kernel, module):
    description = os.path.join(work, "disk.desc")
    with open(description, "w") as f:
        f.write(DESCRIPTION.format(loader=os.path.abspath(loader),
                                   kernel=os.path.abspath(kernel),
                                   module=os.path.abspath(module),
                                   state=STATE))
    image = os.path.join(work, "disk.img")
    subprocess.run([mkdisk, description, image], check=True)
    return image


def outcome(name, check, machine):
    """Prints the outcome of one check; whether it passed."""
    try:
        check(machine)
    except Failure as failure:
        print("FAIL %s: %s" % (name, failure))
        return False
    print("ok   %s" % name)
    return True


def tools_missing(program):
    """Whether OVMF or QEMU is missing, which is then said on standard
    error."""
    missing = missing_tools()
    for message in missing:
        print("%s: %s" % (program, message), file=sys.stderr)
    return bool(missing)


def run_machines(prefix, start):
    """start(work, machines) starts the machines, adding each to machines
    at once, and returns their checks as (name, check, machine); every
    check runs, in order. The exit status; the machines are ended and the
    work directory removed whatever happens."""
    # a termination ends the machines as any other failure does
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(1))
    work = tempfile.mkdtemp(prefix=prefix)
    machines = []
    try:
        passed = True
        for name, check, machine in start(work, machines):
            passed &= outcome(name, check, machine)
        return 0 if passed else 1
    except Failure as failure:
        print("FAIL %s" % failure)
        return 1
    finally:
        for machine in machines:
            machine.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    if tools_missing("qemu_menu_test"):
        return 1
    loader, mkdisk, kernel, module = sys.argv[1:]

    def start(work, machines):
        image = build_disk(work, loader, mkdisk, kernel, module)
        # each machine has a disk of its own: QEMU locks the image it writes
        plain_image = os.path.join(work, "plain.img")
        shutil.copyfile(image, plain_image)
        # the two machines run side by side; the key walk needs the menu
        # machine's screen, the other one only its end
        plain = Machine(work, "plain", plain_image)
        machines.append(plain)
        menu = Machine(work, "menu", image)
        machines.append(menu)
        return [("older state through the menu", menu_boot, menu),
                ("latest state without keys", plain_boot, plain)]
    return run_machines("kelvo-qemu-menu-", start)


if __name__ == "__main__":
    sys.exit(main())
