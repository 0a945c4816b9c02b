# FAT32 images made with mkfs.fat and mtools, for the tests and the
# benchmark. Source it with $here set to this folder; each function makes
# one image (sparse where it can) and the host copies of what it put there.
#
# The names hold UTF-8, which mtools only takes in a UTF-8 locale.
export LC_ALL=C.UTF-8
export MTOOLS_SKIP_CHECK=1

# fsck_clean IMAGE: fsck.fat -n finds nothing to mend, or its report is
# shown indented
fsck_clean() {
	fsck.fat -n "$1" >fsck.out 2>&1 && return 0
	sed 's/^/    /' fsck.out
	return 1
}

# fsck_unavoidable IMAGE OWN: fsck.fat -n finds nothing, or only what no
# order of the writes avoids when the device stopped taking writes
# part-way (docs/fat-writes.md says why), or its report is shown indented:
# - clusters marked in the FAT that no entry refers to yet ("Reclaimed");
# - the second FAT copy behind the first ("FATs differ", the first used);
# - an FS-information free count behind the FAT ("Free cluster summary");
# - the file being written (its path matches the pattern OWN) with a chain
#   longer than its size ("cluster chain length is > N bytes").
# The classes found are left in $found: clean, or some of lost, fats,
# count, chain and damage.
fsck_unavoidable() {
	found=""
	fsck.fat -n "$1" >fsck.out 2>&1 && { found=clean; return 0; }
	grep -q '^Reclaimed ' fsck.out && found="$found lost"
	grep -q '^FATs differ' fsck.out && found="$found fats"
	grep -q '^Free cluster summary wrong' fsck.out && found="$found count"
	grep -q 'cluster chain length is > ' fsck.out && found="$found chain"
	if grep -v -e '^fsck\.fat [0-9].*' -e "^$1: [0-9]* files, .*" -e '^$' \
			-e '^Reclaimed [0-9]* unused clusters\? ([0-9]* bytes)\.$' \
			-e '^FATs differ but appear to be intact\.$' \
			-e '^  Using first FAT\.$' \
			-e '^Free cluster summary wrong ([0-9]* vs\. really [0-9]*)$' \
			-e '^  Auto-correcting\.$' -e '^Leaving filesystem unchanged\.$' \
			-x -e "$2" -e '^  File size is [0-9]* bytes, cluster chain length is > [0-9]* bytes\.$' \
			-e '^  Truncating file to [0-9]* bytes\.$' \
			fsck.out >/dev/null; then
		sed 's/^/    /' fsck.out
		found="${found# } damage"
		return 1
	fi
	found="${found# }"
	return 0
}

# checks_pass [FILTER]: the checks program $checks passes (the tests FILTER
# selects), or its failures are shown
checks_pass() {
	"$checks" "$@" >checks.out 2>&1 && return 0
	grep -v '^\[ OK \]' checks.out | sed 's/^/    /'
	return 1
}

# fat_format IMAGE SIZE SECTORS_PER_CLUSTER [mkfs.fat options...]
fat_format() {
	image="$1"
	size="$2"
	sectors="$3"
	shift 3
	rm -f "$image"
	truncate -s "$size" "$image"
	mkfs.fat -F 32 -s "$sectors" "$@" "$image" >/dev/null
}

# fat_random FILE SIZE: SIZE random bytes.
fat_random() {
	mkdir -p "$(dirname "$1")"
	head -c "$2" /dev/urandom >"$1"
}

# fat_set_next_free IMAGE VALUE: the FS-information sector's next-free
# hint (the sector is number 1 on volumes mkfs.fat makes); 4294967295 makes
# mtools search from the start and fill the holes there.
fat_set_next_free() {
	printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($2 & 255)) \
		$((($2 >> 8) & 255)) $((($2 >> 16) & 255)) $((($2 >> 24) & 255)))" \
		| dd of="$1" bs=1 seek=$((512 + 492)) conv=notrunc status=none
}

# fat_free_clusters IMAGE: the FS-information sector's free-cluster count.
fat_free_clusters() {
	od -A n -t u4 -j $((512 + 488)) -N 4 "$1" | tr -d ' '
}

