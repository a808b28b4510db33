#!/usr/bin/env bash
# The window's run against the command line: 40 generated 30-second stereo WAV files to FLAC on
# 2 threads, the window offscreen with its real handlers (bench/add_driver run), brenvoflac-cli
# on the same files with the same format and defaults. Runs alternate (cli, window) in five
# pairs and the medians count; both times hold adding the files and converting them.
# Goal: the window costs at most 3 % more wall time.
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
# Five pairs, each a command-line run then a window run on the same files; the ratio of the
# medians is the figure (a pair's own ratio is printed too, to show the spread).
cli_walls=(); win_walls=(); win_adds=()
for round in 1 2 3 4 5; do
  rm -rf "$WORK/cli" "$WORK/win"
  c=$(python3 "$MEASURE" "cli-round-$round" -- "$CLI" -f 110 -j 2 -o "$WORK/cli" "$WORK/in")
  w=$("$DRIVER" run "$WORK/in" "$WORK/win")
  cw=$(field "$c" wall); ww=$(field "$w" wall)
  echo "$c"
  echo "window-round-$round $w  pair ratio $(python3 -c "print(f'{$ww / $cw:.3f}')")"
  cli_walls+=("$cw"); win_walls+=("$ww"); win_adds+=("$(field "$w" add)")
done
n=$(ls "$WORK/win/out-window"/*.flac 2>/dev/null | wc -l)
python3 - "$n" "${cli_walls[*]}" "${win_walls[*]}" "${win_adds[*]}" <<'PY'
import statistics, sys
n = int(sys.argv[1])
cli = [float(x) for x in sys.argv[2].split()]
win = [float(x) for x in sys.argv[3].split()]
adds = [float(x) for x in sys.argv[4].split()]
print(f"outputs written by the window: {n} of 40")
print(f"median wall of 5, cli: {statistics.median(cli):.2f} s, window run: {statistics.median(win):.2f} s")
print(f"window / cli (medians): {statistics.median(win) / statistics.median(cli):.3f}  (goal <= 1.03)")
print(f"  of the window's time, adding before Start (nothing converts beside it): {statistics.median(adds):.3f} s")
PY
