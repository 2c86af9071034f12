#!/usr/bin/env bash
# The Debian package, checked as Debian checks it and as an operator would use it.
#   package_test.sh BUILD_DIR APP_ID
# Packs BUILD_DIR with CPack (from what is already built there), then
#   - lintian must report no error and no warning;
#   - the control fields, the file list and the changelog must agree with each other;
#   - the desktop entry and the AppStream metainfo must pass their validators, carry the
#     application ID the build was given and point at files the package really holds;
#   - the maintainer scripts must stop and disable orvex-keyd on removal and reload systemd;
#   - the extracted programs must run from the extracted tree: a stripped binary that lost
#     something, or one that still looks for libraries in the build folder, fails here.
set -euo pipefail

build_dir=$(cd "${1:?usage: package_test.sh BUILD_DIR APP_ID}" && pwd)
app_id=${2:?usage: package_test.sh BUILD_DIR APP_ID}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # lintian may run as nobody (below) and must read the package

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# --- build the package ------------------------------------------------------------------------
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not build the package (is everything built in $build_dir?)" >&2
  exit 1
}
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: expected one .deb, got: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"

# --- lintian ----------------------------------------------------------------------------------
# Lintian is meant to run as an ordinary user; as root (CI) it is run as nobody, with a home and
# temporary folder of its own.
lintian_cmd=(lintian --display-info --fail-on error,warning "$deb")
if [ "$(id -u)" -eq 0 ] && getent passwd nobody >/dev/null && command -v setpriv >/dev/null; then
  mkdir "$work/lintian-home"
  chown nobody "$work/lintian-home"
  lintian_cmd=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups
               env HOME="$work/lintian-home" TMPDIR="$work/lintian-home" "${lintian_cmd[@]}")
fi
lintian_rc=0
"${lintian_cmd[@]}" >"$work/lintian.log" 2>&1 || lintian_rc=$?
echo "--- lintian (exit $lintian_rc) ---"
cat "$work/lintian.log"
echo "---"
if [ "$lintian_rc" -ne 0 ] || grep -qE '^[EW]: ' "$work/lintian.log"; then
  fail "lintian reports errors or warnings (or could not run)"
fi

# --- control fields ---------------------------------------------------------------------------
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = orvex ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = hamradio ] || fail "Section is '$(field Section)', not hamradio"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
  fail "Maintainer '$(field Maintainer)' is not 'name <address>'"
field Depends | grep -q 'libqt6widgets6' || fail "Depends lacks the Qt libraries: $(field Depends)"
version=$(field Version)

# --- files ------------------------------------------------------------------------------------
root="$work/root"
dpkg-deb -x "$deb" "$root"
for path in usr/bin/orvex usr/bin/orvex-keyd \
            usr/lib/udev/rules.d/60-orvex-usbio.rules \
            usr/share/man/man1/orvex.1.gz usr/share/man/man1/orvex-keyd.1.gz \
            usr/share/doc/orvex/copyright usr/share/doc/orvex/changelog.gz \
            usr/share/applications/$app_id.desktop usr/share/metainfo/$app_id.metainfo.xml \
            usr/share/icons/hicolor/scalable/apps/$app_id.svg; do
  [ -f "$root/$path" ] || fail "missing /$path"
done
for size in 16 22 24 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  [ -f "$png" ] || { fail "missing ${size}x${size} icon"; continue; }
  # Width and height are the big-endian words at bytes 16 and 20 of the PNG header.
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
                  awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "${size}x${size} icon is ${w}x${h}"
done
# Under /etc only the administrator's files, each a conffile so that an upgrade never overwrites
# it; udev rules and units belong under /usr/lib.
dpkg-deb -e "$deb" "$work/control"
if [ -d "$root/etc" ]; then
  while read -r f; do
    grep -qx "/$f" "$work/control/conffiles" 2>/dev/null ||
      fail "/$f is under /etc but not a conffile"
  done < <(cd "$root" && find etc -type f)
fi
for rule in "$source_dir"/packaging/[0-9][0-9]-orvex-*.rules; do
  [ -f "$root/usr/lib/udev/rules.d/$(basename "$rule")" ] ||
    fail "missing udev rule $(basename "$rule")"
done
for unit in "$root"/usr/lib/systemd/system/*.service; do
  [ -e "$unit" ] || continue
  program=$(sed -n 's/^ExecStart=[-@:+!]*\([^ ]*\).*/\1/p' "$unit")
  [ -x "$root$program" ] || fail "$(basename "$unit") starts $program, which the package lacks"
