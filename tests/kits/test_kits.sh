#!/usr/bin/env bash
# Uses the release of scripts/kits as its users would: each kit is unpacked
# into a temporary folder and only what it holds is used.
#
#   tests/kits/test_kits.sh [KITS_DIR]        default build/kits
#
# - the release folder (check_release.py): SHA256SUMS verifies and covers
#   every file; the .nupkg's runtimes are those its nuspec names; the
#   Windows zip holds the Windows wheels, the .nupkg and the C# sources with
#   their version; every native is stripped; nothing shipped names the
#   builder's folders;
# - the .debs: lintian finds no error and no warning; extracted together
#   with dpkg -x, quarnctl runs the demonstration from its run path, the
#   man pages are there, the pkg-config file names plain system folders;
#   the C sample builds through it and runs, as does the C# sample, against
#   the .deb's quarn-sim, and the Python sample runs with the Linux wheel
#   installed in a fresh venv;
# - the .tar.gz, unpacked anywhere: quarnctl runs from there;
# - the Windows zip: its README and troubleshooting guide name only files
#   it has; Quarn.dll builds from its C# sources without a warning and with
#   the kit's version; its Pascal unit runs all 31 device commands against
#   the .deb's library; and for x86 and x64: the DLL's exports, imports, version
#   resource and separate debug file; the C sample built with mingw-w64
#   against libQuarnDll.dll.a and the MSVC way (clang for the *-windows-msvc
#   target, lld-link, QuarnDll.lib), each run under its Wine (a fresh prefix
#   per architecture) against the .deb's quarn-sim; and quarnctl.exe.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
kits=$(readlink -f "${1:-$root/build/kits}")

work=$(mktemp -d "${TMPDIR:-/tmp}/quarn-kits.XXXXXX")
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    local prefix
    for prefix in "$work"/wine-*/wine-prefix; do
        [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "kits: FAILED: $*" >&2; exit 1; }
ok() { echo "kits: $*: ok"; }
# Runs a command; on failure shows its output and stops. Its output is in $out.
run() {
    if ! out=$("$@" 2>&1); then
        printf '%s\n' "$out" >&2
        fail "$*"
    fi
}
expect() { [[ $out == *"$1"* ]] || { printf '%s\n' "$out" >&2; fail "no \"$1\" in the output above"; }; }

