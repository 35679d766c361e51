#!/usr/bin/env bash
# "Level loudness" as heard on the recording of a first start: a folder of two untagged songs
# of one steady tone each, recorded 20 dB apart, a song tagged -10 dB (whose measure would say
# -12) and a loud one tagged +12 dB. After the first song every untagged song plays within 1 dB
# of the other, the tagged one at its tag, the loud one raised only up to its peak, never cut
# flat. The measures are kept: a second start levels its first song too. With the switch off,
# the program's output (wav-fast) is byte for byte the songs' own samples.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup

# tone FILE HZ VOLUME ENCODER...: 3 s of a stereo sine, encoded from the WAV by the command.
tone() {
    local file=$1 hz=$2 volume=$3
    shift 3
    sox -R -q -n -r 44100 -c 2 -b 16 "$file.wav" synth 3 sine "$hz" vol "$volume"
    "$@" "$file.wav" "$file"
    rm -f "$file.wav"
}
tone "$MUSIC/loud.mp3" 800 0.5 lame --quiet -t -b 192
tone "$MUSIC/quiet.mp3" 1000 0.05 lame --quiet -t -b 192
flacenc() { flac -s -f -o "$2" "$1"; }
tone "$MUSIC/tagged.flac" 1500 0.5 flacenc
metaflac '--set-tag=REPLAYGAIN_TRACK_GAIN=-10.00 dB' '--set-tag=REPLAYGAIN_TRACK_PEAK=0.5' \
    "$MUSIC/tagged.flac"
tone "$MUSIC/boost.flac" 2000 0.9 flacenc
metaflac '--set-tag=REPLAYGAIN_TRACK_GAIN=+12.00 dB' '--set-tag=REPLAYGAIN_TRACK_PEAK=0.95' \
    "$MUSIC/boost.flac"

# options LEVEL: options.ini naming MUSIC, every song once per cycle, LevelLoudness=LEVEL.
options() {
    printf '[Options]\r\n\r\nmp3dir=%s\r\next=mp3;flac\r\nskin=%s\r\nIncSubFold=No\r\nNotRepeatSongs=Yes\r\nRunOnStartUp=No\r\nAssociateWithFiles=No\r\nLevelLoudness=%s\r\n' \
        "$MUSIC" "$PROG/skin_default.jpg" "$1" >"$PROG/options.ini"
}

# The median peak of the 10 ms blocks from FROM to TO, and the largest.
median_peak() {
    "$LEVEL_PROBE" "$RIG_REC" 10 | awk -v a="$1" -v b="$2" '$1 >= a && $1 < b { print $2 }' |
        sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : 0) }'
}
max_peak() {
    "$LEVEL_PROBE" "$RIG_REC" 10 | awk -v a="$1" -v b="$2" '$1 >= a && $1 < b && $2 > m { m = $2 } END { print m + 0 }'
}
db() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", 20 * log(a / b) / log(10) }'; }
# songs_heard FROM COUNT: waits for COUNT whole songs after FROM; prints "START END FREQ" each.
songs_heard() {
    local from=$1 count=$2 _
    for _ in $(seq 300); do
        # A run is whole once another one follows it.
        if (($(runs "$from" | awk '$3 != 0' | wc -l) > count)); then
            runs "$from" | awk '$3 != 0' | head -n "$count"
            return 0
        fi
        sleep 0.1
    done
    return 1
}
# level_of "START END FREQ": the median peak of the song's middle (0.5 s in from either end).
level_of() {
    local start end _
    read -r start end _ <<<"$1"
    median_peak "$(add "$start" 0.5)" "$(add "$end" -0.5)"
}

options Yes
prog_start
mapfile -t heard < <(songs_heard "$PROG_T0" 8) || fail "8 songs were not heard: $(runs "$PROG_T0")"
stop_program

