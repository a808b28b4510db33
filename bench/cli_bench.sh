#!/usr/bin/env bash
# Batch benchmark: 40 generated 30-second stereo WAV files to FLAC.
#   ours:      brenvoflac-cli with 1 and 2 threads (one process for the whole batch)
#   baseline:  the FFmpeg command-line tool once per file, two at a time
# and the peak memory of 19 files on 19 threads. Then the list at scale: 1,000 three-second
# files converted under a limit of 1,024 open files (add CPU per file, peak memory) and 10,000
# one-second files queued and stopped before running (peak memory). Prints the figures and the
# ratios.
# Usage: bench/cli_bench.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
CLI="$BUILD/bin/brenvoflac-cli"
MEASURE="bench/measure.py"
[ -x "$CLI" ] || { echo "build first: $CLI is missing" >&2; exit 1; }

WORK=$(mktemp -d /tmp/brenvo-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/in" "$WORK/out1" "$WORK/out2" "$WORK/base" "$WORK/out19" "$WORK/in19" \
  "$WORK/in1000" "$WORK/out1000" "$WORK/out1000-queued" "$WORK/in10000" "$WORK/out10000"
QUEUE="$BUILD/bin/queue_driver"
[ -x "$QUEUE" ] || { echo "build first: $QUEUE is missing" >&2; exit 1; }

echo "Generating 40 WAV files of 30 s ..."
for i in $(seq -w 1 40); do
  ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=$((200 + 10#$i * 7)):sample_rate=44100:duration=30" \
    -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:duration=30:amplitude=0.1" \
    -filter_complex "[0][1]amerge=inputs=2" -c:a pcm_s16le "$WORK/in/f$i.wav"
done
for i in $(seq -w 1 19); do cp "$WORK/in/f$i.wav" "$WORK/in19/"; done

# Same output as ours: FLAC at the source's rate and channels.
line() { grep -o "$2=[0-9.]*" <<<"$1" | cut -d= -f2; }
run() { python3 "$MEASURE" "$@"; }

ours1=$(run ours-1-thread -- "$CLI" -o "$WORK/out1" --sample-rate 44100 -j 1 "$WORK/in")
ours2=$(run ours-2-threads -- "$CLI" -o "$WORK/out2" --sample-rate 44100 -j 2 "$WORK/in")
base=$(run ffmpeg-2-at-a-time -- bash -c "ls '$WORK'/in/*.wav | xargs -P 2 -I{} sh -c \
  'ffmpeg -nostdin -v error -y -i \"{}\" -c:a flac \"$WORK/base/\$(basename \"{}\" .wav).flac\"'")
mem=$(run ours-19-files-19-threads -- "$CLI" -o "$WORK/out19" --sample-rate 44100 -j 19 "$WORK/in19")

echo "Generating 1,000 files of 3 s and 10,000 of 1 s (links to one file each) ..."
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=3" -ac 2 \
  -c:a pcm_s16le "$WORK/three.wav"
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" -ac 2 \
  -c:a pcm_s16le "$WORK/one.wav"
for i in $(seq -w 1 1000); do ln "$WORK/three.wav" "$WORK/in1000/t$i.wav"; done
for i in $(seq -w 1 10000); do ln "$WORK/one.wav" "$WORK/in10000/o$i.wav"; done

list1000=$(run ours-1000-files-ulimit-1024 -- bash -c "ulimit -n 1024 && exec '$CLI' -o '$WORK/out1000' \
  --sample-rate 44100 -j 2 '$WORK/in1000'" || true)
add1000=$(bash -c "ulimit -n 1024 && exec '$QUEUE' '$WORK/in1000' '$WORK/out1000-queued'" 2>&1 || true)
queue10000=$("$QUEUE" "$WORK/in10000" "$WORK/out10000" 2>&1 || true)

printf '%s\n' "$ours1" "$ours2" "$base" "$mem" "$list1000" "add: $add1000" "queue: $queue10000"
w1=$(line "$ours1" wall); w2=$(line "$ours2" wall); wb=$(line "$base" wall)
c2=$(line "$ours2" cpu)
rss19=$(line "$mem" rss_mib)
n=$(ls "$WORK/out2"/*.flac | wc -l)
n1000=$(ls "$WORK/out1000" | grep -c '\.flac$' || true)
rss1000=$(line "$list1000" rss_mib)
addms=$(line "$add1000" add_cpu_ms_per_file)
rss10000=$(line "$queue10000" peak_mib)
q10000=$(line "$queue10000" queued)
python3 - "$w1" "$w2" "$wb" "$c2" "$rss19" "$n" "$n1000" "$rss1000" "$addms" "$rss10000" "$q10000" <<'PY'
import sys
w1, w2, wb, c2, rss, n, n1000, rss1000, addms, rss10000, q10000 = map(float, sys.argv[1:])
print(f"outputs written (2 threads): {int(n)} of 40")
print(f"wall, ours 2 threads / ffmpeg per file:     {w2 / wb:.2f}  (goal <= 0.60)")
print(f"speed-up, 2 threads over 1 thread:         {w1 / w2:.2f}  (goal >= 1.80)")
print(f"wall / (CPU of the 2-thread run / 2 cores): {w2 / (c2 / 2):.2f}  (goal <= 1.15)")
print(f"peak memory, 19 files on 19 threads:       {rss:.1f} MiB  (goal < 250)")
print(f"1,000 files under ulimit -n 1024, written: {int(n1000)} of 1000")
print(f"1,000 files, peak memory:                  {rss1000:.1f} MiB")
print(f"adding, CPU per short file:                {addms:.2f} ms  (goal <= 3)")
print(f"10,000 files queued, queued:               {int(q10000)} of 10000")
print(f"10,000 files queued, peak memory:          {rss10000:.1f} MiB  (goal <= 300)")
PY