one() {
    local matches=("$kits"/$1)
    [ ${#matches[@]} -eq 1 ] && [ -f "${matches[0]}" ] || fail "want one $1 in $kits"
    printf '%s\n' "${matches[0]}"
}
zip=$(one 'QuarnDll-*-windows.zip')
tgz=$(one 'QuarnDll-*-linux-*.tar.gz')
version=${zip##*/QuarnDll-}
version=${version%-windows.zip}
debs=("$(one "libquarndll1_${version}_amd64.deb")" "$(one "libquarndll-dev_${version}_amd64.deb")"
      "$(one "quarndll-tools_${version}_amd64.deb")")

# ---- The release folder, artefact by artefact
run python3 "$here/check_release.py" "$kits" "$version" "$root" -v
ok "release: SHA256SUMS, .nupkg runtimes, one project address in every package, the zip's packages, stripped natives, no builder's paths"

# ---- Linux: the .debs
run lintian --fail-on error,warning "${debs[@]}"
ok ".debs: lintian reports no error and no warning"
for deb in "${debs[@]}"; do dpkg -x "$deb" "$work/deb"; done
usr=$work/deb/usr
# One multiarch layout: the library, its .pc and its CMake package in lib/<multiarch>.
libdir=lib/$(gcc -print-multiarch)
pc_dir=$libdir/pkgconfig
for file in bin/quarnctl bin/quarn-sim include/QuarnDll.h "$libdir/libQuarnDll.so.1" "$libdir/libQuarnDll.so" \
            "$pc_dir/quarndll.pc" "$libdir/cmake/QuarnDll/QuarnDllConfigVersion.cmake" share/doc/QuarnDll/api.md \
            share/doc/QuarnDll/samples/c/first_card.c share/man/man1/quarnctl.1.gz share/man/man1/quarn-sim.1.gz \
            share/doc/libquarndll1/copyright share/doc/libquarndll-dev/copyright share/doc/quarndll-tools/copyright; do
    [ -e "$usr/$file" ] || fail ".debs lack /usr/$file"
done
[ -z "$(find "$usr/lib" -maxdepth 1 -name 'libQuarnDll*')" ] || fail ".debs put the library in /usr/lib, not /usr/$libdir"
grep -qx "libdir=\${prefix}/$libdir" "$usr/$pc_dir/quarndll.pc" || fail "quarndll.pc names another libdir than /usr/$libdir"
! grep -n 'build/' "$usr/share/doc/QuarnDll/README.md" || fail "the installed README names build folders"
samples=$usr/share/doc/QuarnDll/samples
unset LD_LIBRARY_PATH
run "$usr/bin/quarnctl" demo
expect "summary: 17 of 17 steps"
run "$usr/bin/quarnctl" --version
case $out in "quarnctl $version"$'\n'"library $version ($usr/"*"/libQuarnDll.so.$version)") ;;
    *) fail "quarnctl --version: $out" ;; esac
run "$usr/bin/quarn-sim" --version
[ "$out" = "quarn-sim $version" ] || fail "quarn-sim --version: $out"
# Each man page: its options (and quarnctl's commands) as sections of their
# own, the library's environment and files, and examples.
man_sections() { MANWIDTH=200 man -l "$1" 2>/dev/null | col -b | grep -E '^[A-Z][A-Z ]+$' | tr '\n' ' '; }
[ "$(man_sections "$usr/share/man/man1/quarnctl.1.gz")" = \
  "NAME DESCRIPTION OPTIONS COMMANDS ENVIRONMENT FILES EXAMPLES SEE ALSO " ] ||
    fail "quarnctl(1) has the sections $(man_sections "$usr/share/man/man1/quarnctl.1.gz")"
[ "$(man_sections "$usr/share/man/man1/quarn-sim.1.gz")" = "NAME DESCRIPTION OPTIONS ENVIRONMENT FILES EXAMPLES SEE ALSO " ] ||
    fail "quarn-sim(1) has the sections $(man_sections "$usr/share/man/man1/quarn-sim.1.gz")"
for page in quarnctl quarn-sim; do
    run env MANWIDTH=200 man -l "$usr/share/man/man1/$page.1.gz"
    for text in QUARN_COMn QUARN_CONFIG QUARN_TRACE QUARN_DEBUG /etc/quarndll/ports.conf "--version" "--link /tmp/com1"; do
        expect "$text"
    done
done
expect "--tty-parity"
run env MANWIDTH=200 man -l "$usr/share/man/man1/quarnctl.1.gz"
for text in "doctor --port 1" "card-front-side" "ports --probe"; do expect "$text"; done
ok ".debs: quarnctl demo, --version of both programs from their run path, their man pages' sections"

# The simulator of the .deb on a pty reached as $work/com1.
"$usr/bin/quarn-sim" --link "$work/com1" --quiet >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -L "$work/com1" ] && break; sleep 0.05; done
[ -L "$work/com1" ] || fail "quarn-sim made no link: $(cat "$work/sim.log")"
export QUARN_COM1=$work/com1

# Installed, the pkg-config file names /usr as it is, so pkg-config prints
# the library alone; here, extracted, its folders are taken under $work/deb.
export PKG_CONFIG_PATH=$usr/$pc_dir
run pkg-config --modversion quarndll
[ "$out" = "$version" ] || fail "pkg-config --modversion: $out"
run pkg-config --cflags --libs quarndll
[ "$(echo $out)" = "-lQuarnDll" ] || fail "pkg-config --cflags --libs: $out, not the plain system paths"
read -ra flags <<<"$(PKG_CONFIG_SYSROOT_DIR=$work/deb pkg-config --keep-system-cflags --keep-system-libs --cflags --libs quarndll)"
run cc -Wall -Werror -o "$work/first_card" "$samples/c/first_card.c" "${flags[@]}"
run env LD_LIBRARY_PATH="$usr/$libdir" "$work/first_card" 1
expect "RequestROMStatus   \"QSIM-ROM"
expect "done"
ok ".deb: the C sample through pkg-config, against quarn-sim"

