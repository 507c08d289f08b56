#!/usr/bin/env bash
# Installs what is needed, builds, lays out the program directory build/app/ and starts Mirvale.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export BUILD_DIR=${BUILD_DIR:-build}
bash scripts/build.sh
APP="$BUILD_DIR/app"
mkdir -p "$APP/lan"
cp "$BUILD_DIR/apps/mirvale/mirvale" "$BUILD_DIR/apps/mirvale-cli/mirvale-cli" "$APP/"
# The updater: Mirvale enables its update commands when it is present and starts a copy of it.
cp "$BUILD_DIR/apps/testmirvale/testmirvale" "$APP/"
cp "$BUILD_DIR"/manuals/Mirvale_Manual_*.pdf "$APP/lan/"
# Tethra lives in lan/, its program directory; Mirvale starts a copy of it (lan/tethra_t).
cp "$BUILD_DIR/apps/tethra/tethra" "$APP/lan/tethra"
for f in resources/lan/*.ini; do
  name=$(basename "$f")
  # para.ini holds the user's choices: only laid down when missing.
  if [ "$name" = "para.ini" ] && [ -f "$APP/lan/para.ini" ]; then continue; fi
  cp "$f" "$APP/lan/"
done
exec "$APP/mirvale" "$@"
