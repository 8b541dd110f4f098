#!/usr/bin/env bash
# The release as each ecosystem installs it: scripts/release builds it (the
# .deb passes lintian there), then each artifact is checked as a user meets
# it, with both programs (agenda-purge, agenda-recall) in each. The Debian package is installed into a scratch root and removed again;
# the systemd units are verified there, and a run of the command under strace
# shows that its system calls pass the service's filter; the zip's files and
# line breaks are checked, and a second build gives the same bytes; the MSI
# is installed under Wine, upgraded by a later version and removed.
#
# Exit 77 (a skip) when a tool of the release is not installed, saying
# which: scripts/test installs them (scripts/packages/release.txt).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
source_dir=$PWD

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# check DESCRIPTION COMMAND...: runs the command, a failure if it fails.
check() {
  local what=$1
  shift
  "$@" || fail "$what"
}

missing=()
for tool in dpkg-buildpackage dh lintian wixl wine msiexec x86_64-w64-mingw32-g++-posix zip unzip \
            systemd-analyze strace man hardening-check git file strings python3; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "SKIPPED: not installed: ${missing[*]} (scripts/test installs scripts/packages/release.txt)"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/agenda-purge-release-test.XXXXXX")
export WINEPREFIX=$scratch/wine
cleanup() {
  [[ -d $WINEPREFIX ]] && WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

version=$(sed -n 's/^project(agenda-purge VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
deb=agenda-purge_$version-1_amd64.deb
zip=agenda-purge-$version-win64.zip
msi=agenda-purge-$version-win64.msi
tarball=agenda-purge-$version.tar.gz
dist=$scratch/dist

echo "== scripts/release"
if ! DIST=$dist scripts/release; then
  echo "FAILED: scripts/release"
  exit 1
fi
check "dist/ holds the five files" \
  test "$(cd "$dist" && find . -type f -printf '%P\n' | sort)" == "$(printf '%s\n' "$deb" "$msi" "$zip" "$tarball" SHA256SUMS | sort)"
check "SHA256SUMS holds" sh -c "cd '$dist' && sha256sum --quiet -c SHA256SUMS"
check "the tarball is the commit's tree" \
  sh -c "tar -tzf '$dist/$tarball' | grep -qx 'agenda-purge-$version/packaging/debian/control'"

echo "== Build-Depends against scripts/packages/build.txt"
build_depends=$(sed -n '/^Build-Depends:/,/^[^ ]/p' packaging/debian/control | sed '$d' |
                sed -e 's/^Build-Depends://' | tr ',' '\n' | sed -e 's/(.*)//' -e 's/[[:space:]]//g' |
                grep -v '^$' | grep -vx 'debhelper-compat' | sort)
build_list=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' -e 's/[[:space:]]//g' scripts/packages/build.txt | sort)
[[ $build_depends == "$build_list" ]] ||
  fail "Build-Depends (${build_depends//$'\n'/ }) is not build.txt (${build_list//$'\n'/ })"
grep -q 'debhelper-compat (= 13)' packaging/debian/control || fail "no debhelper-compat (= 13)"

echo "== the .deb in a scratch root"
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The scratch root holds no libraries (the dependencies): the command runs on
# this machine's. Any user may install there.
not_root=()
[[ $(id -u) == 0 ]] || not_root=(--force-not-root)
dpkg_root() { dpkg --root="$root" --log=/dev/null --force-script-chrootless "${not_root[@]}" "$@"; }
check "dpkg -i" dpkg_root --force-depends -i "$dist/$deb" >/dev/null
bin=$root/usr/bin/agenda-purge
# The version lines of PROGRAM.
version_of() {
  printf '%s\n' "$1 $version" "Copyright (C) 2026 The agenda-purge developers. MIT License."
}
# Debian's hardening flags, as dpkg-buildflags gives them here (Debian 12's
# have no -fcf-protection, which hardening-check asks for).
cf_protection=()
DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS | grep -q -- -fcf-protection ||
  cf_protection=(--nocfprotection)
for program in agenda-purge agenda-recall; do
  installed=$root/usr/bin/$program
  [[ $("$installed" --version) == "$(version_of "$program")" ]] ||
    fail "--version of the installed $program"
  check "man -w finds $program's man page" test "$(man -M "$root/usr/share/man" -w "$program")" == \
    "$root/usr/share/man/man1/$program.1.gz"
  file -L "$installed" | grep -q ', stripped' ||
    fail "$program is not stripped: $(file -L "$installed")"
  check "$program's hardening flags" hardening-check --quiet "${cf_protection[@]}" "$installed"
done
for f in copyright changelog.gz changelog.Debian.gz README.md.gz examples/agendas.dbf \
         examples/cron/agenda-purge examples/systemd/agenda-purge@.service \
         examples/systemd/agenda-purge@.timer; do
  [[ -f $root/usr/share/doc/agenda-purge/$f ]] || fail "no /usr/share/doc/agenda-purge/$f"
done
# Each example once, in its folder: no second copy beside it.
examples=$(cd "$root/usr/share/doc/agenda-purge/examples" && find . -type f -printf '%P\n' | sort)
[[ $examples == "$(printf '%s\n' agendas.dbf cron/agenda-purge systemd/agenda-purge@.service \
                     systemd/agenda-purge@.timer)" ]] || fail "the examples are: $examples"
completions=$root/usr/share/bash-completion/completions
check "the installed completions offer the options" \
  bash tests/bash_completion_test.sh "$completions/agenda-purge" "$completions/agenda-recall" >/dev/null
grep -q "^30 2 \* \* \* agendas cd /srv/agendas && /usr/bin/agenda-purge --wait-limit=600 " \
  "$root/usr/share/doc/agenda-purge/examples/cron/agenda-purge" || fail "the cron example's line"

echo "== systemd-analyze verify"
# The units as the admin installs them, with the command they start, in a
# root of their own; the targets they are ordered against are the system's.
units=$root/usr/share/doc/agenda-purge/examples/systemd
units_root=$scratch/units-root
mkdir -p "$units_root/etc/systemd/system" "$units_root/usr/lib/systemd" "$units_root/usr/bin" \
         "$units_root/srv/agendas"
cp "$units"/agenda-purge@.service "$units"/agenda-purge@.timer "$units_root/etc/systemd/system/"
cp "$bin" "$units_root/usr/bin/"
cp -r /usr/lib/systemd/system "$units_root/usr/lib/systemd/"
verify=$(systemd-analyze verify --root="$units_root" --man=no \
         agenda-purge@srv-agendas.service agenda-purge@srv-agendas.timer 2>&1)
status=$?
echo "${verify:-(nothing to say)}"
[[ $status == 0 && -z $verify ]] || fail "systemd-analyze verify"

# Never root unasked: until a drop-in names the user, the start fails on a
# user no system has. The timeout leaves the wait limit its time, and the walk
# some more.
service=$units/agenda-purge@.service
grep -qx 'User=set-with-systemctl-edit' "$service" || fail "the service's User= placeholder"
getent passwd set-with-systemctl-edit >/dev/null && fail "the placeholder user exists here"
wait_limit=$(sed -n 's/^ExecStart=.* --wait-limit=\([0-9]*\).*/\1/p' "$service")
timeout_start=$(sed -n 's/^TimeoutStartSec=\([0-9]*\)$/\1/p' "$service")
((wait_limit > 0 && timeout_start >= wait_limit + 60)) ||
  fail "TimeoutStartSec=$timeout_start for --wait-limit=$wait_limit"
for line in 'ReadWritePaths=/%I' 'ProtectSystem=strict' 'Type=oneshot' 'WorkingDirectory=/%I' \
            'RequiresMountsFor=/%I'; do
  grep -qx "$line" "$service" || fail "the service has no $line"
done
grep -qx 'Persistent=true' "$units/agenda-purge@.timer" || fail "the timer is not Persistent=true"

echo "== the command's system calls against the service's filter"
expand_group() {
  systemd-analyze syscall-filter "$1" | sed -E 's/^ +//' | grep -v '^#\|^$' |
    while read -r call; do
      if [[ $call == @* ]]; then [[ $call != "$1" ]] && expand_group "$call"; else echo "$call"; fi
    done
}
mapfile -t filters < <(sed -n 's/^SystemCallFilter=//p' "$units/agenda-purge@.service")
[[ ${filters[*]} == "@system-service ~@privileged" ]] || fail "the filter is now: ${filters[*]}"
expand_group @system-service | sort -u >"$scratch/allowed"
expand_group @privileged | sort -u >"$scratch/privileged"
comm -23 "$scratch/allowed" "$scratch/privileged" >"$scratch/passes"
table=$scratch/table
mkdir -p "$table"
cp examples/agendas.dbf "$table/" && chmod u+w "$table/agendas.dbf"
# A preview, a purge, and a purge that waits for records another program
# holds (a classic lock, which OFD locks respect), past its wait limit.
(cd "$table" &&
  strace -f -qq -o "$scratch/trace.preview" "$bin" --dry-run >/dev/null 2>&1
  python3 -c '
import fcntl, os, struct, subprocess, sys
with open("agendas.dbf", "r+b") as table:
    header, length = struct.unpack("<HH", table.read(12)[8:12])
    fcntl.lockf(table, fcntl.LOCK_EX, 2 * length, header, 0)
    subprocess.run(["strace", "-f", "-qq", "-o", sys.argv[1], sys.argv[2], "--wait-limit=1"],
                   env=dict(os.environ, AGENDA_PURGE_WAIT_NOTICE_MS="200"),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
' "$scratch/trace.wait" "$bin"
  strace -f -qq -o "$scratch/trace.purge" "$bin" --wait-limit=600 >/dev/null 2>&1)
sed -E 's/^[0-9]+ +//; s/\(.*//' "$scratch"/trace.* | grep -E '^[a-z_0-9]+$' | sort -u >"$scratch/used"
grep -qx timer_settime "$scratch/used" || fail "the trace shows no timed wait"
grep -qx fsync "$scratch/used" || fail "the trace shows no commit"
outside=$(comm -23 "$scratch/used" "$scratch/passes")
echo "$(wc -l <"$scratch/used") system calls, outside the filter: ${outside:-none}"
[[ -z $outside ]] || fail "system calls outside the service's filter: $outside"

check "dpkg -r" dpkg_root -r agenda-purge >/dev/null
left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' \
       -not -path './var/lib/dpkg' -not -path './var/lib/dpkg/*')
[[ -z $left ]] || fail "dpkg -r left: $left"

echo "== the zip"
name=agenda-purge-$version-win64
expected_entries=$(printf '%s\n' "$name/CHANGES.txt" "$name/LICENSE.txt" "$name/agenda-purge.exe" \
                   "$name/agenda-purge.txt" "$name/agenda-recall.exe")
entries=$(unzip -Z1 "$dist/$zip")
[[ $entries == "$expected_entries" ]] || fail "the zip holds: $entries"
mkdir -p "$scratch/zip" && unzip -q "$dist/$zip" -d "$scratch/zip"
for text in CHANGES.txt LICENSE.txt agenda-purge.txt; do
  file=$scratch/zip/$name/$text
  lines=$(wc -l <"$file")
  crlf=$(grep -c $'\r$' "$file")
  ((lines > 10 && crlf == lines)) || fail "$text: $crlf of $lines lines end in CR LF"
done
cmp -s <(tr -d '\r' <"$scratch/zip/$name/LICENSE.txt") LICENSE || fail "LICENSE.txt is not LICENSE"
# Each .exe: stripped, its PE header's time the release's (strip writes
# SOURCE_DATE_EPOCH there), and a version resource naming the program, with
# the project's version in its numbers and its strings.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct HEAD)}
# The PE header's time and the resource's file and product version numbers.
pe_version_numbers() {
  python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read()
header = struct.unpack_from("<I", data, 0x3C)[0]
assert data[header:header + 4] == b"PE\0\0", "no PE header"
stamp = struct.unpack_from("<I", data, header + 8)[0]
fixed = data.find(struct.pack("<I", 0xFEEF04BD))  # VS_FIXEDFILEINFO
if fixed < 0:
    print(stamp, "no VS_FIXEDFILEINFO")
    sys.exit()
numbers = struct.unpack_from("<4I", data, fixed + 8)
print(stamp, *(".".join(str(n) for n in (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF))
              for high, low in (numbers[0:2], numbers[2:4])))
' "$1"
}
# The version resource's strings, "Name=value" a line (each name is
# followed by its value in the resource's UTF-16).
pe_version_strings() {
  strings -el "$1" | awk 'key != "" { print key "=" $0; key = "" }
    /^(CompanyName|FileDescription|FileVersion|InternalName|LegalCopyright|OriginalFilename|ProductName|ProductVersion)$/ { key = $0 }'
}
for program in agenda-purge agenda-recall; do
  exe=$scratch/zip/$name/$program.exe
  x86_64-w64-mingw32-objdump -h "$exe" | grep -q '\.debug' && fail "$program.exe holds debug sections"
  numbers=$(pe_version_numbers "$exe")
  [[ $numbers == "$epoch $version.0 $version.0" ]] ||
    fail "$program.exe's time and version numbers: $numbers (not $epoch $version.0 $version.0)"
  resource=$(pe_version_strings "$exe")
  for line in "FileVersion=$version" "ProductVersion=$version" "ProductName=agenda-purge" \
              "InternalName=$program" "OriginalFilename=$program.exe" \
              "LegalCopyright=Copyright (C) 2026 The agenda-purge developers. MIT License."; do
    grep -qxF "$line" <<<"$resource" || fail "$program.exe's version resource has no $line"
  done
  grep -q '^FileDescription=..........' <<<"$resource" || fail "$program.exe has no FileDescription"
  echo "$program.exe: $numbers, $(grep '^FileDescription=' <<<"$resource")"
done
sha256sum "$dist/$zip"
check "a second build of the zip" scripts/release --zip "$scratch/zip2"
cmp "$dist/$zip" "$scratch/zip2/$zip" || fail "two builds of the zip differ"
sha256sum "$scratch/zip2/$zip"

echo "== the MSI under Wine"
wine_run() { "$source_dir/scripts/wine-run" "$@"; }
# Each uninstall entry of agenda-purge in the Wine prefix's registry: its key
# and DisplayVersion, one line each.
uninstall_entries() {
  wine_run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s | tr -d '\r' |
    awk '/^HKEY/ { key = $0; name = ""; shown = "" }
         $1 == "DisplayName" { name = $3 }
         $1 == "DisplayVersion" { shown = $3 }
         name == "agenda-purge" && shown != "" { sub(/.*\\/, "", key); print key, shown; name = "" }'
}
program_files=$WINEPREFIX/drive_c/Program\ Files/agenda-purge
# Both programs run from the folder the MSI installed them in.
check_installed_programs() {
  local program
  for program in agenda-purge agenda-recall; do
    [[ $(wine_run "C:\\Program Files\\agenda-purge\\$program.exe" --version | tr -d '\r') == \
       "$(version_of "$program")" ]] || fail "--version of the installed $program.exe ($1)"
  done
}
check "msiexec /i $msi" wine_run msiexec /i "$dist/$msi" /qn
check_installed_programs "installed"
entries=$(uninstall_entries)
echo "installed: $entries"
[[ $(wc -l <<<"$entries") == 1 && $entries == *" $version" ]] || fail "uninstall entries: $entries"
# A later version, the same files: the upgrade replaces the entry.
later=${version%.*}.$((${version##*.} + 1))
(cd "$scratch/zip/$name" &&
  wixl -a x64 -D Version="$later" -o "$scratch/later.msi" "$source_dir/packaging/windows/agenda-purge.wxs") ||
  fail "wixl of $later"
check "msiexec /i of $later" wine_run msiexec /i "$scratch/later.msi" /qn
entries=$(uninstall_entries)
echo "upgraded: $entries"
[[ $(wc -l <<<"$entries") == 1 && $entries == *" $later" ]] || fail "uninstall entries: $entries"
check_installed_programs "upgraded"
check "msiexec /x" wine_run msiexec /x "$scratch/later.msi" /qn
entries=$(uninstall_entries)
[[ -z $entries ]] || fail "entries after msiexec /x: $entries"
[[ ! -e $program_files ]] || fail "msiexec /x left: $(ls "$program_files")"
echo "removed: no entry, no folder"

if ((failures)); then
  echo "$failures checks failed"
  exit 1
fi
echo "every check passed"
