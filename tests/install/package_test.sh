#!/usr/bin/env bash
# Builds the package, checks it as a Debian maintainer would (lintian, stripped programs with their
# debug information in the dbgsym package, computed dependencies, copyright, changelog, manual
# pages, AppStream metadata and desktop entry), unpacks it into a scratch root and checks that
# the installed programs find their files and keep their working files in the user's data
# directory.
set -euo pipefail
BUILD=$1
VERSION=$2
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
SANITIZED=0
grep -q '^MIRVALE_SANITIZE:BOOL=ON' "$BUILD/CMakeCache.txt" && SANITIZED=1

# Lintian warnings accepted, one per line: the tag, then why it is right for this package. None
# is needed now. Lintian's informational tags do not fail the test; those it gives are right here:
#   package-contains-documentation-outside-usr-share-doc: the manuals sit in lan/, where Help and
#     the user's data directory take them from;
#   spare-manual-page tethra.1: Tethra is started by Mirvale from lan/, not from the PATH;
#   hardening-no-fortify-functions, binary-has-unneeded-section .comment: the build flags.
# A sanitized build (build-asan) is held to the same rules: lintian finds nothing more in its
# programs, whose computed dependencies then also name libasan8 and libubsan1.
SUPPRESSED=(
)

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 || { cat "$WORK/cpack.log"; fail "cpack"; }
DEB="$WORK/out/mirvale_${VERSION}_amd64.deb"
DDEB="$WORK/out/mirvale-dbgsym_${VERSION}_amd64.ddeb"
[ -f "$DEB" ] || fail "no package $DEB (have: $(ls "$WORK/out"))"
[ -f "$DDEB" ] || fail "no debug symbols package $DDEB (have: $(ls "$WORK/out"))"
FIELDS=$(dpkg-deb --field "$DEB")
grep -q "^Package: mirvale$" <<<"$FIELDS" || fail "package name"
DEPENDS=$(dpkg-deb --field "$DEB" Depends | tr ',' '\n' | awk '{ print $1 }')
for dep in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6sql6-sqlite qt6-qpa-plugins; do
  grep -qxF "$dep" <<<"$DEPENDS" || fail "Depends lacks $dep: $(dpkg-deb --field "$DEB" Depends)"
done
[ "$(dpkg-deb --field "$DEB" Recommends)" = "qt6-translations-l10n" ] || fail "Recommends"
DESCRIPTION=$(dpkg-deb --field "$DEB" Description)
[ "$(wc -l <<<"$DESCRIPTION")" -ge 5 ] || fail "no extended description: $DESCRIPTION"
grep -q "^Package: mirvale-dbgsym$" <<<"$(dpkg-deb --field "$DDEB")" || fail "dbgsym package name"

PACKAGE_BYTES=$(stat -c %s "$DEB")
INSTALLED_KB=$(dpkg-deb --field "$DEB" Installed-Size)
echo "package: $PACKAGE_BYTES bytes, installed: $INSTALLED_KB KiB, debug symbols: $(stat -c %s "$DDEB") bytes"
# Sanitized programs are several times larger; the size limit is for the release build.
if [ "$SANITIZED" = 0 ]; then
  [ "$PACKAGE_BYTES" -le 15000000 ] || fail "package of $PACKAGE_BYTES bytes is over 15 MB"
fi

ROOT="$WORK/root"
dpkg -x "$DEB" "$ROOT"
DOC=usr/share/doc/mirvale
for f in usr/bin/mirvale usr/bin/mirvale-cli usr/lib/mirvale/mirvale usr/lib/mirvale/testmirvale \
         usr/lib/mirvale/lan/tethra usr/lib/mirvale/lan/English.ini usr/lib/mirvale/lan/Chinese.ini \
         usr/lib/mirvale/lan/Tw.ini usr/lib/mirvale/lan/para.ini usr/lib/mirvale/lan/Mirvale_Manual_EN.pdf \
         usr/lib/mirvale/lan/Mirvale_Manual_CN.pdf usr/lib/mirvale/lan/Mirvale_Manual_TW.pdf \
         usr/lib/mirvale/mirvale.installed usr/share/applications/mirvale.desktop \
         usr/share/icons/hicolor/scalable/apps/mirvale.svg $DOC/copyright $DOC/changelog.gz \
         usr/share/man/man1/mirvale.1.gz usr/share/man/man1/mirvale-cli.1.gz usr/share/man/man1/tethra.1.gz \
         usr/share/metainfo/example.mirvale.Mirvale.metainfo.xml; do
  [ -e "$ROOT/$f" ] || fail "missing $f"
done
[ "$(readlink "$ROOT/usr/bin/mirvale-cli")" = "../lib/mirvale/mirvale-cli" ] || fail "bin link"
grep -q "^Exec=mirvale$" "$ROOT/usr/share/applications/mirvale.desktop" || fail "desktop entry"
head -c 5 "$ROOT/usr/lib/mirvale/lan/Mirvale_Manual_EN.pdf" | grep -q "%PDF" || fail "manual is not a PDF"

