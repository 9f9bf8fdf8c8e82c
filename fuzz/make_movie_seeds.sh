#!/usr/bin/env bash
# Writes the movie seeds of fuzz/corpus/media_reader: a few frames at 64×64 in the shapes the
# app reads (a plain MP4 with sound, a fragmented MP4 as the recorder writes while it records,
# a MOV turned by its display matrix, an MP4 cut short), and files that name other files or a
# server (below). Usage: make_movie_seeds.sh FOLDER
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
# Files named like movies that name other things to read, which the reader must refuse or read
# from their own bytes only: HLS playlists (a segment, a variant, a local movie by a relative path
# and by a file URL), a DASH manifest, and MP4s whose data reference (a Macintosh alias, a URL)
# names a file beside it. The server address is one where nothing listens.
server=http://127.0.0.1:9
hls() { printf '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n%s\n#EXT-X-ENDLIST\n' "$1"; }
hls "$server/segment.ts" >"$out/hls-segment.mp4"
printf '#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000,RESOLUTION=64x64\n%s/variant.m3u8\n' "$server" >"$out/hls-variant.mp4"
hls "../private/movie.ts" >"$out/hls-relative.mp4"
hls "file:///tmp/private/movie.ts" >"$out/hls-file-url.mp4"
cat >"$out/dash.mp4" <<XML
<?xml version="1.0" encoding="utf-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT1S" minBufferTime="PT1S"
     profiles="urn:mpeg:dash:profile:isoff-on-demand:2011">
  <BaseURL>$server/</BaseURL>
  <Period><AdaptationSet mimeType="video/mp4"><Representation id="v" bandwidth="100000" width="64" height="64"
    codecs="avc1.64000a"><SegmentList duration="1"><Initialization sourceURL="init.mp4"/>
    <SegmentURL media="segment-1.m4s"/></SegmentList></Representation></AdaptationSet></Period>
</MPD>
XML
ff "${video[@]}" "${x264[@]}" -fflags +bitexact "$out/.plain.mp4"
python3 - "$out/.plain.mp4" "$out" <<'PY'
import sys
def be(value, count): return value.to_bytes(count, "big")
def box(kind, body): return be(len(body) + 8, 4) + kind + body
target, name = b"/tmp/other.mp4", b"other.mp4"
record = (bytes(10) + bytes(28) + bytes(12) + bytes([len(name)]) + name.ljust(63, b"\0") + bytes(16)
          + be(1, 2) + be(1, 2) + bytes(16) + be(2, 2) + be(len(target), 2) + target + be(0xffff, 2) + be(0, 2))
alias = box(b"alis", be(0, 4) + record)
url = box(b"url ", be(0, 4) + b"file://" + target + b"\0")
own = box(b"url ", be(1, 4))
def replaced(data, dref):
    out, at = b"", 0
    while at + 8 <= len(data):
        size, kind = int.from_bytes(data[at:at + 4], "big"), data[at + 4:at + 8]
        if kind == b"dref":
            out += dref
        elif kind in (b"moov", b"trak", b"mdia", b"minf", b"dinf"):
            out += box(kind, replaced(data[at + 8:at + size], dref))
        else:
            out += data[at:at + size]
        at += size
    return out
plain = open(sys.argv[1], "rb").read()
# The alias and a URL naming the other file, and a URL that no track uses after one of its own.
for file, entries in (("data-reference.mp4", [alias]), ("data-reference-url.mp4", [url]),
                      ("data-reference-unused.mp4", [own, url])):
    dref = box(b"dref", be(0, 4) + be(len(entries), 4) + b"".join(entries))
    open(f"{sys.argv[2]}/{file}", "wb").write(replaced(plain, dref))
PY
rm "$out/.plain.mp4"
