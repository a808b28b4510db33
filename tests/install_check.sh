#!/usr/bin/env bash
# Installs the build into a temporary prefix (as `cmake --install build --prefix ~/.local` does)
# and checks what a desktop needs: the programs in bin/, their own files in share/brenvoflac/,
# the desktop entry naming the installed program, icons in every size, AppStream metainfo. The
# desktop entry and the metainfo are checked by the desktop's own validators when installed
# (scripts/setup.sh installs them); exit status 77 marks the check as skipped otherwise.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/BrenvoFLAC bin/brenvoflac-cli share/brenvoflac/help.html \
         share/brenvoflac/sounds/ring001.wav share/applications/brenvoflac.desktop \
         share/metainfo/io.github.brenvoflac.BrenvoFLAC.metainfo.xml; do
  [ -s "$prefix/$f" ] || fail "missing $f"
done
for size in 16 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/brenvoflac.png"
  [ -s "$icon" ] || fail "missing icon $size"
  # PNG width and height, big-endian at bytes 16 and 20.
  dims="$(od -An -tu4 --endian=big -j16 -N8 "$icon" | tr -s ' ')"
  [ "$dims" = " $size $size" ] || fail "icon $size is$dims"
done
[ -x "$prefix/bin/BrenvoFLAC" ] || fail "program not executable"
desktop="$prefix/share/applications/brenvoflac.desktop"
grep -qx "Exec=$prefix/bin/BrenvoFLAC %F" "$desktop" || fail "Exec does not name the program"
grep -qx "StartupWMClass=brenvoflac" "$desktop" || fail "no window class"
grep -q '^MimeType=.*audio/flac;.*video/mp4;' "$desktop" || fail "no MIME types"
# Nothing but bin/ and share/.
[ "$(ls "$prefix" | tr '\n' ' ')" = "bin share " ] || fail "unexpected folders: $(ls "$prefix")"
"$prefix/bin/brenvoflac-cli" --help >/dev/null || fail "installed command line does not run"
# The notification sound is a sound: about 1.2 seconds of audio (the FFmpeg tool as a checker).
if command -v ffprobe >/dev/null; then
  seconds="$(ffprobe -v error -show_entries format=duration -of csv=p=0 \
             "$prefix/share/brenvoflac/sounds/ring001.wav")"
  awk -v s="$seconds" 'BEGIN { exit !(s > 1.1 && s < 1.3) }' || fail "ring001.wav lasts $seconds s"
fi

skipped=0
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
else
  echo "desktop-file-validate is not installed"; skipped=1
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/io.github.brenvoflac.BrenvoFLAC.metainfo.xml" ||
    fail "appstreamcli validate"
else
  echo "appstreamcli is not installed"; skipped=1
fi
[ $skipped -eq 0 ] || exit 77
echo "installed layout OK"