done
[ ! -e "$root/usr/local" ] || fail "the package installs under /usr/local"

# The changelog's newest entry is the package's version.
zcat "$root/usr/share/doc/orvex/changelog.gz" >"$work/changelog"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "changelog's newest entry is $changelog_version, the package is $version"

# --- desktop entry and metainfo ---------------------------------------------------------------
desktop="$root/usr/share/applications/$app_id.desktop"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $app_id.desktop"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli rejects the metainfo"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/usr/bin/$exec_name" ] || fail "desktop entry starts '$exec_name', not in /usr/bin"
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] ||
  fail "desktop entry's icon '$icon_name' is not installed"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "metainfo does not launch $app_id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" ||
  fail "metainfo has no release entry for $version"
grep -q "<id>$app_id</id>" "$metainfo" || fail "metainfo's id is not $app_id"
# Reverse DNS of a domain the project holds; without one of its own, of the place hosting its
# code (io.github.<owner>.<name> and the like), never a made-up domain.
[[ "$app_id" =~ ^(io\.github|io\.gitlab|page\.codeberg|io\.sourceforge)\.[A-Za-z0-9_-]+\.[A-Za-z][A-Za-z0-9_]*$ ]] ||
  fail "application ID $app_id is not under a hosting domain the project can hold"
others=$(find "$root"/usr/share/applications "$root"/usr/share/metainfo "$root"/usr/share/icons \
         -type f ! -name "$app_id.*")
[ -z "$others" ] || fail "desktop files or icons not named after $app_id: $others"

# --- maintainer scripts -------------------------------------------------------------------------
# Run with stand-ins for systemctl and the init-system helpers, which only note how they were
# called: the order of the calls for each way dpkg runs a script.
stubs="$work/stubs"
mkdir "$stubs"
for tool in systemctl deb-systemd-helper deb-systemd-invoke; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$work/calls" >"$stubs/$tool"
  chmod 755 "$stubs/$tool"
done
unit=orvex-keyd.service
while IFS='|' read -r script args expected; do
  : >"$work/calls"
  # shellcheck disable=SC2086 # the arguments are words on purpose
  if [ ! -x "$work/control/$script" ]; then
    fail "no executable $script in the package"
    continue
  fi
  PATH="$stubs:$PATH" "$work/control/$script" $args >/dev/null 2>&1 ||
    fail "$script $args exits $?"
  got=$(paste -sd ';' "$work/calls")
  [ "$got" = "$expected" ] || fail "$script $args calls '$got', expected '$expected'"
done <<EOF_CASES
postinst|configure|deb-systemd-helper update-state $unit;systemctl --system daemon-reload
postinst|configure $version|deb-systemd-helper update-state $unit;systemctl --system daemon-reload
prerm|remove|deb-systemd-invoke stop $unit;deb-systemd-helper disable $unit
prerm|upgrade $version|
postrm|remove|systemctl --system daemon-reload
postrm|purge|deb-systemd-helper purge $unit;systemctl --system daemon-reload
postrm|upgrade $version|
EOF_CASES

# --- the extracted programs run ---------------------------------------------------------------
for exe in orvex orvex-keyd; do
  file_out=$(file -b "$root/usr/bin/$exe")
  [[ "$file_out" == *", stripped"* ]] || fail "$exe is not stripped: $file_out"
  if readelf -d "$root/usr/bin/$exe" | grep -qE '\((RPATH|RUNPATH)\)'; then
    fail "$exe keeps a library search path:" \
         "$(readelf -d "$root/usr/bin/$exe" | grep -E 'R(UN)?PATH')"
  fi
  if ldd "$root/usr/bin/$exe" | grep -q 'not found'; then
    fail "$exe misses libraries: $(ldd "$root/usr/bin/$exe" | grep 'not found')"
  fi
done

out=$(cd "$work" && QT_QPA_PLATFORM=offscreen "$root/usr/bin/orvex" --version 2>&1) ||
  fail "orvex --version exits $?: $out"
echo "orvex --version: $out"
[[ "$out" =~ ^orvex\ [0-9]+\.[0-9]+ ]] || fail "orvex --version printed '$out'"
[[ "$version" == "${out#orvex }"* ]] ||
  fail "orvex --version says '${out#orvex }', the package is $version"

out=$(cd "$work" && QT_QPA_PLATFORM=offscreen "$root/usr/bin/orvex-keyd" --help 2>&1) ||
  fail "orvex-keyd --help exits $?: $out"
grep -q -- '--listen' <<<"$out" || fail "orvex-keyd --help does not list --listen: $out"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
