#!/usr/bin/env python3
"""Boots the demo disk with the probe kernel in QEMU (q35, TCG, OVMF, the
standard VGA) and checks the splash screen on QEMU's own screen: once the
probe kernel has reported, the screen is dumped through QEMU's monitor
(QMP on a unix socket, "screendump" to PPM) and compared with the pictures
rendered at build time: the logo and the lower icon strip pixel for pixel
at the places centred for the screen's size, everything else black.

Without the debug-exit device the probe kernel halts after its report
instead of ending QEMU, so the screen stays as the loader left it. The run
is bounded and QEMU is ended by its own process id.

usage: splash_qemu_test.py --mkdisk MKDISK --build BUILD_DIR --kernel KERNEL
           --description DISK_DESCRIPTION --logo LOGO.bgr --icons ICONS.bgr
"""

import argparse
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
from qemu_boot import (REPORT_START, add_demo_disk_arguments,  # noqa: E402
                       build_demo_disk, firmware_command, missing_tools,
                       report_of)

MEMORY = 512
LOGO_SIZE = (372, 96)
ICONS_SIZE = (308, 80)
STRIP_HEIGHT = 40
# logo and icon strip together, centred as one
SPLASH_HEIGHT = LOGO_SIZE[1] + STRIP_HEIGHT
MONITOR_TIMEOUT = 30


class Failure(Exception):
    pass


def qemu_command(work, disk, serial, monitor):
    return firmware_command(work, disk, MEMORY) + [
        "-display", "none", "-vga", "std",
        "-serial", "file:" + serial,
        "-qmp", "unix:%s,server=on,wait=off" % monitor,
    ]


def read_text(path):
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace")


