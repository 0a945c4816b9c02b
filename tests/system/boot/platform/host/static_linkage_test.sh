#!/bin/sh
# The loader's host binaries are statically linked and use nothing of the
# host C library.
# usage: static_linkage_test.sh BINARY...
set -u
failures=0
passes=0
for binary in "$@"; do
	if readelf -d "$binary" 2>&1 | grep -q "There is no dynamic section"; then
		passes=$((passes + 1))
	else
		echo "FAIL: $binary has a dynamic section"
		failures=$((failures + 1))
	fi
	if readelf -l "$binary" | grep -q INTERP; then
		echo "FAIL: $binary asks for a program interpreter"
		failures=$((failures + 1))
	fi
	if nm "$binary" | grep -q GLIBC; then
		echo "FAIL: $binary references the host C library:"
		nm "$binary" | grep GLIBC | head -5
		failures=$((failures + 1))
	else
		passes=$((passes + 1))
	fi
done
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ] && [ "$passes" -gt 0 ]
