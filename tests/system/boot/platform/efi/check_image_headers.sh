#!/bin/sh
# check_image_headers.sh OBJDUMP IMAGE: the PE headers the firmware reads:
# a PE32+ EFI application (subsystem 10) for x86-64 with image base 0 and a
# base-relocation directory, so that it may be loaded anywhere.
set -u
objdump=$1
image=$2

headers=$("$objdump" -p "$image") || exit 1
failed=0
expect() {
	if ! printf '%s\n' "$headers" | grep -Eq "$1"; then
		echo "check_image_headers: $image: $2" >&2
		failed=1
	fi
}
expect 'file format pei-x86-64' "not a PE image for x86-64"
expect '^Magic[[:space:]]+020b' "not PE32+"
expect '^Subsystem[[:space:]]+0000000a[[:space:]]+\(EFI application\)' \
	"not an EFI application (subsystem 10)"
expect '^ImageBase[[:space:]]+0+$' "image base is not 0"
expect '^Entry 5 0*[1-9a-f][0-9a-f]* 0*[1-9a-f][0-9a-f]* Base Relocation Directory' \
	"no base-relocation directory"
exit $failed
