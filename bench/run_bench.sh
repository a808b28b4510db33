#!/usr/bin/env bash
# The window's run against the command line: 40 generated 30-second stereo WAV files to FLAC on
# 2 threads, the window offscreen with its real handlers (bench/add_driver run), brenvoflac-cli
# on the same files with the same format and defaults. Runs alternate (cli, window, cli,
# window) and the best of each counts; both times hold adding the files and converting them.
# Goal: the window costs at most 5 % more wall time.
# Usage: bench/run_bench.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
CLI="$BUILD/bin/brenvoflac-cli"
DRIVER="$BUILD/bin/add_driver"
MEASURE="bench/measure.py"
for f in "$CLI" "$DRIVER"; do [ -x "$f" ] || { echo "build first: $f is missing" >&2; exit 1; }; done

WORK=$(mktemp -d /tmp/brenvo-runbench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/in"
echo "Generating 40 WAV files of 30 s ..."
for i in $(seq -w 1 40); do
  ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=$((200 + 10#$i * 7)):sample_rate=44100:duration=30" \
    -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:duration=30:amplitude=0.1" \
    -filter_complex "[0][1]amerge=inputs=2" -c:a pcm_s16le "$WORK/in/f$i.wav"
done

field() { grep -o "$2=[0-9.]*" <<<"$1" | head -1 | cut -d= -f2; }
cli_best=""; win_best=""
for round in 1 2; do
  rm -rf "$WORK/cli" "$WORK/win"
  c=$(python3 "$MEASURE" "cli-round-$round" -- "$CLI" -f 110 -j 2 -o "$WORK/cli" "$WORK/in")
  w=$("$DRIVER" run "$WORK/in" "$WORK/win")
  echo "$c"
  echo "window-round-$round $w"
  cw=$(field "$c" wall); ww=$(field "$w" wall)
  cli_best=$(python3 -c "print(min(x for x in [$cw, ${cli_best:-1e9}]))")
  win_best=$(python3 -c "print(min(x for x in [$ww, ${win_best:-1e9}]))")
done
n=$(ls "$WORK/win/out-window"/*.flac 2>/dev/null | wc -l)
python3 - "$cli_best" "$win_best" "$n" <<'PY'
import sys
cli, win, n = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
print(f"outputs written by the window: {n} of 40")
print(f"best wall, cli: {cli:.2f} s, window run: {win:.2f} s")
print(f"window / cli: {win / cli:.3f}  (goal <= 1.05)")
PY