python3 -m venv "$work/venv"
run "$work/venv/bin/python" -m pip --isolated install --quiet --no-index "$(one "quarndll-${version}-py3-none-linux_x86_64.whl")"
run "$work/venv/bin/python" "$samples/python/first_card.py" 1
expect "done"
ok ".deb: the Python sample with the Linux wheel installed in a venv"
if command -v mcs >/dev/null && command -v mono >/dev/null; then
    run mcs -out:"$work/FirstCard.exe" "$samples/csharp/FirstCard.cs"
    run env LD_LIBRARY_PATH="$usr/$libdir" mono "$work/FirstCard.exe" 1
    expect "done"
    ok ".deb: the C# sample under Mono"
fi

# ---- Linux: the .tar.gz, relocatable
mkdir -p "$work/tgz"
tar -xzf "$tgz" -C "$work/tgz"
tree=$(echo "$work"/tgz/QuarnDll-*)
run "$tree/bin/quarnctl" demo
expect "summary: 17 of 17 steps"
ok ".tar.gz: quarnctl demo from the unpacked folder"

# ---- Windows: the zip
mkdir -p "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
kit=$work/zip/QuarnDll-$version-windows
for file in include/QuarnDll.h LICENSE CHANGELOG.md README.md docs/api.md samples/c/first_card.c \
            samples/csharp/FirstCard.cs samples/python/first_card.py bindings/README.md; do
    [ -e "$kit/$file" ] || fail "zip lacks $file"
done

# The kit's README and troubleshooting guide name only files the kit has.
named=$(grep -ohE '(scripts|x86|x64|include|samples|bindings|docs)/[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*' \
        "$kit/README.md" "$kit/docs/troubleshooting.md" | sort -u)
for file in $named; do
    [ -e "$kit/$file" ] || fail "the kit's README or docs/troubleshooting.md names $file, which the kit lacks"
done
ok "zip: its README and troubleshooting guide name only files it has"

# A C# user compiles Quarn.dll from the kit's sources as bindings/README.md
# says: warnings are errors (CS3021 among them), and the version is the kit's.
if command -v mcs >/dev/null && command -v mono >/dev/null; then
    csharp=$kit/bindings/csharp
    mkdir -p "$work/csharp"
    run mcs -warnaserror -target:library -out:"$work/csharp/Quarn.dll" "$csharp/QuarnDll.cs" "$csharp/QuarnDevice.cs" \
        "$csharp/LibraryLoader.cs" "$csharp/AssemblyInfo.cs"
    echo 'class V { static void Main() { System.Console.WriteLine(typeof(Quarn.QuarnDevice).Assembly.GetName().Version); } }' \
        >"$work/csharp/V.cs"
    run mcs -r:"$work/csharp/Quarn.dll" -out:"$work/csharp/V.exe" "$work/csharp/V.cs"
    run mono "$work/csharp/V.exe"
    [ "$out" = "$version.0" ] || fail "Quarn.dll built from the kit's sources has version $out"
    ok "zip: Quarn.dll built from the C# sources, without warnings, version $version.0"
fi

# The kit's Pascal unit, as a Free Pascal user compiles it, against the
# .deb's library and quarn-sim.
if command -v fpc >/dev/null; then
    mkdir -p "$work/pascal"
    run fpc -Mdelphi -Sew -vew -Fu"$kit/bindings/pascal" -FU"$work/pascal" -Fl"$usr/$libdir" -o"$work/pascal/quarn_test" \
        "$root/tests/bindings/pascal/quarn_test.pas"
    run env LD_LIBRARY_PATH="$usr/$libdir" "$work/pascal/quarn_test"
    expect "all checks passed"
    ok "zip: the Pascal unit, with all 31 device commands, against the .deb's library"
fi

kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sim_pid=
for arch in x86 x64; do
    case $arch in
        x86) triple=i686-w64-mingw32 msvc=i686-pc-windows-msvc machine=x86 wine_arch=win32 ;;
        x64) triple=x86_64-w64-mingw32 msvc=x86_64-pc-windows-msvc machine=x64 wine_arch=win64 ;;
    esac
    dir=$kit/$arch
    for file in QuarnDll.dll QuarnDll.dll.debug libQuarnDll.dll.a QuarnDll.lib QuarnDll.def quarnctl.exe quarn-sim.exe; do
        [ -f "$dir/$file" ] || fail "zip lacks $arch/$file"
    done
    run cmake -DOBJDUMP="$triple-objdump" -DDLL="$dir/QuarnDll.dll" -DDEF="$dir/QuarnDll.def" \
        -DHEADER="$kit/include/QuarnDll.h" -P "$root/tests/windows/check_exports.cmake"
    run "$triple-objdump" -h "$dir/QuarnDll.dll"
    expect ".gnu_debuglink"
    expect ".rsrc"
    [[ $out != *".debug_info"* ]] || fail "$arch/QuarnDll.dll is not stripped"
    run "$triple-objdump" -h "$dir/QuarnDll.dll.debug"
    expect ".debug_info"
    run "$triple-objcopy" --dump-section .gnu_debuglink="$work/debuglink-$arch" "$dir/QuarnDll.dll" "$work/dll-$arch"
    [[ $(tr -d '\0' <"$work/debuglink-$arch" | head -c 18) == QuarnDll.dll.debug ]] || fail "$arch: debug link"
    ok "zip $arch: 37 exports at their ordinals, system imports only, version resource, debug file linked"

    # mingw-w64, against the kit's import library.
    mkdir -p "$work/$arch-mingw"
    run "$triple-gcc-posix" -Wall -Werror -I"$kit/include" -o "$work/$arch-mingw/first_card.exe" \
        "$kit/samples/c/first_card.c" "$dir/libQuarnDll.dll.a"
    cp "$dir/QuarnDll.dll" "$work/$arch-mingw/"

    # The MSVC way: objects for the MSVC target, linked by lld-link with the
    # kit's QuarnDll.lib. The C run-time's part (entry point, msvcrt.dll
    # imports) stands in for the Windows SDK, which Linux lacks.
    msvc_dir=$work/$arch-msvc
    mkdir -p "$msvc_dir"
    crt=$here/msvc_crt
    run clang --target="$msvc" -Wall -Werror -O1 -isystem "$crt" -I"$kit/include" -c "$kit/samples/c/first_card.c" \
        -o "$msvc_dir/first_card.obj"
    run clang --target="$msvc" -O1 -isystem "$crt" -c "$crt/crt_start.c" -o "$msvc_dir/crt_start.obj"
    run llvm-dlltool -m "$([ $arch = x86 ] && echo i386 || echo i386:x86-64)" -d "$crt/msvcrt.def" \
        -l "$msvc_dir/msvcrt.lib"
    run lld-link /nologo /machine:$machine /subsystem:console /entry:mainCRTStartup /nodefaultlib \
        /out:"$msvc_dir/first_card.exe" "$msvc_dir/first_card.obj" "$msvc_dir/crt_start.obj" \
        "$dir/QuarnDll.lib" "$msvc_dir/msvcrt.lib"
    cp "$dir/QuarnDll.dll" "$msvc_dir/"

    # A fresh Wine prefix for the architecture (the Wine scripts take it
    # from a build folder's cache).
    export QUARN_WINE_BUILD_DIR=$work/wine-$arch
    mkdir -p "$QUARN_WINE_BUILD_DIR"
    echo "QUARN_WINE_ARCH:STRING=$wine_arch" >"$QUARN_WINE_BUILD_DIR/CMakeCache.txt"
    with_sim=("$root/scripts/wine-with-peer.sh" --com 1 "$usr/bin/quarn-sim" --link @LINK@ --quiet --)
    for build in mingw msvc; do
        run "${with_sim[@]}" "$work/$arch-$build/first_card.exe" 1
        expect "QuarnDll $version"
        expect "RequestROMStatus   \"QSIM-ROM"
        expect "done"
        ok "zip $arch: the C sample built with $build runs under $wine_arch Wine against quarn-sim"
    done
    run "$root/scripts/wine-run.sh" "$dir/quarnctl.exe" --version
    expect "quarnctl $version"
    run "${with_sim[@]}" "$dir/quarnctl.exe" --port 1 request-rom-status
    expect "QSIM-ROM"
    ok "zip $arch: quarnctl.exe"
    unset QUARN_WINE_BUILD_DIR
done
echo "kits: all passed ($(basename "$zip"), the .debs, $(basename "$tgz") and the packages)"