# After the first song: a peak per untagged song, the tagged one's and the loud one's.
untagged=()
for ((i = 1; i < ${#heard[@]}; i++)); do
    read -r start end hz <<<"${heard[i]}"
    near "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" 3 0.2 ||
        fail "song $((i + 1)) (${heard[i]}) is not one whole song of 3 s"
    level=$(level_of "${heard[i]}")
    case $hz in
    800 | 1000) untagged+=("$hz:$level") ;;
    1500)
        # 0.5 of full scale, -10 dB: 5181 (by its measure, -12 dB, it would be 4115).
        near "$level" 5181 150 || fail "the song tagged -10 dB peaks at $level, not at its tag's 5181"
        ;;
    2000)
        # 0.9 of full scale raised to its stated peak of 0.95: 0.947 (31040), under full scale.
        max=$(max_peak "$start" "$end")
        near "$level" 31040 400 || fail "the song tagged +12 dB peaks at $level, not at 31040"
        ((max < 32700)) || fail "the song tagged +12 dB reaches $max: cut at full scale"
        ;;
    *) fail "an unknown tone: ${heard[i]}" ;;
    esac
done
((${#untagged[@]} >= 2)) || fail "fewer than two untagged songs after the first: ${heard[*]}"
first=${untagged[0]#*:}
for entry in "${untagged[@]}"; do
    d=$(db "${entry#*:}" "$first")
    near "$d" 0 1.0 || fail "the untagged songs after the first are $d dB apart (${untagged[*]})"
done
[[ $(stat -c %a "$PROG/loudness") == 600 ]] || fail "the loudness file is not private: $(ls -l "$PROG")"

# A second start: its first song is levelled already (from the file beside the index).
prog_start
mapfile -t again < <(songs_heard "$PROG_T0" 1) || fail "the second start played nothing"
stop_program
read -r _ _ hz <<<"${again[0]}"
level=$(level_of "${again[0]}")
case $hz in
800 | 1000)
    d=$(db "$level" "$first")
    near "$d" 0 1.0 || fail "the second start's first song is $d dB from the levelled ones"
    ;;
1500) near "$level" 5181 150 || fail "the second start's tagged song peaks at $level" ;;
2000) near "$level" 31040 400 || fail "the second start's loud song peaks at $level" ;;
esac

# Off: the program's samples are the songs' own. One lossless song, played over and over into
# a WAV file as fast as it decodes; its first copy is the source's samples, byte for byte.
rm -f "$MUSIC"/*.mp3 "$MUSIC/boost.flac"
flac -s -d -f -o "$RIG_DIR/source.wav" "$MUSIC/tagged.flac"
# data_at FILE: the offset of the data chunk's samples, and their byte count ("" when none).
data_at() {
    python3 - "$1" <<'EOF'
import struct, sys
b = open(sys.argv[1], "rb").read(1 << 16)
at = 12
while at + 8 <= len(b):
    size = struct.unpack("<I", b[at + 4:at + 8])[0]
    if b[at:at + 4] == b"data":
        print(at + 8, size)
        break
    at += 8 + size + (size & 1)
EOF
}
read -r src_at src_size < <(data_at "$RIG_DIR/source.wav")
written_beyond() { (($(stat -c %s "$1" 2>/dev/null || echo 0) > $2)); }
for level in No Yes; do
    options "$level"
    out=$RIG_DIR/out-$level.wav
    rm -f "$out"
    PROG_T0=$(rig_now)
    KESTRUNE_AUDIO="wav-fast:$out" "$PROG/kestrune" >>"$PROGRAM_LOG" 2>&1 &
    PROG_PID=$!
    wait_for 20 written_beyond "$out" $((src_size * 2 + 4096)) ||
        fail "LevelLoudness=$level: the program wrote no more than $(stat -c %s "$out" 2>/dev/null) bytes"
    stop_program
    out_at=$(data_at "$out" | awk '{ print $1 }')
    [[ -n $out_at ]] || fail "LevelLoudness=$level: no data chunk in $out"
    if cmp -s -n "$src_size" -i "$src_at:$out_at" "$RIG_DIR/source.wav" "$out"; then
        [[ $level == No ]] || fail "LevelLoudness=Yes played the song as it is, not at its tag"
    else
        [[ $level == Yes ]] || fail "LevelLoudness=No changed the samples: $(cmp -n "$src_size" -i "$src_at:$out_at" "$RIG_DIR/source.wav" "$out" | head -1)"
    fi
done
echo "PASS: levelled after the first song, by tag, never clipped; off is bit-exact"
