# Shell helpers for tests that run programs the way a user does. Source it,
# call check NAME COMMAND... for each expectation and finish at the end,
# which prints "N passed, N failed" and sets the exit status.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

check() {
	name="$1"
	shift
	if "$@"; then
		passes=$((passes + 1))
	else
		fail "$name"
	fi
}

# fail NAME: counts a failure that no check command tells, such as a
# fixture that could not be made.
fail() {
	echo "FAIL: $1"
	failures=$((failures + 1))
}

# run_program PROGRAM ARGUMENT...: keeps standard output, standard error and
# the exit status in $work for the checks below.
run_program() {
	"$@" >"$work/out" 2>"$work/err" </dev/null
	echo $? >"$work/status"
}

status_is() { [ "$(cat "$work/status")" = "$1" ]; }
out_has() { grep -qF -- "$1" "$work/out"; }
err_has() { grep -qF -- "$1" "$work/err"; }

# same_as NAME: $work/NAME holds exactly the text given on standard input;
# where it does not, the difference is shown.
same_as() {
	cat >"$work/expected"
	if cmp -s "$work/expected" "$work/$1"; then
		return 0
	fi
	diff "$work/expected" "$work/$1" | sed 's/^/    /'
	return 1
}

finish() {
	echo "$passes passed, $failures failed"
	[ "$failures" -eq 0 ] && [ "$passes" -gt 0 ]
}
