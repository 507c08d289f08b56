#!/usr/bin/env bash
# Builds the package, unpacks it into a scratch root and checks that the installed programs find
# their files and keep their working files in the user's data directory.
set -euo pipefail
BUILD=$1
VERSION=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 || { cat "$WORK/cpack.log"; fail "cpack"; }
DEB="$WORK/out/mirvale_${VERSION}_amd64.deb"
[ -f "$DEB" ] || fail "no package $DEB (have: $(ls "$WORK/out"))"
INFO=$(dpkg-deb --info "$DEB")
grep -q "Package: mirvale" <<<"$INFO" || fail "package name"
grep -q "Depends:.*libqt6widgets6" <<<"$INFO" || fail "dependencies"

ROOT="$WORK/root"
dpkg -x "$DEB" "$ROOT"
for f in usr/bin/mirvale usr/bin/mirvale-cli usr/lib/mirvale/mirvale usr/lib/mirvale/testmirvale \
         usr/lib/mirvale/lan/tethra usr/lib/mirvale/lan/English.ini usr/lib/mirvale/lan/Chinese.ini \
         usr/lib/mirvale/lan/Tw.ini usr/lib/mirvale/lan/para.ini usr/lib/mirvale/lan/Mirvale_Manual_EN.pdf \
         usr/lib/mirvale/lan/Mirvale_Manual_CN.pdf usr/lib/mirvale/lan/Mirvale_Manual_TW.pdf \
         usr/lib/mirvale/mirvale.installed usr/share/applications/mirvale.desktop \
         usr/share/icons/hicolor/scalable/apps/mirvale.svg; do
  [ -e "$ROOT/$f" ] || fail "missing $f"
done
[ "$(readlink "$ROOT/usr/bin/mirvale-cli")" = "../lib/mirvale/mirvale-cli" ] || fail "bin link"
grep -q "^Exec=mirvale$" "$ROOT/usr/share/applications/mirvale.desktop" || fail "desktop entry"
head -c 5 "$ROOT/usr/lib/mirvale/lan/Mirvale_Manual_EN.pdf" | grep -q "%PDF" || fail "manual is not a PDF"

# An explicit program directory.
HOME_DIR="$WORK/home"
"$ROOT/usr/bin/mirvale-cli" --home "$HOME_DIR" init || fail "init with --home"
[ -f "$HOME_DIR/ECGData/Info.abs" ] || fail "init made no database"

# Without one: the user's data directory, laid out from the installation.
export XDG_DATA_HOME="$WORK/data"
unset MIRVALE_HOME
"$ROOT/usr/bin/mirvale-cli" init || fail "init in the user's data directory"
USER_DIR="$XDG_DATA_HOME/mirvale"
[ -f "$USER_DIR/ECGData/Info.abs" ] || fail "no database in $USER_DIR"
[ -f "$USER_DIR/lan/English.ini" ] || fail "language files not laid out"
[ -x "$USER_DIR/testmirvale" ] || fail "updater not laid out"
[ -x "$USER_DIR/lan/tethra" ] || fail "link server not laid out"
[ ! -e "$ROOT/usr/lib/mirvale/ECGData" ] || fail "working files written into the installation"
"$ROOT/usr/bin/mirvale-cli" patient list >/dev/null || fail "patient list"
echo "package test passed: $(basename "$DEB")"
