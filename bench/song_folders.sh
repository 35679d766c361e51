# Shared by the program's benchmarks (sourced after tests/e2e/program_lib.sh): a library of
# 10,000 songs, and its index.

# distinct_library FOLDER TONE...: 10,000 songs in 100 folders of 100 below FOLDER, copies of
# the TONE files in turn. Each song is a file of its own: the program counts hard links to one
# file as one song, so a library of links to ten tones is a library of ten songs.
distinct_library() {
    local folder=$1
    shift
    python3 - "$folder" "$@" <<'EOF_PY'
import os, sys
folder, tones = sys.argv[1], sys.argv[2:]
data = [open(tone, "rb").read() for tone in tones]
for d in range(100):
    os.makedirs(f"{folder}/d{d:02d}", exist_ok=True)
    for i in range(100):
        with open(f"{folder}/d{d:02d}/song {i:02d}.mp3", "wb") as f:
            f.write(data[(d * 100 + i) % len(data)])
EOF_PY
    echo "library: $(find "$folder" -name '*.mp3' | wc -l) songs," \
        "$(find "$folder" -name '*.mp3' -printf '%i\n' | sort -u | wc -l) files"
}

# first_index: the program of PROG started once, until the walk of its folder has written the
# index (the file "library" beside options.ini) that the starts after it draw from.
first_index() {
    rm -f "$PROG/library"
    prog_start
    wait_for 60 test -s "$PROG/library" || fail "no index within 60 s"
    kill -TERM "$PROG_PID"
    prog_wait_exit 5 || fail "no end on SIGTERM"
    PROG_PID=""
    echo "index: $(stat -c %s "$PROG/library") bytes"
}
