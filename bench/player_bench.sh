#!/usr/bin/env bash
# The preview player against the FFmpeg project's ffplay (same libraries, same SDL) under one
# Xvfb server with the same window size: 20 s of a generated 1280x720 30 fps H.264 + AAC clip,
# sound to SDL's disk driver (/dev/null). Prints CPU time (user + system), peak memory and
# dropped pictures of each side with the ratios, and the player's open-to-first-picture time
# for a paused open of the same local MP4.
# Goals: CPU <= 1.1 x ffplay's, memory <= 1.2 x, no dropped picture, first picture <= 150 ms.
#
#   bench/player_bench.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR defaults to "build"; RUNS (default 3) repeats each playback, interleaved; the
# summary gives each side's median CPU time and memory and every run's dropped pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
RUNS="${2:-3}"

cmake --build "$BUILD_DIR" --target player_host -j2 >/dev/null
HOST="$BUILD_DIR/bin/player_host"
WORK="$(mktemp -d)"
XVFB_PID=""
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# An X server of our own; it writes its display number when ready.
mkfifo "$WORK/displayfd"
Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp 9>"$WORK/displayfd" >/dev/null 2>&1 &
XVFB_PID=$!
read -r -t 10 DISPLAY_NUMBER <"$WORK/displayfd"
export DISPLAY=":$DISPLAY_NUMBER"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null

CLIP="$WORK/clip720.mp4"
echo "Making a 20 s 1280x720 30 fps H.264 + AAC clip in $WORK ..."
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=20" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 -shortest "$CLIP"

# Runs a command; prints "cpu rss_mib" and leaves its stdout and stderr in $WORK/out, $WORK/err.
run_measured() {
  python3 - "$@" <<'PY'
import os, subprocess, sys
out = open(os.environ["WORK"] + "/out", "w")
err = open(os.environ["WORK"] + "/err", "w")
p = subprocess.Popen(sys.argv[1:], stdout=out, stderr=err, stdin=subprocess.DEVNULL)
_, status, usage = os.wait4(p.pid, 0)
print(f"{usage.ru_utime + usage.ru_stime:.3f} {usage.ru_maxrss / 1024.0:.1f}")
PY
}
export WORK

ours_cpu=() ours_rss=() ours_drop=() ref_cpu=() ref_rss=() ref_drop=()
for ((i = 1; i <= RUNS; i++)); do
  read -r cpu rss < <(run_measured "$HOST" "$CLIP" 20.5 1280x720)
  dropped="$(sed -nE 's/.*dropped=([0-9]+).*/\1/p' "$WORK/out")"
  shown="$(sed -nE 's/.*shown=([0-9]+).*/\1/p' "$WORK/out")"
  echo "player  run $i: cpu=${cpu}s rss=${rss}MiB shown=$shown dropped=$dropped"
  ours_cpu+=("$cpu") ours_rss+=("$rss") ours_drop+=("${dropped:-?}")
  read -r cpu rss < <(run_measured ffplay -autoexit -x 1280 -y 720 -stats -loglevel info "$CLIP")
  dropped="$(tr '\r' '\n' <"$WORK/err" | sed -nE 's/.*fd= *([0-9]+).*/\1/p' | tail -1)"
  echo "ffplay  run $i: cpu=${cpu}s rss=${rss}MiB dropped=${dropped:-?}"
  ref_cpu+=("$cpu") ref_rss+=("$rss") ref_drop+=("${dropped:-?}")
done

# The median of the arguments (the mean of the middle two for an even count).
median() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ocpu="$(median "${ours_cpu[@]}")" orss="$(median "${ours_rss[@]}")"
rcpu="$(median "${ref_cpu[@]}")" rrss="$(median "${ref_rss[@]}")"
firsts=()
for ((i = 1; i <= 5; i++)); do
  "$HOST" "$CLIP" 5 1280x720 --paused >"$WORK/out" 2>/dev/null
  firsts+=("$(sed -nE 's/.*first_picture_ms=([0-9.]+).*/\1/p' "$WORK/out")")
done
median_first="$(printf '%s\n' "${firsts[@]}" | sort -n | sed -n 3p)"

echo
echo "median of $RUNS   cpu(s)   rss(MiB)   dropped per run"
printf "player        %7.2f   %8.1f   %s\n" "$ocpu" "$orss" "${ours_drop[*]}"
printf "ffplay        %7.2f   %8.1f   %s\n" "$rcpu" "$rrss" "${ref_drop[*]}"
printf "ratio         %7.2f   %8.2f            (goals: cpu <= 1.10, rss <= 1.20, dropped 0)\n" \
  "$(echo "$ocpu / $rcpu" | bc -l)" "$(echo "$orss / $rrss" | bc -l)"
echo "open to first picture, paused open (ms): ${firsts[*]}; median $median_first (goal <= 150)"
