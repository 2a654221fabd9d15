#!/usr/bin/env bash
# Batch output that cannot be written: a read-only filesystem, a full one, a
# folder the user may not write to, a folder in place of the file, standard
# output on a full device. Each fails with exit status 1 and one message
# naming the file, and leaves the old file as it was and no temporary behind.
# Mounts are made in a private mount namespace (unshare); where that or a
# change of user is not allowed, the case is skipped with a message.
# Arguments: the hhcalc executable, the source folder.
source "$(dirname "$(realpath "$0")")/lib/batch_common.sh" "$1"
trap 'umount "$tmp/ro" "$tmp/full" 2>/dev/null; rm -rf "$tmp"' EXIT
mkdir "$tmp/out"
cd "$tmp/out" || exit 1

old="old table, not to be lost"

# refused_write FOLDER FILE EXPECTED-REASON [RUNNER...]: hhcalc --out FOLDER/FILE
# (run through RUNNER, e.g. a change of user) must fail naming the file and
# keep FOLDER as it was.
refused_write() {
    local folder=$1 file=$2 reason=$3
    shift 3
    local before
    before=$(ls -A "$folder" | sort)
    "$@" "$hhcalc" --batch --out "$folder/$file" >stdout.txt 2>stderr.txt
    local status=$?
    [ "$status" -eq 1 ] || fail "[$folder/$file] exit status $status, expected 1"
    [ ! -s stdout.txt ] || fail "[$folder/$file] wrote to standard output"
    [ "$(wc -l < stderr.txt)" -eq 1 ] || fail "[$folder/$file] message is not one line: $(cat stderr.txt)"
    grep -qF -- "$folder/$file" stderr.txt || fail "[$folder/$file] message does not name the file: $(cat stderr.txt)"
    grep -qF -- "$reason" stderr.txt || fail "[$folder/$file] message lacks '$reason': $(cat stderr.txt)"
    [ "$(ls -A "$folder" | sort)" = "$before" ] || fail "[$folder/$file] the folder changed: $(ls -A "$folder")"
    if [ -f "$folder/keep.dat" ]; then
        [ "$(cat "$folder/keep.dat")" = "$old" ] || fail "[$folder/$file] the old file changed"
    fi
}

# Mounts in a private namespace: the script runs itself there.
if [ "${HH_FAULTS_INSIDE:-}" = "" ]; then
    if unshare -m --propagation private true 2>/dev/null; then
        HH_FAULTS_INSIDE=1 unshare -m --propagation private bash "$0" "$@" || failures=$((failures + 1))
    else
        skip "read-only and full filesystems: unshare -m is not allowed here"
    fi
else
    cd "$tmp" || exit 1
    mkdir ro full
    echo "$old" > ro/keep.dat
    if mount --bind ro ro && mount -o remount,bind,ro ro; then
        refused_write "$tmp/ro" keep.dat "Read-only file system"
        refused_write "$tmp/ro" new.dat "Read-only file system"
        "$hhcalc" --batch --write-rate-tables "$tmp/ro/rates.tbl" >/dev/null 2>out/stderr.txt
        [ "$?" -eq 1 ] || fail "--write-rate-tables into a read-only folder did not fail"
        grep -qF "$tmp/ro/rates.tbl" out/stderr.txt || fail "--write-rate-tables: $(cat out/stderr.txt)"
    else
        skip "read-only filesystem: the bind mount is not allowed"
    fi
    if mount -t tmpfs -o size=64k tmpfs full; then
        echo "$old" > full/keep.dat
        head -c 1M /dev/zero > full/filler 2>/dev/null
        refused_write "$tmp/full" keep.dat "No space left on device"
        rm full/filler
        "$hhcalc" --batch --out "$tmp/full/keep.dat" 2>out/stderr.txt
        [ "$?" -eq 0 ] || fail "with room again the table was not written: $(cat out/stderr.txt)"
        [ "$(tr -cd '\n' < full/keep.dat | wc -c)" -eq 801 ] || fail "with room again: not 801 lines"
    else
        skip "full filesystem: mounting a tmpfs is not allowed"
    fi
    cd "$tmp/out" || exit 1
    [ "$failures" -eq 0 ] || exit 1
    exit 0
fi

# A folder in place of the file.
mkdir -p "$tmp/folder.dat/inner"
refused_write "$tmp" folder.dat "is a folder"
[ -d "$tmp/folder.dat/inner" ] || fail "the folder lost its content"

# A folder the user may not write to, as an ordinary user.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null &&
    setpriv --reuid=65534 --regid=65534 --clear-groups "$hhcalc" --batch --version >/dev/null 2>&1; then
    chmod 755 "$tmp"
    mkdir "$tmp/locked"
    echo "$old" > "$tmp/locked/keep.dat"
    chmod 755 "$tmp/locked"
    refused_write "$tmp/locked" keep.dat "Permission denied" setpriv --reuid=65534 --regid=65534 --clear-groups
else
    skip "a folder without write permission: cannot run hhcalc as another user here"
fi

# A file its owner made read-only, in a writable folder: refused naming it,
# as a write in place would be (root too), keeping its content and mode.
mkdir "$tmp/plain"
echo "$old" > "$tmp/plain/keep.dat"
chmod 444 "$tmp/plain/keep.dat"
refused_write "$tmp/plain" keep.dat "read-only"
[ "$(stat -c %a "$tmp/plain/keep.dat")" = 444 ] || fail "the read-only file's mode changed"
chmod 644 "$tmp/plain/keep.dat"

# A temporary that a killed save left beside the target goes with the next
# save of that target; a young one (a save under way) and another target's stay.
touch -d '1 hour ago' "$tmp/plain/.keep.dat.aB3xYz" "$tmp/plain/.other.dat.aB3xYz"
touch "$tmp/plain/.keep.dat.Qw7rTy"
"$hhcalc" --batch --out "$tmp/plain/keep.dat" 2>stderr.txt || fail "save beside temporaries: $(cat stderr.txt)"
[ ! -e "$tmp/plain/.keep.dat.aB3xYz" ] || fail "the stale temporary was left"
[ -e "$tmp/plain/.keep.dat.Qw7rTy" ] && [ -e "$tmp/plain/.other.dat.aB3xYz" ] || fail "a temporary to keep was removed"

# Standard output on a full device: the write error is reported, not lost.
if [ -w /dev/full ]; then
    "$hhcalc" --batch >/dev/full 2>stderr.txt
    status=$?
    [ "$status" -eq 1 ] || fail "standard output on /dev/full: exit status $status"
    grep -qF "cannot write to standard output: No space left on device" stderr.txt ||
        fail "standard output on /dev/full without its reason: $(cat stderr.txt)"
else
    skip "/dev/full is not writable here"
fi

finish "batch output faults: all passed"
