#!/bin/sh
# The layers of the loader reach only the headers they should: for each
# layer, every +HEADER is found on its include path and no -HEADER is.
# usage: include_boundary_test.sh CXX LAYER INCLUDE_DIRS [+HEADER|-HEADER]...
# (INCLUDE_DIRS separated by ';')
set -u
cxx="$1"
layer="$2"
directories="$3"
shift 3
. "$(dirname "$0")/../../support/checks.sh"

set -f
old_ifs=$IFS
IFS=';'
options=""
for directory in $directories; do
	options="$options -I$directory"
done
IFS=$old_ifs

found() {
	printf '#include <%s>\n' "$1" >"$work/probe.cpp"
	# shellcheck disable=SC2086
	"$cxx" -E -nostdinc -nostdinc++ -ffreestanding $options "$work/probe.cpp" \
		>/dev/null 2>&1
}
not_found() { ! found "$1"; }

for header in "$@"; do
	case "$header" in
		+*) check "$layer reaches ${header#+}" found "${header#+}" ;;
		-*) check "$layer does not reach ${header#-}" not_found "${header#-}" ;;
	esac
done
finish