def wait_for_report(qemu, serial, seconds):
    """The serial log once the probe kernel's report line is complete."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        text = read_text(serial)
        start = text.find(REPORT_START)
        if start >= 0 and "\n" in text[start:]:
            return text
        if "*** PANIC ***" in text or "X64 Exception Type" in text:
            raise Failure("the loader failed:\n" + text[-3000:])
        if qemu.poll() is not None:
            raise Failure("QEMU ended (status %s) before the report:\n%s"
                          % (qemu.returncode, text[-3000:]))
        time.sleep(0.2)
    raise Failure("no report within %ds:\n%s" % (seconds,
                                                 read_text(serial)[-3000:]))


class Monitor:
    """A QMP connection: commands in, their answers out, events skipped."""

    def __init__(self, path):
        deadline = time.monotonic() + MONITOR_TIMEOUT
        while True:
            try:
                self._socket = socket.socket(socket.AF_UNIX,
                                             socket.SOCK_STREAM)
                self._socket.settimeout(MONITOR_TIMEOUT)
                self._socket.connect(path)
                break
            except OSError:
                self._socket.close()
                if time.monotonic() > deadline:
                    raise Failure("no monitor socket from QEMU at " + path)
                time.sleep(0.2)
        self._buffer = b""
        self._message()  # the greeting
        self.execute("qmp_capabilities")

    def _message(self):
        while b"\n" not in self._buffer:
            data = self._socket.recv(65536)
            if not data:
                raise Failure("QEMU closed the monitor")
            self._buffer += data
        line, self._buffer = self._buffer.split(b"\n", 1)
        return json.loads(line)

    def execute(self, command, **arguments):
        request = {"execute": command}
        if arguments:
            request["arguments"] = arguments
        self._socket.sendall(json.dumps(request).encode() + b"\n")
        while True:
            answer = self._message()
            if "error" in answer:
                raise Failure("%s: %s" % (command, answer["error"]))
            if "return" in answer:
                return answer["return"]

    def close(self):
        self._socket.close()


def read_ppm(path):
    """(width, height, RGB bytes) of a binary PPM of 8-bit samples."""
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    offset = 0
    while len(fields) < 4:
        while data[offset:offset + 1].isspace():
            offset += 1
        if data[offset:offset + 1] == b"#":
            offset = data.index(b"\n", offset)
            continue
        end = offset
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[offset:end])
        offset = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise Failure("screen dump is no 8-bit PPM: %r" % fields)
    width, height = int(fields[1]), int(fields[2])
    pixels = data[offset + 1:]
    if len(pixels) != width * height * 3:
        raise Failure("screen dump of %d bytes for %dx%d"
                      % (len(pixels), width, height))
    return width, height, pixels


def read_picture(path, size):
    with open(path, "rb") as f:
        bgr = f.read()
    if len(bgr) != size[0] * size[1] * 3:
        raise Failure("%s holds %d bytes, not %dx%d pixels"
                      % (path, len(bgr), size[0], size[1]))
    return bgr


def expected_screen(width, height, logo, icons):
    """The whole screen as RGB bytes: the pictures where the loader puts
    them for this size, black elsewhere."""
    screen = bytearray(width * height * 3)
    top = (height - min(height, SPLASH_HEIGHT)) * 50 // 100
    places = [
        (logo, LOGO_SIZE[0], 0, min(height, LOGO_SIZE[1]), top),
        (icons, ICONS_SIZE[0], STRIP_HEIGHT, min(height, STRIP_HEIGHT),
         top + LOGO_SIZE[1]),
    ]
    for picture, picture_width, first_row, rows, row_top in places:
        columns = min(width, picture_width)
        left = (width - columns) * 50 // 100
        for y in range(rows):
            if row_top + y >= height:
                break
            source = (first_row + y) * picture_width * 3
            target = ((row_top + y) * width + left) * 3
            for x in range(columns):
                blue, green, red = picture[source + 3 * x:source + 3 * x + 3]
                screen[target + 3 * x:target + 3 * x + 3] = bytes(
                    (red, green, blue))
    return bytes(screen)


def compare(width, height, actual, expected):
    """The differing pixels, described, at most ten."""
    differences = []
    count = 0
    for index in range(0, len(actual), 3):
        if actual[index:index + 3] != expected[index:index + 3]:
            count += 1
            if len(differences) < 10:
                pixel = index // 3
                differences.append("(%d, %d) is %s, expected %s" % (
                    pixel % width, pixel // width,
                    actual[index:index + 3].hex(),
                    expected[index:index + 3].hex()))
    if count:
        differences.insert(0, "%d of %d pixels differ" % (count,
                                                           width * height))
    return differences


def check_report(report, width, height):
    args = report["kernel_args"]
    frame_buffer = args["frame_buffer"]
    failures = []
    if (frame_buffer["width"], frame_buffer["height"]) != (width, height) \
            or not frame_buffer["enabled"]:
        failures.append("frame_buffer %r, the screen is %dx%d"
                        % (frame_buffer, width, height))
    # the icon image for the kernel, where the report shows it
    if "splash_icons" in args and args["splash_icons"] is None:
        failures.append("no splash_icons for the kernel")
    return failures


def run(args, work):
    disk = build_demo_disk(work, args)
    serial = os.path.join(work, "serial.log")
    monitor_path = os.path.join(work, "qmp.sock")
    dump = os.path.join(work, "screen.ppm")
    started = time.monotonic()
    with open(os.path.join(work, "qemu.log"), "wb") as messages:
        qemu = subprocess.Popen(qemu_command(work, disk, serial, monitor_path),
                                stdin=subprocess.DEVNULL, stdout=messages,
                                stderr=subprocess.STDOUT)
    try:
        monitor = Monitor(monitor_path)
        try:
            log = wait_for_report(qemu, serial, args.wait)
            monitor.execute("screendump", filename=dump)
        finally:
            monitor.close()
    except Failure as failure:
        raise Failure("%s\nQEMU said: %s" % (failure, read_text(
            os.path.join(work, "qemu.log"))[-2000:]))
    finally:
        if qemu.poll() is None:
            qemu.kill()
        qemu.wait()
    seconds = time.monotonic() - started

    width, height, actual = read_ppm(dump)
    logo = read_picture(args.logo, LOGO_SIZE)
    icons = read_picture(args.icons, ICONS_SIZE)
    failures = compare(width, height, actual,
                       expected_screen(width, height, logo, icons))
    report = report_of(log)
    if report is None:
        failures.append("the report on the serial line cannot be read")
    else:
        failures += check_report(report, width, height)
    if failures:
        raise Failure("\n".join(failures))
    return width, height, seconds


def main():
    parser = argparse.ArgumentParser()
    add_demo_disk_arguments(parser)
    parser.add_argument("--logo", required=True,
        help="the logo's raw pixels, 3 bytes each: blue, green, red")
    parser.add_argument("--icons", required=True,
        help="the icons' raw pixels, likewise")
    parser.add_argument("--wait", type=int, default=150,
        help="seconds to wait for the probe kernel's report")
    args = parser.parse_args()

    missing = missing_tools()
    if missing:
        sys.exit("splash_qemu_test: " + "; ".join(missing))
    with tempfile.TemporaryDirectory(prefix="kelvo-splash.") as work:
        try:
            width, height, seconds = run(args, work)
        except Failure as failure:
            sys.exit("splash_qemu_test: %s" % failure)
    print("splash_qemu_test: logo and icons centred on the %dx%d screen, "
          "%.1fs" % (width, height, seconds))


if __name__ == "__main__":
    main()
