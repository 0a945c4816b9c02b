#!/bin/sh
# loader-host settings: settings files read as the loader reads them, their
# trees printed as JSON and their failures named.
# usage: settings_command_test.sh LOADER_HOST
set -u
loader="$1"
. "$(dirname "$0")/../../../../support/checks.sh"

run() { run_program "$loader" settings "$@"; }

# Compares a stream with the expected text given on standard input.
same_as() {
	cat >"$work/expected"
	if cmp -s "$work/expected" "$work/$1"; then
		return 0
	fi
	diff "$work/expected" "$work/$1" | sed 's/^/    /'
	return 1
}
nothing_in() { [ ! -s "$work/$1" ]; }

cat >"$work/example" <<'END'
# comment
disable_smp true
sample_option 1024 768 32; other=1
BlockedEntries {
    system/add-ons/kernel/drivers/bin/usb_disk
}
END
run "$work/example"
check "the example parses" status_is 0
check "the example's tree" same_as out <<'END'
[
  {
    "name": "disable_smp",
    "values": ["true"],
    "parameters": []
  },
  {
    "name": "sample_option",
    "values": ["1024", "768", "32"],
    "parameters": []
  },
  {
    "name": "other",
    "values": ["1"],
    "parameters": []
  },
  {
    "name": "BlockedEntries",
    "values": [],
    "parameters": [
      {
        "name": "system/add-ons/kernel/drivers/bin/usb_disk",
        "values": [],
        "parameters": []
      }
    ]
  }
]
END
check "the example reports nothing" nothing_in err

# quotes, backslashes, control characters, an empty value, valid UTF-8 and
# bytes that are not UTF-8
{
	printf '%s' 'say "a \"quoted\" word" back\\slash '"''"
	# an escaped tab
	printf ' tab\\\there\n'
	# \001 and DEL, then UTF-8 of two, three and four bytes, then a byte
	# that starts no sequence and a sequence cut short
	printf '\001\177 \303\251\342\202\254\360\237\230\200 \377\303\n'
} >"$work/escapes"
run "$work/escapes"
check "escapes parse" status_is 0
check "strings are escaped" same_as out <<'END'
[
  {
    "name": "say",
    "values": ["a \"quoted\" word", "back\\slash", "", "tab\there"],
    "parameters": []
  },
  {
    "name": "\u0001\u007f",
    "values": ["é€😀", "\u00ff\u00c3"],
    "parameters": []
  }
]
END

printf '# nothing but a comment' >"$work/comment"
run "$work/comment"
check "a text without parameters" status_is 0
check "gives an empty tree" same_as out <<'END'
[]
END

: >"$work/empty"
head -c 32766 /dev/zero | tr '\0' ' ' >"$work/largest"
printf 'z' >>"$work/largest"
head -c 32768 /dev/zero | tr '\0' ' ' >"$work/too-large"
printf 'a { b { c { d { e { f { g { h { i { } } } } } } } } }' >"$work/nine-deep"
printf 'a { b { c { d { e { f { g { h { i } } } } } } } }' >"$work/eight-deep"
printf "name 'open\n" >"$work/open-quote"
printf 'a b\\' >"$work/backslash"
printf 'a }\n' >"$work/stray-brace"
printf 'a {\n' >"$work/open-block"
mkdir "$work/directory"

run "$work/empty" "$work/largest" "$work/too-large" "$work/eight-deep" \
	"$work/nine-deep" "$work/open-quote" "$work/backslash" \
	"$work/stray-brace" "$work/open-block" "$work/missing" "$work/directory"
check "failures give exit status 1" status_is 1
check "every file is tried and each failure named" same_as err <<END
loader-host: $work/empty: STATUS_BAD_DATA: Bad data
loader-host: $work/too-large: STATUS_VALUE_TOO_LARGE: Value too large for defined type
loader-host: $work/nine-deep: STATUS_TOO_MANY_LINKS: Too many symbolic links
loader-host: $work/open-quote: STATUS_BAD_DATA: Bad data
loader-host: $work/backslash: STATUS_BAD_DATA: Bad data
loader-host: $work/stray-brace: STATUS_ERROR: General system error
loader-host: $work/open-block: STATUS_ERROR: General system error
loader-host: $work/missing: STATUS_NO_SUCH_ENTRY: No such file or directory
loader-host: $work/directory: STATUS_IS_A_DIRECTORY: Is a directory
END
{
	printf '[\n  {\n    "name": "z",\n    "values": [],\n    "parameters": []\n  }\n]\n'
	printf '[\n'
	indent=''
	for name in a b c d e f g h; do
		printf '%s  {\n%s    "name": "%s",\n%s    "values": [],\n%s    "parameters": [\n' \
			"$indent" "$indent" "$name" "$indent" "$indent"
		indent="$indent    "
	done
	printf '%s  {\n%s    "name": "i",\n%s    "values": [],\n%s    "parameters": []\n%s  }\n' \
		"$indent" "$indent" "$indent" "$indent" "$indent"
	for name in h g f e d c b a; do
		indent="${indent%    }"
		printf '%s    ]\n%s  }\n' "$indent" "$indent"
	done
	printf ']\n'
} >"$work/files-that-parse"
check "the files that parse are printed in order" same_as out \
	<"$work/files-that-parse"

run
check "no file is a bad command line" status_is 1
check "no file is explained" grep -qF "settings needs at least one FILE" \
	"$work/err"

"$loader" --help >"$work/out" 2>&1
check "--help shows the settings command" grep -qF "settings FILE..." \
	"$work/out"

finish
