#!/usr/bin/env bash
# How close a run comes to the machine's limit, against baselines measured in the same run:
#   - 1,000 three-second WAV files to FLAC on 2 threads: wall ÷ (CPU ÷ 2) (goal <= 1.10) and
#     CPU per file against bench/floor_driver, which only opens, probes and encodes (goal <= 1.5);
#   - 40 thirty-second WAV files: the same distance on 2 threads (goal <= 1.05) and the speed-up
#     of 2 threads over 1 (goal >= 1.9);
#   - one 10-minute 320 kbit/s MP3 to FLAC on 2 threads against the FFmpeg tool (wall, goal
#     <= 0.65; same samples checked);
#   - a 1280x720 H.264 clip to "MP4 AVC" against the FFmpeg tool with the same x264 and AAC
#     settings (wall, goal <= 0.95; the x264 option strings of both outputs are compared);
#   - peak memory of 10,000 queued files (goal <= 250 MiB) and of one running task.
# Every measurement runs RUNS times, the sides in turns; the medians are printed.
#
#   bench/speed_bench.sh [BUILD_DIR] [RUNS]      (defaults: build, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
RUNS="${2:-3}"
BIN="$BUILD/bin"
for p in brenvoflac-cli floor_driver queue_driver; do
  [ -x "$BIN/$p" ] || { echo "build first: $BIN/$p is missing" >&2; exit 1; }
