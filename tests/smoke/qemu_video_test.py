#!/usr/bin/env python3
"""Graphics modes on OVMF: QEMU (q35, TCG, the standard VGA) boots a disk
built by mkdisk into the probe kernel twice, side by side. On the menu
machine the boot menu is asked for with spaces, "Select video mode" opened
with its shortcut, the mode below the default one chosen and the boot
continued; its "vesa" settings ask for 1024x768, which the menu's choice
overrides. The probe kernel's report must show the chosen mode in
frame_buffer. The plain machine boots without keys and must report the
default mode, the one the choice marked at first (the largest), and an
EDID record at a kernel address if the firmware offers one (OVMF has no
EDID active protocol). Every wait is bounded and QEMU is ended by its own
process id.

usage: qemu_video_test.py LOADER_EFI MKDISK PROBE_KERNEL
"""

import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
from qemu_menu_test import (DOWN, ENTER, KEY_SECONDS, PASSED_EXIT,  # noqa: E402
                            Failure, Machine, described, open_menu,
                            report_of, run_machines, tools_missing)

DESCRIPTION = """[disk]
table gpt

[esp]
loader {loader}

[volume]
format bfs
name Kelvo
layout packaged
{settings}
[system]
file {kernel} kernel_x86_64
package-file kelvo.kpkg
version 1.0-1
"""

VESA_SETTINGS = "mode 1024 768 32\n"
KERNEL_AREA = 0xffffffff80000000
MODE_LABEL = re.compile(r"^(\d+)x(\d+) (\d+) bit$")
VIDEO_ITEM = "Select video mode (Current: %s)"
MAIN_MENU_ITEMS = 8


def mode_of(label):
    """(width, height, depth) of a choice label "WxH D bit"."""
    match = MODE_LABEL.match(label)
    if match is None:
        raise Failure("%r is no video mode" % label)
    return tuple(int(n) for n in match.groups())


def wait_for_highlight(machine, condition, what):
    """Waits for one highlighted row for which condition holds; its text."""
    found = []

    def highlighted(m):
        rows = m.screen.highlighted()
        if len(rows) == 1 and condition(rows[0]):
            found.append(rows[0])
            return True
        return False
    machine.wait_for(highlighted, KEY_SECONDS, what)
    return found[-1]


def choose_mode(machine):
    """Chooses the mode below the default one; (default, chosen) labels."""
    open_menu(machine, lambda m: m.screen.highlighted() != [])
    machine.send(b"v")
    default = wait_for_highlight(machine, MODE_LABEL.match,
                                 "the video mode choice")
    if "Select Video Mode" not in machine.screen.text():
        raise Failure("the video mode choice has no title")
    machine.send(DOWN)
    chosen = wait_for_highlight(machine, lambda row: row != default
                                and MODE_LABEL.match(row),
                                "the next mode selected")
    machine.send(ENTER)
    machine.wait_for(lambda m: VIDEO_ITEM % chosen in m.screen.text(),
                     KEY_SECONDS, "the main menu naming the chosen mode")
    # down from where the main menu's selection stayed
    for _ in range(MAIN_MENU_ITEMS):
        row = wait_for_highlight(machine, lambda row: True, "a selection")
        if row == "Continue booting":
            return default, chosen
        machine.send(DOWN)
        wait_for_highlight(machine, lambda next, row=row: next != row,
                           "the next item after " + row)
    raise Failure("no \"Continue booting\" in the main menu")


def boot_report(machine, what):
    """The report of the probe kernel after the machine's end."""
    status = machine.wait_for_exit("the probe kernel's end")
    report = report_of(machine.text())
    if report is None:
        raise Failure(what + ": no report of the probe kernel")
    if status != PASSED_EXIT:
        raise Failure(what + ": QEMU exit status %s, not %d"
                      % (status, PASSED_EXIT))
    return report["kernel_args"]


def check_frame_buffer(args, mode, what):
    width, height, depth = mode
    frame_buffer = args["frame_buffer"]
    shown = (frame_buffer["width"], frame_buffer["height"],
             frame_buffer["depth"])
    if shown != mode or not frame_buffer["enabled"]:
        raise Failure("%s: frame buffer %r, enabled %s; %dx%d %d was "
                      "expected" % (what, shown, frame_buffer["enabled"],
                                    width, height, depth))
    row = frame_buffer["bytes_per_row"]
    if (int(frame_buffer["base"], 16) == 0 or row < width * depth // 8
            or frame_buffer["size"] < row * height):
        raise Failure("%s: frame buffer %r does not hold its rows"
                      % (what, frame_buffer))


class Run:
    """The two machines' checks; the plain one needs the menu's default."""

    def __init__(self):
        self.default = None

    def menu_boot(self, machine):
        try:
            self.default, chosen = choose_mode(machine)
            machine.send(ENTER)
            args = boot_report(machine, "the chosen mode")
            check_frame_buffer(args, mode_of(chosen), "the chosen mode")
        except Failure as failure:
            raise described(failure, machine)

    def plain_boot(self, machine):
        try:
            args = boot_report(machine, "the default mode")
            if self.default is None:
                raise Failure("the menu machine did not show its default")
            check_frame_buffer(args, mode_of(self.default),
                               "the default mode")
            # OVMF offers no EDID active protocol: a record, where there is
            # one, reaches the kernel at a kernel address
            edid = args["edid_data"]
            if edid is not None and int(edid, 16) < KERNEL_AREA:
                raise Failure("EDID record at %s" % edid)
        except Failure as failure:
            raise described(failure, machine)


def build_disk(work, name, loader, mkdisk, kernel, vesa_settings=None):
    settings = ""
    if vesa_settings is not None:
        vesa = os.path.join(work, name + ".vesa")
        with open(vesa, "w") as f:
            f.write(vesa_settings)
        settings = "driver-settings %s vesa\n" % vesa
    description = os.path.join(work, name + ".desc")
    with open(description, "w") as f:
        f.write(DESCRIPTION.format(loader=os.path.abspath(loader),
                                   kernel=os.path.abspath(kernel),
                                   settings=settings))
    image = os.path.join(work, name + ".img")
    subprocess.run([mkdisk, description, image], check=True)
    return image


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    if tools_missing("qemu_video_test"):
        return 1
    loader, mkdisk, kernel = sys.argv[1:]
    run = Run()

    def start(work, machines):
        menu = Machine(work, "menu", build_disk(work, "menu", loader, mkdisk,
                                                kernel, VESA_SETTINGS))
        machines.append(menu)
        plain = Machine(work, "plain", build_disk(work, "plain", loader,
                                                  mkdisk, kernel))
        machines.append(plain)
        return [("a mode chosen in the menu", run.menu_boot, menu),
                ("the default mode without keys", run.plain_boot, plain)]
    return run_machines("kelvo-qemu-video-", start)


if __name__ == "__main__":
    sys.exit(main())
