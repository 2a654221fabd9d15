#!/usr/bin/env bash
# Installation: cmake --install into a scratch root puts every file in its
# place; the .deb built by CPack carries the same files and sane control
# fields, and its extracted executable runs a batch calculation exactly as
# the build's own does. The desktop entry and the man page are validated.
# Arguments: the hhcalc executable, the source folder.
# A check whose tool is missing is skipped with a message.
src=$(realpath "$2")
source "$(dirname "$(realpath "$0")")/lib/batch_common.sh" "$1"
build=$(dirname "$hhcalc")
have() { command -v "$1" >/dev/null 2>&1; }

[ -f "$build/CMakeCache.txt" ] || { echo "FAIL: $build is not a build folder"; exit 1; }
cmake_bin=$(sed -n 's/^CMAKE_COMMAND:INTERNAL=//p' "$build/CMakeCache.txt")
[ -x "$cmake_bin" ] || cmake_bin=$(command -v cmake)
cpack_bin=$(sed -n 's/^CMAKE_CPACK_COMMAND:INTERNAL=//p' "$build/CMakeCache.txt")
[ -x "$cpack_bin" ] || cpack_bin=$(command -v cpack)

version=$("$hhcalc" --batch --version) || fail "--version failed"
case "$version" in
    "hhcalc "[0-9]*) ;;
    *) fail "--version printed '$version'" ;;