done
CLI="$BIN/brenvoflac-cli"
WORK=$(mktemp -d /tmp/brenvo-speed-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
ff() { ffmpeg -nostdin -v error -y "$@"; }

echo "Making the inputs in $WORK ..."
mkdir -p "$WORK/in1000" "$WORK/in40" "$WORK/in10000" "$WORK/single"
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=3" -ac 2 -c:a pcm_s16le "$WORK/three.wav"
for i in $(seq -w 1 1000); do ln "$WORK/three.wav" "$WORK/in1000/t$i.wav"; done
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" -ac 2 -c:a pcm_s16le "$WORK/one.wav"
for i in $(seq -w 1 10000); do ln "$WORK/one.wav" "$WORK/in10000/o$i.wav"; done
for i in $(seq -w 1 40); do
  ff -f lavfi -i "sine=frequency=$((200 + 10#$i * 7)):sample_rate=44100:duration=30" \
    -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:duration=30:amplitude=0.1" \
    -filter_complex "[0][1]amerge=inputs=2" -c:a pcm_s16le "$WORK/in40/f$i.wav"
done
cp "$WORK/in40/f01.wav" "$WORK/single/"
ff -f lavfi -i "sine=frequency=220:sample_rate=44100:duration=600" \
  -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:amplitude=0.2:duration=600:seed=1" \
  -filter_complex "[0][1]amerge=inputs=2" -c:a libmp3lame -b:a 320k "$WORK/music.mp3"
ff -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=10" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" \
  -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -c:a aac -b:a 192k -shortest "$WORK/clip720.mp4"

# "wall cpu rss" of one command.
measure() {
  local line
  line=$(python3 bench/measure.py run -- "$@" || true)
  sed -E 's/.* wall=([0-9.]+) cpu=([0-9.]+) rss_mib=([0-9.]+).*/\1 \2 \3/' <<<"$line"
}
median() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
fresh() { rm -rf "$WORK/$1" && mkdir -p "$WORK/$1"; }

declare -A W C R  # per label: space-separated walls, CPU times, peak memories
record() {
  local label=$1 wall cpu rss
  shift
  read -r wall cpu rss < <(measure "$@")
  W[$label]+="$wall " C[$label]+="$cpu " R[$label]+="$rss "
  echo "  $label: wall=${wall}s cpu=${cpu}s rss=${rss}MiB"
}
mw() { median ${W[$1]}; }
mc() { median ${C[$1]}; }
mr() { median ${R[$1]}; }
floor_ms=()

# The x264 settings "MP4 AVC" uses at 1280x720, 30 fps, 2000 kbit/s, spelled for the tool.
TOOL720=(-c:v libx264 -b:v 2000k -r 30 -s 1280x720 -g 250 -keyint_min 25 -qmin 10 -qmax 51
  -qdiff 4 -x264-params open-gop=1:ipratio=1.41 -c:a aac -b:a 128k -ar 44100 -ac 2)

echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((i = 1; i <= RUNS; i++)); do
  echo "Round $i of $RUNS"
  fresh o1000 && record ours-1000 "$CLI" -j 2 --no-verify -o "$WORK/o1000" "$WORK/in1000"
  fresh floor && floor_ms+=("$("$BIN/floor_driver" "$WORK/in1000" "$WORK/floor" |
    sed -nE 's/.*cpu_ms_per_file=([0-9.]+).*/\1/p')")
  echo "  floor: ${floor_ms[-1]} ms CPU per file"
  fresh o40a && record ours-40-j1 "$CLI" -j 1 --no-verify -o "$WORK/o40a" "$WORK/in40"
  fresh o40b && record ours-40-j2 "$CLI" -j 2 --no-verify -o "$WORK/o40b" "$WORK/in40"
  fresh omp3 && record ours-mp3 "$CLI" -j 2 --no-verify -o "$WORK/omp3" "$WORK/music.mp3"
  record tool-mp3 ffmpeg -nostdin -v error -y -i "$WORK/music.mp3" -c:a flac "$WORK/tool.flac"
  fresh o720 && record ours-720 "$CLI" -j 2 -f 603 --resolution "1280*720" --frame-rate 30.00 \
    --video-bitrate "2000 kbps" -o "$WORK/o720" "$WORK/clip720.mp4"
  record tool-720 ffmpeg -nostdin -v error -y -i "$WORK/clip720.mp4" "${TOOL720[@]}" \
    "$WORK/tool720.mp4"
  fresh o1 && record ours-one-task "$CLI" -j 1 -o "$WORK/o1" "$WORK/single"
done
fresh q && queue=$("$BIN/queue_driver" "$WORK/in10000" "$WORK/q" 2>&1 || true)

n1000=$(find "$WORK/o1000" -name '*.flac' | wc -l)
same_mp3=no
[ "$(ff -i "$WORK/omp3/music.flac" -f s32le - | md5sum)" = \
  "$(ff -i "$WORK/tool.flac" -f s32le - | md5sum)" ] && same_mp3=yes
x264() { strings "$1" | grep -m1 'x264 - core' | sed 's/.*options: //' | tr ' ' '\n' |
  grep -v '^threads='; }
same_720=no
[ "$(x264 "$WORK/o720/clip720.mp4")" = "$(x264 "$WORK/tool720.mp4")" ] && same_720=yes

echo
echo "Medians of $RUNS runs (load average now: $(cut -d' ' -f1-3 /proc/loadavg))"
python3 - <<PY
w1000, c1000, floor = $(mw ours-1000), $(mc ours-1000), $(median "${floor_ms[@]}")
w40a, w40b, c40b = $(mw ours-40-j1), $(mw ours-40-j2), $(mc ours-40-j2)
wmp3, wtool = $(mw ours-mp3), $(mw tool-mp3)
w720, wt720 = $(mw ours-720), $(mw tool-720)
print(f"1,000 x 3 s, 2 threads: {$n1000} of 1000 written, wall {w1000:.2f} s, CPU {c1000:.2f} s")
print(f"  wall / (CPU / 2):                    {w1000 / (c1000 / 2):.2f}  (goal <= 1.10)")
print(f"  CPU per file {c1000 * 1000 / 1000:.2f} ms / floor {floor:.2f} ms: {c1000 / floor:.2f}  (goal <= 1.5)")
print(f"40 x 30 s: wall 1 thread {w40a:.2f} s, 2 threads {w40b:.2f} s, CPU {c40b:.2f} s")
print(f"  wall / (CPU / 2), 2 threads:         {w40b / (c40b / 2):.2f}  (goal <= 1.05)")
print(f"  speed-up, 2 threads over 1:          {w40a / w40b:.2f}  (goal >= 1.9)")
print(f"10-min MP3 to FLAC, 2 threads: ours {wmp3:.2f} s, tool {wtool:.2f} s, CPU ours {$(mc ours-mp3):.2f} s tool {$(mc tool-mp3):.2f} s")
print(f"  wall ours / tool:                    {wmp3 / wtool:.2f}  (goal <= 0.65; same samples: $same_mp3)")
print(f"720p H.264 to MP4 AVC: ours {w720:.2f} s, tool {wt720:.2f} s, CPU ours {$(mc ours-720):.2f} s tool {$(mc tool-720):.2f} s")
print(f"  wall ours / tool:                    {w720 / wt720:.2f}  (goal <= 0.95; same x264 settings: $same_720)")
print(f"one running task (30 s WAV, 1 thread): peak memory {$(mr ours-one-task):.1f} MiB")
PY
echo "10,000 queued files: $queue  (goal: peak_mib <= 250)"
