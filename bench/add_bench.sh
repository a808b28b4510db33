#!/usr/bin/env bash
# Adding 1,000 three-second WAV files through the window's folder add (offscreen, the window's
# own code path through the job layer, dialogs answered by the driver), against the same adds
# through the job layer alone and an idle window, each in its own process.
# Goals: <= 5 ms per file and <= 250 MiB peak for the window with 1,000 rows.
# Usage: bench/add_bench.sh [build-dir] [files]   (defaults: build, 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
N="${2:-1000}"
DRIVER="$BUILD/bin/add_driver"
[ -x "$DRIVER" ] || { echo "build first: $DRIVER is missing" >&2; exit 1; }

WORK=$(mktemp -d /tmp/brenvo-addbench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/in"
echo "Making $N WAV files of 3 s (links to one file) ..."
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=3" \
  -ac 2 -c:a pcm_s16le "$WORK/one.wav"
for i in $(seq -w 1 "$N"); do ln "$WORK/one.wav" "$WORK/in/f$i.wav"; done

idle=$("$DRIVER" idle "$WORK/in" "$WORK/idle")
layer=$("$DRIVER" layer "$WORK/in" "$WORK/layer")
window=$("$DRIVER" window "$WORK/in" "$WORK/window")
printf '%s\n%s\n%s\n' "$idle" "$layer" "$window"
field() { grep -o "$2=[0-9.]*" <<<"$1" | cut -d= -f2; }
python3 - "$(field "$window" rows)" "$(field "$window" ms_per_file)" "$(field "$layer" ms_per_file)" \
  "$(field "$window" peak_mib)" "$(field "$layer" peak_mib)" "$(field "$idle" peak_mib)" "$N" <<'PY'
import sys
rows, wms, lms, wmem, lmem, imem, n = map(float, sys.argv[1:])
print(f"rows listed by the window:            {int(rows)} of {int(n)}")
print(f"window ms per file:                   {wms:.2f}  (goal <= 5)")
print(f"window / job layer alone, per file:   {wms / lms:.2f}")
print(f"window peak memory:                   {wmem:.1f} MiB  (goal <= 250)")
print(f"  of which above an idle window:      {wmem - imem:.1f} MiB ({(wmem - imem) / n * 1024:.0f} KiB per row)")
print(f"job layer alone peak memory:          {lmem:.1f} MiB")
PY
