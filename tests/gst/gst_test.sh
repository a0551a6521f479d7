#!/usr/bin/env bash
# The GStreamer element in real pipelines, headless, from the build tree:
#   - gst-inspect-1.0 finds trakletdec in the build's plugin (rank primary + 3);
#   - filesrc ! trakletdec ! audio/x-raw,format=S16LE,rate=44100 ! filesink writes
#     quibrender's once-through render byte for byte, and F32LE at 48000 Hz writes
#     `quibrender --float --rate 48000`'s: the demo song and every shared song;
#   - gst-discoverer-1.0 (decodebin, typefind) reports the duration and the title;
#   - the property stereo-separation: set in the pipeline, quibrender's render at that
#     separation byte for byte;
#   - trakletdec_test: the duration query, seeks, EOS, playbin choosing the element, and
#     stereo-separation set while the song plays.
# usage: gst_test.sh QUIBRENDER PLUGIN_DIR TRAKLETDEC_TEST DEMO.xm [SHARED_SONGS_DIR]
set -euo pipefail
quibrender=$1
plugin_dir=$(cd "$2" && pwd)
element_test=$3
demo=$4
shared=${5:-}
work=$(mktemp -d /tmp/traklet-gst.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The build's plugin, a registry of this run's own (nothing cached from elsewhere).
export GST_PLUGIN_PATH=$plugin_dir GST_REGISTRY=$work/registry.bin
fail() { echo "FAIL: $*" >&2; exit 1; }

inspect=$(gst-inspect-1.0 trakletdec) || fail "gst-inspect-1.0 does not find trakletdec"
grep -q "Filename *$plugin_dir/libgsttraklet.so" <<<"$inspect" || fail "trakletdec is not the build's: $inspect"
grep -q "Rank *primary + 3" <<<"$inspect" || fail "rank: $(grep Rank <<<"$inspect")"
echo "gst-inspect-1.0: trakletdec from $plugin_dir, $(grep -o 'primary + 3 ([0-9]*)' <<<"$inspect")"

# Both formats against quibrender, byte for byte.
songs=("$demo")
if [ -n "$shared" ] && [ -d "$shared" ]; then
    while IFS= read -r song; do songs+=("$song"); done < <(find "$shared" -maxdepth 1 -name '*.xm' | sort)
fi
for song in "${songs[@]}"; do
    name=$(basename "$song")
    gst-launch-1.0 -q filesrc location="$song" ! trakletdec ! audio/x-raw,format=S16LE,rate=44100 ! \
        filesink location="$work/gst.raw" || fail "$name: the S16LE pipeline failed"
    "$quibrender" "$song" "$work/ref.raw" 2>/dev/null
    cmp "$work/gst.raw" "$work/ref.raw" >/dev/null || fail "$name: S16LE 44100 differs from quibrender's render"
    gst-launch-1.0 -q filesrc location="$song" ! trakletdec ! audio/x-raw,format=F32LE,rate=48000 ! \
        filesink location="$work/gst.raw" || fail "$name: the F32LE pipeline failed"
    "$quibrender" --float --rate 48000 "$song" "$work/ref.raw" 2>/dev/null
    cmp "$work/gst.raw" "$work/ref.raw" >/dev/null || fail "$name: F32LE 48000 differs from quibrender --float --rate 48000"
done
echo "gst-launch: ${#songs[@]} songs, S16LE 44100 and F32LE 48000 equal to quibrender's renders"

# gst-discoverer-1.0: the duration to the nanosecond, and the title.
"$quibrender" "$demo" "$work/demo.raw" 2>/dev/null
frames=$(( $(stat -c %s "$work/demo.raw") / 4 ))
ns=$(( frames * 1000000000 / 44100 ))
expected=$(printf '%d:%02d:%02d.%09d' $((ns / 3600000000000)) $((ns / 60000000000 % 60)) $((ns / 1000000000 % 60)) $((ns % 1000000000)))
discovered=$(gst-discoverer-1.0 -v "$demo") || fail "gst-discoverer-1.0 failed: $discovered"
grep -q "Duration: $expected\$" <<<"$discovered" || fail "discoverer: $(grep Duration <<<"$discovered"), expected $expected"
title=$(sed -n 's/^ *[Tt]itle: //p' <<<"$discovered")
[ "$title" = "traklet demo" ] || fail "discoverer's title: '$title'"
grep -q "container format: XM" <<<"$discovered" || fail "discoverer: no container format XM"
echo "gst-discoverer-1.0: duration $expected, title '$title'"

for percent in 0 200; do
    gst-launch-1.0 -q filesrc location="$demo" ! trakletdec stereo-separation=$percent ! \
        audio/x-raw,format=S16LE,rate=44100 ! filesink location="$work/gst.raw" || fail "stereo-separation=$percent: the pipeline failed"
    "$quibrender" --stereo-separation $percent "$demo" "$work/sep$percent.raw" 2>/dev/null
    cmp "$work/gst.raw" "$work/sep$percent.raw" >/dev/null ||
        fail "stereo-separation=$percent differs from quibrender --stereo-separation $percent"
done
echo "stereo-separation 0 and 200: equal to quibrender's renders"

"$element_test" "$demo" "$work/demo.raw" "$work/sep0.raw"
