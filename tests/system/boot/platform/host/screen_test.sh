#!/bin/sh
# The console as a user sees it: --screen and --screen-final print the
# character grid, --screen-size sets it, --machine gives the menus the
# platform's items, and a terminal is restored after an interactive run.
# usage: screen_test.sh LOADER_HOST
set -u
loader="$1"
. "$(dirname "$0")/../../../../support/checks.sh"

run() { run_program "$loader" "$@"; }
headers() { grep -c '^=== screen' "$work/out"; }

run --help
for option in "--screen " "--screen-final" "--screen-size WxH" "--machine FILE"
do
	check "--help lists $option" out_has "  $option"
done

run --menu --screen-final --screen-size=60x16
check "a run out of keys gives up" status_is 3
check "--screen-final prints one screen" [ "$(headers)" -eq 1 ]
check "the screen is the one after the keys read" \
	[ "$(head -1 "$work/out")" = "=== screen 0 ===" ]
check "the screen has its rows" [ "$(wc -l <"$work/out")" -eq 17 ]
check "the banner is centred" \
	out_has "                         Welcome to the"
check "one row is highlighted" [ "$(grep -c '^> ' "$work/out")" -eq 1 ]
check "the highlighted row is the first item row" \
	[ "$(grep -n '^> ' "$work/out" | cut -d: -f1)" -eq 10 ]
check "no line is longer than the screen" \
	[ "$(awk '{ if (length($0) > 62) n++ } END { print n + 0 }' \
		"$work/out")" -eq 0 ]
check "the text console output goes nowhere else" \
	[ "$(grep -c 'Welcome to the' "$work/out")" -eq 1 ]

run --menu --screen --keys down,down
check "--screen prints a screen before every key" [ "$(headers)" -eq 3 ]
check "--screen counts the keys" \
	[ "$(grep '^=== screen' "$work/out" | tr '\n' ' ')" \
		= "=== screen 0 === === screen 1 === === screen 2 === " ]
check "the selection moved" \
	[ "$(sed -n '/^=== screen 2/,$p' "$work/out" | grep -n '^> ' \
		| cut -d: -f1)" -eq 12 ]

cat >"$work/machine" <<'END'
# a machine with graphics and four processors, described in many words

  # an indented comment
video-mode 640x480 32
video-mode 1024x768 32 current
processors 4
ioapic yes
local-apic yes
x2apic yes
smep-smap no
END

run --menu --screen-final --machine "$work/machine"
check "the video mode item shows the mode in use" \
	out_has "Select video mode (Current: 1024x768 32 bit)"

run --menu --screen-final --machine="$work/machine" --keys text:v
check "v opens the video mode choice" out_has " Select Video Mode"
check "the choice lists the modes" out_has "640x480 32 bit"
check "the mode in use is selected" out_has ">            1024x768 32 bit"
check "the choice offers the way back" out_has "Return to main menu"

run --menu --screen-final --machine "$work/machine" --log - \
	--keys text:v,up,enter
check "the chosen mode becomes the current one" \
	out_has "Select video mode (Current: 640x480 32 bit)"
check "the platform hears of the choice" err_has "host: video mode 0 chosen"

safe_mode_items() {
	sed -n '/^=== screen/,$p' "$work/out" | grep -oE \
		'(Use fail-safe graphics driver|Disable (IO-APIC|local APIC|X2APIC|SMEP and SMAP|SMP|ACPI))' \
		| tr '\n' ','
}
run --menu --screen-final --machine "$work/machine" --keys down,enter
check "the safe-mode menu has the machine's processor items" \
	[ "$(safe_mode_items)" = "Use fail-safe graphics driver,Disable IO-APIC,Disable local APIC,Disable X2APIC,Disable SMP,Disable ACPI," ]
run --menu --screen-final --keys down,enter
check "without --machine only the items every machine has" \
	[ "$(safe_mode_items)" = "Use fail-safe graphics driver,Disable ACPI," ]

for size in 19x25 80x13 513x25 80x257 80 x25 80x25x2 80xx25 -80x25 ""; do
	run --screen-size "$size"
	check "--screen-size '$size' is refused" status_is 64
	check "--screen-size '$size' says why" err_has "--screen-size needs"
done

printf 'processors 2\nvideo-mode 800x600\n' >"$work/bad-machine"
run --machine "$work/bad-machine"
check "a bad machine description is refused" status_is 1
check "the refusal names the line" err_has \
	"loader-host: --machine: $work/bad-machine: STATUS_BAD_DATA: Bad data (line 2: video-mode takes WIDTHxHEIGHT BITS [current]"
for line in "cpus 2" "processors 0" "processors 65" "ioapic maybe" \
	"video-mode 800x600 32 now" "local-apic yes no"; do
	printf '%s\n' "$line" >"$work/bad-machine"
	run --machine "$work/bad-machine"
	check "'$line' is refused" status_is 1
	check "'$line' is refused with its line" err_has "(line 1: "
done
run --machine "$work/missing"
check "a missing machine file is refused" status_is 1
check "a missing machine file says why" err_has "STATUS_NO_SUCH_ENTRY"

# On a terminal: the menu reads typed keys, Ctrl-C ends the run, and the
# terminal's modes are as they were.
if command -v python3 >/dev/null; then
	python3 - "$loader" >"$work/pty" 2>&1 <<'END'
import os, pty, sys, termios, time, select
master, slave = pty.openpty()
before = termios.tcgetattr(slave)
pid = os.fork()
if pid == 0:
    os.setsid()
    for fd in (0, 1, 2):
        os.dup2(slave, fd)
    os.execv(sys.argv[1], [sys.argv[1], "--menu"])
output = b""
def read_for(seconds):
    global output
    end = time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                output += os.read(master, 65536)
            except OSError:
                return
read_for(1.5)
os.write(master, b"\x1b[B")
read_for(0.5)
os.write(master, b"\x1b")
read_for(0.5)
os.write(master, b"\x03")
read_for(1.0)
_, status = os.waitpid(pid, 0)
after = termios.tcgetattr(slave)
print("status", os.WEXITSTATUS(status))
print("restored", before == after)
print("interrupted", b"loader-host: interrupted" in output)
print("drawn", b"Kelvo Boot Loader" in output)
print("colours reset", output.rstrip().endswith(b"\x1b[?25h") or b"\x1b[0m" in output)
END
	check "Ctrl-C ends the interactive run" grep -qx "status 3" "$work/pty"
	check "the terminal is restored" grep -qx "restored True" "$work/pty"
	check "the run says it was interrupted" grep -qx "interrupted True" "$work/pty"
	check "the menu was drawn on the terminal" grep -qx "drawn True" "$work/pty"
fi

finish