# Stripped programs whose debug information is in the dbgsym package, found by build id.
dpkg -x "$DDEB" "$WORK/dbgsym"
for f in usr/lib/mirvale/mirvale usr/lib/mirvale/mirvale-cli usr/lib/mirvale/testmirvale usr/lib/mirvale/lan/tethra; do
  SECTIONS=$(readelf -SW "$ROOT/$f")
  ! grep -Eq '\.(symtab|debug_info) ' <<<"$SECTIONS" || fail "$f is not stripped"
  ID=$(readelf -n "$ROOT/$f" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
  DEBUG="$WORK/dbgsym/usr/lib/debug/.build-id/${ID:0:2}/${ID:2}.debug"
  [ -n "$ID" ] && [ -f "$DEBUG" ] || fail "no debug information for $f (build id '$ID')"
  grep -q '\.debug_info ' <<<"$(readelf -SW "$DEBUG" 2>/dev/null)" || fail "$DEBUG holds no .debug_info"
done

# The Debian changelog and the copyright file.
zcat "$ROOT/$DOC/changelog.gz" >"$WORK/changelog"
[ "$(dpkg-parsechangelog -l "$WORK/changelog" -S Version)" = "$VERSION" ] || fail "changelog's newest version is not $VERSION"
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$ROOT/$DOC/copyright" ||
  fail "copyright is not machine-readable"
grep -q "^License: GPL-3+$" "$ROOT/$DOC/copyright" || fail "copyright names no GPL-3+"
cmp -s "$SOURCE/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not the GPL version 3"
# The manuals embed subsets of the fonts they are rendered with: the copyright file names each.
for pdf in "$ROOT"/usr/lib/mirvale/lan/Mirvale_Manual_*.pdf; do
  for font in $(pdffonts "$pdf" | tail -n +3 | awk '{ sub(/^[A-Z]+\+/, "", $1); print $1 }' | sort -u); do
    case "$font" in
      NotoSansCJK*) name="Noto Sans CJK" ;;
      DejaVuSansMono*) name="DejaVu Sans Mono" ;;
      *) fail "$(basename "$pdf") embeds $font, which the copyright file does not name" ;;
    esac
    grep -q "$name" "$ROOT/$DOC/copyright" || fail "the copyright file does not name $name"
  done
done

# AppStream metadata and the desktop entry.
appstreamcli validate --no-net "$ROOT/usr/share/metainfo/example.mirvale.Mirvale.metainfo.xml" ||
  fail "appstreamcli validate"
grep -q "<launchable type=\"desktop-id\">mirvale.desktop</launchable>" \
  "$ROOT/usr/share/metainfo/example.mirvale.Mirvale.metainfo.xml" || fail "metainfo names no desktop entry"
grep -q "<release version=\"$VERSION\"" "$ROOT/usr/share/metainfo/example.mirvale.Mirvale.metainfo.xml" ||
  fail "metainfo has no release $VERSION"
desktop-file-validate "$ROOT/usr/share/applications/mirvale.desktop" || fail "desktop-file-validate"

# Manual pages: gzip -9n, no warnings from man; mirvale-cli's page holds every command of the
# README's command table with every option the table names; tethra's every option of its help.
# The pages are looked up by name in the package's manual tree, as `man mirvale-cli` does.
render() { LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -E UTF-8 -M "$ROOT/usr/share/man" 1 "$1" 2>"$WORK/man.err"; }
for page in mirvale mirvale-cli tethra; do
  gz="$ROOT/usr/share/man/man1/$page.1.gz"
  [ "$(od -An -tu4 -j4 -N4 "$gz" | tr -d ' ')" = 0 ] || fail "$page.1.gz carries a time stamp"
  render "$page" >"$WORK/$page.txt"
  [ ! -s "$WORK/man.err" ] || { cat "$WORK/man.err"; fail "man warns about $page(1)"; }
  grep -q "^NAME" "$WORK/$page.txt" || fail "$page(1) has no NAME section"
done
ROWS=$(sed -n '/^## Command-line tool/,/^## /p' "$SOURCE/README.md" | grep '^| `' | sed 's/^| `\([^`]*\)`.*/\1/')
[ "$(wc -l <<<"$ROWS")" -ge 15 ] || fail "README command table not found"
while IFS= read -r row; do
  command=$(awk '{ c = $1; if ($2 ~ /^[a-z][a-z-]*$/) c = c " " $2; print c }' <<<"$row")
  grep -Eq "^ +$command( |$)" "$WORK/mirvale-cli.txt" || fail "mirvale-cli(1) lacks the command '$command'"
  for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$row"); do
    grep -Eq -- "$option" <(grep -A12 -E "^ +$command( |$)" "$WORK/mirvale-cli.txt") ||
      fail "mirvale-cli(1) lacks $option of '$command'"
  done
done <<<"$ROWS"
for section in "EXIT STATUS" "WRITER LOCK" "FILES" "ENVIRONMENT"; do
  grep -q "^$section" "$WORK/mirvale-cli.txt" || fail "mirvale-cli(1) has no $section section"
done
"$ROOT/usr/lib/mirvale/lan/tethra" --help >"$WORK/tethra.help" || fail "tethra --help"
for option in $(grep -o -- '--[a-z][a-z-]*' "$WORK/tethra.help" | sort -u); do
  grep -q -- "$option" "$WORK/tethra.txt" || fail "tethra(1) lacks $option"
done

# Lintian: no error, and no warning but the accepted ones above.
SUPPRESS=$(printf '%s\n' "${SUPPRESSED[@]}" | awk 'NF { print $1 }' | paste -sd, -)
LINTIAN_ARGS=(--tag-display-limit 0 --fail-on error,warning)
[ -n "$SUPPRESS" ] && LINTIAN_ARGS+=(--suppress-tags "$SUPPRESS")
lintian "${LINTIAN_ARGS[@]}" "$DEB" "$DDEB" >"$WORK/lintian.txt" 2>&1 || { cat "$WORK/lintian.txt"; fail "lintian"; }
cat "$WORK/lintian.txt"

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