# fat_make_tree IMAGE SIZE SECTORS_PER_CLUSTER TREE: a labelled volume with
# the tree the tests walk, its host copy in TREE. Long names (ASCII, with
# accents, Chinese; 255 bytes of UTF-8, and 258 bytes in TREE.over255,
# which no host directory can hold under that name), files of 0 bytes,
# one cluster and several, nested and empty directories, a directory of
# 200 entries, deleted entries, and FRAG.BIN spread over the holes that
# deleting every other PAD file left.
fat_make_tree() {
	image="$1"
	cluster=$((512 * $3))
	tree="$4"
	fat_format "$image" "$2" "$3" -n KELVOFAT
	rm -rf "$tree"
	mkdir -p "$tree"
	fat_random "$tree/README.TXT" 100
	fat_random "$tree/readme2.txt" 50
	fat_random "$tree/Mixed Case Name.txt" 3000
	fat_random "$tree/Mixed.txt" 10
	fat_random "$tree/Café au lait.txt" 700
	fat_random "$tree/中文.txt" 20
	: >"$tree/EMPTY.DAT"
	fat_random "$tree/CLUSTER.BIN" "$cluster"
	fat_random "$tree/$(printf '%0251d' 0 | tr 0 L).txt" 77
	fat_random "$tree/$(printf '%085d' 0 | sed 's/0/中/g')" 85
	fat_random "$tree/DIR1/SUB2/DEEP3/deep file.txt" 1234
	mkdir -p "$tree/DIR1/EMPTYDIR"
	fat_random "$tree/Long Directory/inner file.bin" 5000
	mcopy -s -i "$image" "$tree"/* ::/
	fat_random "$tree.over255" 86
	mcopy -i "$image" "$tree.over255" "::$(printf '%086d' 0 | sed 's/0/中/g')"

	mkdir -p "$tree/MANY"
	i=0
	while [ $i -lt 200 ]; do
		printf 'entry %03d\n' $i >"$tree/MANY/$(printf 'F%03d.TXT' $i)"
		i=$((i + 1))
	done
	mmd -i "$image" ::MANY
	mcopy -i "$image" $(ls "$tree"/MANY/F*.TXT | sort) ::MANY/

	i=1
	while [ $i -le 40 ]; do
		fat_random "$tree/$(printf 'PAD%02d.BIN' $i)" "$cluster"
		i=$((i + 1))
	done
	mcopy -i "$image" $(ls "$tree"/PAD*.BIN | sort) ::/
	i=1
	while [ $i -le 40 ]; do
		mdel -i "$image" "::$(printf 'PAD%02d.BIN' $i)"
		rm "$tree/$(printf 'PAD%02d.BIN' $i)"
		i=$((i + 2))
	done
	fat_set_next_free "$image" 4294967295
	fat_random "$tree/FRAG.BIN" $((cluster * 30 + 123))
	mcopy -i "$image" "$tree/FRAG.BIN" ::/
}

# fat_make_nearly_full IMAGE: a volume of 512-byte clusters with only its
# last two clusters free.
fat_make_nearly_full() {
	fat_format "$1" 64M 1
	head -c $(( ($(fat_free_clusters "$1") - 2) * 512 )) /dev/zero \
		>"$1.filler"
	mcopy -i "$1" "$1.filler" ::FILLER.BIN
	rm "$1.filler"
}

# fat_make_exact IMAGE: EXACT holds ".", ".." and 13 files, so that one
# more entry fills its only cluster (512 bytes, 16 entries) exactly.
fat_make_exact() {
	fat_format "$1" 64M 1
	mmd -i "$1" ::EXACT
	i=1
	while [ $i -le 13 ]; do
		printf 'exact %02d\n' $i >"$1.entry"
		mcopy -i "$1" "$1.entry" "::EXACT/$(printf 'E%02d.TXT' $i)"
		i=$((i + 1))
	done
	rm "$1.entry"
}

# fat_make_names IMAGE: names whose handling the tests patch: an 8.3 name
# of code page 437 bytes, LONG/Long file name.txt with two long-name
# pieces, and the directory DOTS with the file INSIDE.TXT and the
# subdirectory SUB.
fat_make_names() {
	fat_format "$1" 64M 1
	printf 'code page\n' >"$1.file"
	mcopy -i "$1" "$1.file" "::ÉTÉ.TXT"
	mmd -i "$1" ::LONG ::DOTS ::DOTS/SUB
	mcopy -i "$1" "$1.file" "::LONG/Long file name.txt"
	mcopy -i "$1" "$1.file" "::DOTS/INSIDE.TXT"
	rm "$1.file"
}

# fat_make_long_directory IMAGE COUNT: a volume of 512-byte clusters whose
# directory LONGDIR holds COUNT files with long names, "long file name
# number N.txt", each "N" and a newline.
fat_make_long_directory() {
	fat_format "$1" 64M 1
	mmd -i "$1" ::LONGDIR
	rm -rf "$1.files"
	mkdir "$1.files"
	i=1
	while [ $i -le "$2" ]; do
		printf '%d\n' $i >"$1.files/long file name number $i.txt"
		i=$((i + 1))
	done
	mcopy -i "$1" "$1.files"/* ::LONGDIR/
	rm -rf "$1.files"
}

# fat_make_after_end_mark IMAGE: DIR holds A.TXT, B.TXT (empty) and C.TXT,
# and B.TXT's entry is turned into an end mark: C.TXT still holds its
# cluster, which fsck.fat counts, but mdir no longer lists it.
fat_make_after_end_mark() {
	fat_format "$1" 64M 1
	mmd -i "$1" ::DIR
	printf 'a\n' >"$1.a"
	: >"$1.b"
	printf 'c\n' >"$1.c"
	mcopy -i "$1" "$1.a" ::DIR/A.TXT
	mcopy -i "$1" "$1.b" ::DIR/B.TXT
	mcopy -i "$1" "$1.c" ::DIR/C.TXT
	rm "$1.a" "$1.b" "$1.c"
	python3 "$here/fat_patch.py" "$1" end-mark DIR/B.TXT
}
