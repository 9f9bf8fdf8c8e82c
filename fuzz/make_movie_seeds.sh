#!/usr/bin/env bash
# Writes the movie seeds of fuzz/corpus/media_reader: a few frames at 64×64 in the shapes the
# app reads (a plain MP4 with sound, a fragmented MP4 as the recorder writes while it records,
# a MOV turned by its display matrix, an MP4 cut short). Usage: make_movie_seeds.sh FOLDER
set -euo pipefail
out=${1:?usage: $0 FOLDER}
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
video=(-f lavfi -i "testsrc=size=64x64:rate=10:duration=0.5")
sound=(-f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.5")
x264=(-c:v libx264 -preset ultrafast -pix_fmt yuv420p -threads 1 -g 5)
ff "${video[@]}" "${sound[@]}" "${x264[@]}" -c:a aac -b:a 16k -ac 1 -shortest -movflags +faststart -fflags +bitexact "$out/sound.mp4"
ff "${video[@]}" "${x264[@]}" -movflags frag_keyframe+empty_moov+default_base_moof -fflags +bitexact \
  "$out/fragmented.mp4"
ff "${video[@]}" -c:v mpeg4 -q:v 10 -fflags +bitexact "$out/turned.mov"
# A quarter turn in the track's display matrix (this FFmpeg cannot write one itself).
python3 - "$out/turned.mov" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
tkhd = data.index(b"tkhd") + 4
matrix = tkhd + 4 + 5 * 4 + 8 + 4 * 2
data[matrix:matrix + 36] = struct.pack(">9i", 0, 0x10000, 0, -0x10000, 0, 0, 64 << 16, 0, 0x40000000)
open(sys.argv[1], "wb").write(data)
PY
size=$(stat -c %s "$out/sound.mp4")
head -c $((size / 2)) "$out/sound.mp4" >"$out/cut-short.mp4"
