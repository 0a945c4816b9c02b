#!/bin/sh
# loader-host settings: settings files (and standard input) read as the
# loader reads them, printed as one JSON document with an object per file:
# its tree, or its failure with the line where the text did not parse.
# usage: settings_command_test.sh LOADER_HOST
set -u
loader="$1"
. "$(dirname "$0")/../../../../support/checks.sh"

run() { run_program "$loader" settings "$@"; }

nothing_in() { [ ! -s "$work/$1" ]; }

cat >"$work/example" <<'END'
# comment
disable_smp true
sample_option 1024 768 32; other=1
BlockedEntries {
    system/add-ons/kernel/drivers/bin/usb_disk
}
END
cd "$work"
run example
check "the example parses" status_is 0
check "the example's tree" same_as out <<'END'
[
  {
    "file": "example",
    "parameters": [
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
  }
]
END
check "the example reports nothing" nothing_in err

# standard input as "-", also from a pipe, and beside files
run_program sh -c '"$0" settings - <"$1"' "$loader" example
check "standard input parses" status_is 0
check "standard input gives the same tree" \
	sh -c 'sed "s/\"file\": \"-\"/\"file\": \"example\"/" "$1" | cmp -s - "$2"' - \
	"$work/out" "$work/expected"
run_program sh -c 'cat "$1" | "$0" settings example - example' "$loader" \
	example
check "a pipe and files in one document" python3 -c '
import json, sys
files = json.load(open(sys.argv[1]))
assert [f["file"] for f in files] == ["example", "-", "example"], files
assert files[0] == files[2] and files[0]["parameters"] == files[1]["parameters"]
' "$work/out"
head -c 40000 /dev/zero | tr '\0' ' ' >too-large-input
run_program sh -c 'cat "$1" | "$0" settings -' "$loader" too-large-input
check "too large an input is refused as a file is" \
	err_has "loader-host: settings: -: STATUS_VALUE_TOO_LARGE"
run_program sh -c '"$0" settings - </dev/null' "$loader"
check "an empty input is refused as a file is" \
	err_has "loader-host: settings: -: STATUS_BAD_DATA: Bad data"
cd - >/dev/null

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
check "strings are escaped" same_as out <<END
[
  {
    "file": "$work/escapes",
    "parameters": [
      {
        "name": "say",
        "values": ["a \\"quoted\\" word", "back\\\\slash", "", "tab\\there"],
        "parameters": []
      },
      {
        "name": "\\u0001\\u007f",
        "values": ["é€😀", "\\u00ff\\u00c3"],
        "parameters": []
      }
    ]
  }
]
END

printf '# nothing but a comment' >"$work/comment"
run "$work/comment"
check "a text without parameters" status_is 0
check "gives an empty tree" same_as out <<END
[
  {
    "file": "$work/comment",
    "parameters": []
  }
]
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

printf 'a {\n  b {\n    c\n  }\n' >"$work/open-inner-block"
printf 'first\n\nsecond "three\nlines' >"$work/open-quote-late"
run "$work/empty" "$work/largest" "$work/too-large" "$work/eight-deep" \
	"$work/nine-deep" "$work/open-quote" "$work/backslash" \
	"$work/stray-brace" "$work/open-block" "$work/open-inner-block" \
	"$work/open-quote-late" "$work/missing" "$work/directory"
check "failures give exit status 1" status_is 1
check "every file is tried and each failure named, with its line" \
	same_as err <<END
loader-host: settings: $work/empty: STATUS_BAD_DATA: Bad data
loader-host: settings: $work/too-large: STATUS_VALUE_TOO_LARGE: Value too large for defined type
loader-host: settings: $work/nine-deep: STATUS_TOO_MANY_LINKS: Too many symbolic links (line 1)
loader-host: settings: $work/open-quote: STATUS_BAD_DATA: Bad data (line 1)
loader-host: settings: $work/backslash: STATUS_BAD_DATA: Bad data (line 1)
loader-host: settings: $work/stray-brace: STATUS_ERROR: General system error (line 1)
loader-host: settings: $work/open-block: STATUS_ERROR: General system error (line 1)
loader-host: settings: $work/open-inner-block: STATUS_ERROR: General system error (line 1)
loader-host: settings: $work/open-quote-late: STATUS_BAD_DATA: Bad data (line 3)
loader-host: settings: $work/missing: STATUS_NO_SUCH_ENTRY: No such file or directory
loader-host: settings: $work/directory: STATUS_IS_A_DIRECTORY: Is a directory
END
check "the document is valid JSON" python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$work/out"
check "each file has its object, in order" python3 -c '
import json, sys
files = json.load(open(sys.argv[1]))
work = sys.argv[2]
names = ["empty", "largest", "too-large", "eight-deep", "nine-deep",
         "open-quote", "backslash", "stray-brace", "open-block",
         "open-inner-block", "open-quote-late", "missing", "directory"]
assert [f["file"] for f in files] == [work + "/" + n for n in names], files
errors = {f["file"][len(work) + 1:]: f["error"] for f in files if "error" in f}
assert sorted(errors) == sorted(set(names) - {"largest", "eight-deep"})
assert errors["open-quote-late"] == {"status": "STATUS_BAD_DATA",
    "message": "Bad data", "line": 3}, errors
assert "line" not in errors["missing"] and "line" not in errors["empty"]
largest = files[1]["parameters"]
assert [p["name"] for p in largest] == ["z"], largest
depth, tree = 0, files[3]["parameters"]
while tree:
    depth, tree = depth + 1, tree[0]["parameters"]
assert depth == 9, depth
' "$work/out" "$work"

# lines counted as in the text the user wrote: quotes, escapes and
# comments before the failure do not move it
while IFS='|' read -r line text; do
	printf "$text" >"$work/lines"
	run "$work/lines"
	check "a failure on line $line of \"$text\"" \
		err_has "(line $line)"
done <<'END'
2|a "quoted\\nvalue"\n}\n
3|a\\\n b\n}
4|# one\n# two\nx { y }\n}\n
2|block {\n  inner {\n    deep { }\n
2|a 1\nb "open\n
END

run
check "no file is a bad command line" status_is 64
check "no file is explained" grep -qF "settings needs at least one FILE" \
	"$work/err"

"$loader" --help >"$work/out" 2>&1
check "--help shows the settings command" grep -qF "settings FILE..." \
	"$work/out"

finish
