#!/bin/sh
# make install into a temporary DESTDIR: the EFI application, the tools and
# their manual pages land below PREFIX and nowhere else, and the installed
# tools run.
# usage: install_test.sh TOP_DIR CMAKE_BUILD_DIR EFI_IMAGE
set -u
top="$1"
build="$2"
efi="$3"
. "$(dirname "$0")/../../../../support/checks.sh"

if ! command -v help2man >/dev/null; then
	echo "help2man is not installed (Debian package help2man); skipped"
	exit 77
fi

dest="$work/dest"
prefix=/opt/kelvo
timeout 300 make --no-print-directory -C "$top" install DESTDIR="$dest" \
	PREFIX="$prefix" CMAKE_DIR="$build" >"$work/make.out" 2>&1
echo $? >"$work/status"
check "make install succeeds" status_is 0
status_is 0 || sed 's/^/    /' "$work/make.out"

root="$dest$prefix"
check "only PREFIX is written below DESTDIR" \
	[ "$(cd "$dest" && find . -mindepth 1 -maxdepth 2)" = "./opt
./opt/kelvo" ]
check "loader.efi is installed as built" cmp -s "$efi" "$root/lib/kelvo/loader.efi"
for tool in loader-host mkbfs mkkpkg mkdisk; do
	check "$tool is installed" [ -x "$root/bin/$tool" ]
	check "the installed $tool shows the revision" \
		sh -c '"$1" --version | grep -qE "^$2 \(Kelvo boot loader\) krev[0-9]+"' \
		- "$root/bin/$tool" "$tool"
	page="$root/share/man/man1/$tool.1"
	check "$tool has a manual page" [ -s "$page" ]
	check "$tool's manual page is named after it" grep -q "^$tool " "$page"
	check "$tool's manual page holds its usage" grep -q "usage" "$page"
done
check "the loader-host page documents its options" \
	grep -qF -- 'block\-size' "$root/share/man/man1/loader-host.1"
check "the loader-host page documents the report" \
	grep -qF -- '\-\-report' "$root/share/man/man1/loader-host.1"
# mkdisk runs the mkbfs and mkkpkg beside it
printf '[disk]\ntable none\n[volume]\nlayout plain\n[system]\n' >"$work/d.desc"
check "the installed mkdisk builds a disk with the installed tools" \
	"$root/bin/mkdisk" "$work/d.desc" "$work/d.img"

finish
