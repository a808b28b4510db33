#!/usr/bin/env bash
# Writes the fuzzer's seed corpus into the folder $1 (default tests/fuzz/corpus): short files of
# many containers and codecs, made with the FFmpeg tool, each a few KB.
set -euo pipefail
OUT="${1:-$(dirname "$0")/corpus}"
mkdir -p "$OUT"
tone=(-f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.3")
clip=(-f lavfi -i "testsrc=size=32x24:rate=25:duration=0.2" -f lavfi
      -i "sine=frequency=440:sample_rate=8000:duration=0.2")
make() { ffmpeg -hide_banner -loglevel error -y "$@" </dev/null; }

# clang-format off
make "${tone[@]}" -c:a pcm_s16le        "$OUT/tone.wav"
make "${tone[@]}" -c:a flac             "$OUT/tone.flac"
make "${tone[@]}" -c:a libmp3lame -b:a 32k "$OUT/tone.mp3"
make "${tone[@]}" -c:a libvorbis        "$OUT/tone.ogg"
make "${tone[@]}" -c:a aac -b:a 24k     "$OUT/tone.m4a"
make "${tone[@]}" -c:a wmav2 -b:a 32k   "$OUT/tone.wma"
make "${tone[@]}" -c:a ac3 -b:a 64k     "$OUT/tone.ac3"
make "${tone[@]}" -c:a pcm_s16be        "$OUT/tone.aiff"
make "${tone[@]}" -c:a mp2 -b:a 32k     "$OUT/tone.mp2"
make "${tone[@]}" -ar 8000 -c:a libopencore_amrnb -b:a 12.2k "$OUT/tone.amr" || true
make "${tone[@]}" -c:a libopus -ar 48000 "$OUT/tone.opus" || true
make "${clip[@]}" -c:v mpeg4 -c:a mp2   "$OUT/clip.avi"
make "${clip[@]}" -c:v flv1 -c:a libmp3lame -ar 11025 "$OUT/clip.flv"
make "${clip[@]}" -c:v libx264 -preset ultrafast -c:a aac "$OUT/clip.mp4"
make "${clip[@]}" -c:v mpeg1video -c:a mp2 -f mpeg "$OUT/clip.mpg"
make "${clip[@]}" -c:v mpeg2video -c:a mp2 -f mpegts "$OUT/clip.ts"
make "${clip[@]}" -c:v libvpx -c:a libvorbis "$OUT/clip.webm" || true
make "${clip[@]}" -c:v wmv2 -c:a wmav2  "$OUT/clip.wmv"
make "${clip[@]}" -c:v h263 -s 128x96 -c:a libopencore_amrnb -ar 8000 -b:a 12.2k "$OUT/clip.3gp" || true
make "${clip[@]}" -c:v mjpeg -c:a pcm_s16le "$OUT/clip.mkv"
make "${clip[@]}" -c:v rv20 -s 32x32 -c:a ac3 -b:a 64k "$OUT/clip.rm" || true
# clang-format on
ls "$OUT" | wc -l