esac
program_version=${version#hhcalc }

# png_size FILE: the width and height from a PNG's header, or nothing.
png_size() {
    is_png "$1" || return
    local w h
    w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
    h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
    echo "${w}x${h}"
}

# check_lessons SOURCE INSTALLED PROGRAM DIR WHAT: the installed lessons are
# the source's, with each page's commands naming PROGRAM and the settings
# files in DIR instead of build/hhcalc and lessons/.
check_lessons() {
    local from=$1 to=$2 program=$3 dir=$4 what=$5 f rel
    diff -r -x '*.md' "$from" "$to" >/dev/null || fail "[$what] the installed lessons' files differ from the source's"
    for f in "$from"/*.md; do
        rel=$(basename "$f")
        [ -f "$to/$rel" ] || { fail "[$what] lessons/$rel not installed"; continue; }
        sed "s#^build/hhcalc --batch --settings lessons/#$program --batch --settings $dir/#" "$f" | cmp -s - "$to/$rel" ||
            fail "[$what] lessons/$rel is not the source page with its commands for $program and $dir"
        ! grep -q '^build/hhcalc\|--settings lessons/' "$to/$rel" || fail "[$what] lessons/$rel keeps a command of the source tree"
    done
}

# check_copyright FILE WHAT: a machine-readable copyright file (Debian's
# copyright format 1.0) that puts every file under GPL-3+ and holds that
# licence's text.
check_copyright() {
    local f=$1 what=$2
    head -1 "$f" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "[$what] copyright: the first line is not the format 1.0 header: $(head -1 "$f")"
    grep -qx 'Upstream-Name: hhcalc' "$f" || fail "[$what] copyright: no Upstream-Name: hhcalc"
    # Paragraphs: a Files: * one with Copyright and License GPL-3+, and a
    # stand-alone License: GPL-3+ one with the text.
    awk -v RS= '
        /(^|\n)Files: \*(\n|$)/ && /(^|\n)Copyright: [^\n]+/ && /(^|\n)License: GPL-3\+(\n|$)/ { files = 1 }
        /^License: GPL-3\+\n/ && /either version 3 of the License, or\n \(at your option\) any later version/ &&
            /\/usr\/share\/common-licenses\/GPL-3/ { text = 1 }
        END { exit !(files && text) }' "$f" || fail "[$what] copyright: no Files: * paragraph under GPL-3+ or no GPL-3+ licence text"
    # Continuation lines start with a blank; an empty line inside a field is " .".
    ! grep -nvE '^([A-Za-z-]+: .*| .+|)$' "$f" | grep -q . || fail "[$what] copyright: lines outside the format: $(grep -nvE '^([A-Za-z-]+: .*| .+|)$' "$f")"
}

# check_tree ROOT WHAT: the installed files under ROOT/usr.
check_tree() {
    local root=$1 what=$2 u=$1/usr
    [ -x "$u/bin/hhcalc" ] || fail "[$what] usr/bin/hhcalc missing or not executable"
    local d=$u/share/applications/hhcalc.desktop
    if [ -f "$d" ]; then
        cmp -s "$d" "$src/packaging/hhcalc.desktop" || fail "[$what] the desktop entry differs from the source"
        local exec icon
        exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$d")
        icon=$(sed -n 's/^Icon=//p' "$d")
        [ -n "$exec" ] && [ -x "$u/bin/$exec" ] || fail "[$what] the desktop entry runs '$exec', which is not installed"
        [ -f "$u/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "[$what] no scalable icon for Icon=$icon"
        [ -f "$u/share/icons/hicolor/64x64/apps/$icon.png" ] || fail "[$what] no 64x64 icon for Icon=$icon"
    else
        fail "[$what] share/applications/hhcalc.desktop missing"
    fi
    local svg=$u/share/icons/hicolor/scalable/apps/hhcalc.svg
    [ -f "$svg" ] && grep -q '<svg' "$svg" || fail "[$what] the scalable icon is missing or not SVG"
    local png=$u/share/icons/hicolor/64x64/apps/hhcalc.png
    if [ -f "$png" ]; then
        [ "$(png_size "$png")" = "64x64" ] || fail "[$what] the 64x64 icon is '$(png_size "$png")', not a 64x64 PNG"
    else
        fail "[$what] share/icons/hicolor/64x64/apps/hhcalc.png missing"
    fi
    local man=$u/share/man/man1
    if [ -f "$man/hhcalc.1.gz" ]; then
        gzip -dc "$man/hhcalc.1.gz" | cmp -s - "$src/packaging/hhcalc.1" ||
            fail "[$what] hhcalc.1.gz does not unpack to the source page"
    elif [ -f "$man/hhcalc.1" ]; then
        cmp -s "$man/hhcalc.1" "$src/packaging/hhcalc.1" || fail "[$what] hhcalc.1 differs from the source page"
    else
        fail "[$what] share/man/man1/hhcalc.1(.gz) missing"
    fi
    if [ -d "$src/lessons" ]; then
        check_lessons "$src/lessons" "$u/share/hhcalc/lessons" hhcalc /usr/share/hhcalc/lessons "$what"
    else
        [ ! -e "$u/share/hhcalc/lessons" ] || fail "[$what] lessons installed although the source has none"
    fi
    local copyright=$u/share/doc/hhcalc/copyright
    if [ -f "$copyright" ]; then
        cmp -s "$copyright" "$src/packaging/copyright" || fail "[$what] the copyright file differs from the source"
        check_copyright "$copyright" "$what"
    else
        fail "[$what] share/doc/hhcalc/copyright missing"
    fi
    # Nothing is installed outside /usr.
    local outside
    outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
    [ -z "$outside" ] || fail "[$what] files outside usr: $outside"
}

# 1. cmake --install into a scratch root.
if DESTDIR="$tmp/dest" "$cmake_bin" --install "$build" --prefix /usr >"$tmp/install.log" 2>&1; then
    check_tree "$tmp/dest" "cmake --install"
else
    fail "cmake --install failed: $(tail -5 "$tmp/install.log")"
fi

# 1b. Installed under a prefix of its own, the lesson pages name that prefix's
# program and settings files, and run as printed from any folder: for a user
# who may not write to the lessons folder, the figures go to the current folder.
if "$cmake_bin" --install "$build" --prefix "$tmp/prefix" >"$tmp/install-prefix.log" 2>&1; then
    lessons=$tmp/prefix/share/hhcalc/lessons
    check_lessons "$src/lessons" "$lessons" "$tmp/prefix/bin/hhcalc" "$lessons" "cmake --install --prefix"
    chmod -R a-w "$lessons"
    chmod 755 "$tmp"
    mkdir -p "$tmp/student"
    as_user=()
    if [ "$(id -u)" -eq 0 ] && have runuser && id nobody >/dev/null 2>&1; then
        chown nobody "$tmp/student"
        as_user=(runuser -u nobody --)
    fi
    before=$(ls -lR "$lessons")
    n=0
    while IFS= read -r line; do
        n=$((n + 1))
        png=$(sed -nE 's/.*--png ([^ ]+).*/\1/p' <<<"$line")
        (cd "$tmp/student" && "${as_user[@]}" bash -c "$line") >"$tmp/student.err" 2>&1 ||
            { fail "installed lesson command failed: $line: $(cat "$tmp/student.err")"; continue; }
        is_png "$tmp/student/$png" || fail "installed lesson command drew no figure in the current folder: $line"
    done < <(grep -h -- ' --batch ' "$lessons"/*.md)
    [ "$n" -ge 8 ] || fail "only $n commands on the installed lesson pages"
    [ "$(ls -lR "$lessons")" = "$before" ] || fail "the installed lesson commands wrote into $lessons"
    chmod -R u+w "$lessons"
else
    fail "cmake --install --prefix failed: $(tail -5 "$tmp/install-prefix.log")"
fi

# The licence: the GPL's text as Debian ships it.
if [ -f /usr/share/common-licenses/GPL-3 ]; then
    cmp -s "$src/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not the text of the GPL version 3"
else
    grep -q 'GNU GENERAL PUBLIC LICENSE' "$src/LICENSE" && grep -q 'Version 3, 29 June 2007' "$src/LICENSE" ||
        fail "LICENSE is not the text of the GPL version 3"
fi

# 2. The desktop entry.
if have desktop-file-validate; then
    desktop-file-validate "$src/packaging/hhcalc.desktop" >"$tmp/desktop.log" 2>&1 ||
        fail "desktop-file-validate: $(cat "$tmp/desktop.log")"
    # Hints are advice; errors and warnings are faults.
    ! grep -Eq ': (error|warning):' "$tmp/desktop.log" || fail "desktop-file-validate: $(cat "$tmp/desktop.log")"
else
    skip "desktop-file-validate not installed (package desktop-file-utils)"
fi

# 3. The man page: formats without warnings and lists every batch option of --help.
if have groff; then
    groff -man -Tascii -ww -z "$src/packaging/hhcalc.1" 2>"$tmp/groff.log" ||
        fail "groff failed on hhcalc.1: $(cat "$tmp/groff.log")"
    [ ! -s "$tmp/groff.log" ] || fail "groff warns on hhcalc.1: $(cat "$tmp/groff.log")"
    groff -man -Tascii -P-cbou "$src/packaging/hhcalc.1" >"$tmp/man.txt" 2>/dev/null
    grep -q '^NAME' "$tmp/man.txt" && grep -q 'hhcalc' "$tmp/man.txt" || fail "the man page renders without its NAME"
    options=$("$hhcalc" --batch --help | sed -n 's/^  \(--[a-z-]*\).*/\1/p')
    [ -n "$options" ] || fail "no options found in --help"
    for o in $options; do
        grep -Eq -- "^ +$o( |$)" "$tmp/man.txt" || fail "the man page does not describe $o"
    done
else
    skip "groff not installed: the man page is not checked"
fi

# 4. The .deb.
if ! have dpkg-deb; then
    skip "dpkg-deb not installed: the .deb is not built"
elif [ ! -f "$build/CPackConfig.cmake" ] || [ ! -x "$cpack_bin" ]; then
    fail "no CPack configuration in $build"
else
    # Packed in a folder of its own, so the build folder is left as it was.
    if (cd "$tmp" && "$cpack_bin" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg") >"$tmp/cpack.log" 2>&1; then
        debs=("$tmp"/pkg/*.deb)
        if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
            fail "cpack made ${#debs[@]} packages: ${debs[*]}"
        else
            deb=${debs[0]}
            field() { dpkg-deb -f "$deb" "$1"; }
            [ "$(field Package)" = hhcalc ] || fail "Package is '$(field Package)'"
            case "$(field Version)" in
                "$program_version" | "$program_version".*) ;;
                *) fail "Version '$(field Version)' does not match the program's $program_version" ;;
            esac
            [ "$(field Section)" = science ] || fail "Section is '$(field Section)'"
            [ "$(field Architecture)" = "$(dpkg --print-architecture 2>/dev/null || field Architecture)" ] ||
                fail "Architecture is '$(field Architecture)'"
            [ -n "$(field Maintainer)" ] || fail "no Maintainer"
            [ "$(field Description | wc -l)" -ge 2 ] || fail "no long Description"
            [ "$(field Description | awk 'length > 80' | wc -l)" -eq 0 ] || fail "Description lines longer than 80 columns"
            depends=$(field Depends)
            echo "$depends" | grep -q 'libqt6widgets6' || fail "Depends lacks libqt6widgets6: '$depends'"
            # Every dependency is met by this system's packages, so the
            # package installs here as it stands.
            if have dpkg-query; then
                IFS=',' read -ra groups <<<"$depends"
                for g in "${groups[@]}"; do
                    met=0
                    IFS='|' read -ra alts <<<"$g"
                    for a in "${alts[@]}"; do
                        name=$(echo "$a" | sed 's/^ *\([^ (]*\).*/\1/')
                        rel=$(echo "$a" | sed -n 's/.*(\(..\?\) *\([^)]*\)).*/\1 \2/p')
                        have_v=$(dpkg-query -W -f='${db:Status-Status} ${Version}' "$name" 2>/dev/null | sed -n 's/^installed //p' | head -1)
                        [ -n "$have_v" ] || continue
                        if [ -z "$rel" ]; then met=1; break; fi
                        op=${rel%% *}; v=${rel#* }
                        case "$op" in '>=') op=ge ;; '<=') op=le ;; '>>') op=gt ;; '<<') op=lt ;; '=') op=eq ;; esac
                        dpkg --compare-versions "$have_v" "$op" "$v" && { met=1; break; }
                    done
                    [ "$met" -eq 1 ] || fail "dependency '$g' is not met by the installed packages"
                done
            fi
            dpkg-deb -c "$deb" >"$tmp/contents.txt" || fail "dpkg-deb -c failed"
            ! awk '{print $2}' "$tmp/contents.txt" | grep -qv '^root/root$' || fail "files not owned by root in the .deb"
            ! awk '{print $6}' "$tmp/contents.txt" | grep -qv '^\./usr/' || fail "paths outside ./usr/ in the .deb"
            grep -q ' \./usr/bin/hhcalc$' "$tmp/contents.txt" && grep -q '^-rwxr-xr-x .* \./usr/bin/hhcalc$' "$tmp/contents.txt" ||
                fail "./usr/bin/hhcalc missing or not mode 755 in the .deb"
            ! awk '$1 ~ /^-/ && $6 != "./usr/bin/hhcalc" {print $1}' "$tmp/contents.txt" | grep -qv '^-rw-r--r--$' ||
                fail "data files not mode 644 in the .deb"
            mkdir -p "$tmp/root"
            if dpkg-deb -x "$deb" "$tmp/root"; then
                check_tree "$tmp/root" ".deb"
                exe=$tmp/root/usr/bin/hhcalc
                if have readelf; then
                    ! readelf -d "$exe" | grep -Eq 'R(UN)?PATH' || fail "the packaged executable keeps an RPATH: $(readelf -d "$exe" | grep -E 'R(UN)?PATH')"
                fi
                v=$("$exe" --batch --version 2>&1)
                [ "$v" = "$version" ] || fail "the packaged hhcalc --batch --version printed '$v', the build's '$version'"
                case "$v" in "hhcalc 1.2"*) ;; *) fail "the packaged hhcalc is not version 1.2: '$v'" ;; esac
                # A batch run without a display, in an empty folder.
                mkdir -p "$tmp/run"
                (cd "$tmp/run" && env -u DISPLAY -u WAYLAND_DISPLAY "$exe" --batch --initial-voltage -15 >packaged.txt 2>packaged.err)
                status=$?
                [ "$status" -eq 0 ] || fail "the packaged batch run ended with status $status: $(cat "$tmp/run/packaged.err")"
                (cd "$tmp/run" && "$hhcalc" --batch --initial-voltage -15 >build.txt 2>/dev/null)
                [ "$(wc -l <"$tmp/run/packaged.txt")" -eq 801 ] || fail "the packaged batch run wrote $(wc -l <"$tmp/run/packaged.txt") lines, not 801"
                cmp -s "$tmp/run/packaged.txt" "$tmp/run/build.txt" || fail "the packaged batch run differs from the build's"
            else
                fail "dpkg-deb -x failed"
            fi
        fi
    else
        fail "cpack -G DEB failed: $(tail -5 "$tmp/cpack.log")"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "install: all checks passed"
