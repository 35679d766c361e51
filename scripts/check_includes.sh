#!/usr/bin/env bash
# Checks that includes point one way. Nothing under player/ includes a gui/ header or a QtGui,
# QtWidgets or QtDBus header (player/ is Qt Core only; player/engine/ and player/library/ use
# no Qt at all). Within each, a folder's files include their own folder's headers and those
# of the folders before it in its list:
#   player/:  platform, engine, playback, library, core, own_files, startup
#   gui/:     shell, tray, main_window, options_dialog | about_readme | media_controls, wiring
# (gui/ may use every folder of player/; the three dialogs' folders do not include one
# another). The input module ffmpeg/ uses the engine's headers only, and no Qt. Prints every
# offending line and exits 1 when there is one.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

rank() {
  case $1 in
    player/platform) echo 0 ;;
    player/engine) echo 1 ;;
    player/playback) echo 2 ;;
    player/library) echo 3 ;;
    player/core) echo 4 ;;
    player/own_files) echo 5 ;;
    player/startup) echo 6 ;;
    gui/shell) echo 10 ;;
    gui/tray) echo 11 ;;
    gui/main_window) echo 12 ;;
    gui/options_dialog | gui/about_readme | gui/media_controls) echo 13 ;;
    gui/wiring) echo 14 ;;
    ffmpeg) echo 20 ;;
    *) echo -1 ;;
  esac
}

qt_core_dir=
for d in /usr/include/x86_64-linux-gnu/qt6/QtCore /usr/include/qt6/QtCore; do
  [[ -d $d ]] && qt_core_dir=$d && break
done

bad=0
report() {
  echo "check_includes: $1" >&2
  bad=1
}

folders=(player/* gui/* ffmpeg)
for dir in "${folders[@]}"; do
  [[ -d $dir ]] || continue
  own=$(rank "$dir")
  ((own < 0)) && { report "$dir is a folder the include rule does not know"; continue; }
  while IFS= read -r file; do
    while IFS=: read -r line text; do
      if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
        target=${BASH_REMATCH[1]}
        [[ $target == */* ]] || continue
        other=${target%/*}
        [[ $other == "$dir" ]] && continue
        theirs=$(rank "$other")
        if [[ $dir == ffmpeg && $other != player/engine ]]; then
          report "$file:$line includes $target (the input module uses the engine's headers only)"
        elif [[ $dir == player/* && $other == gui/* ]]; then
          report "$file:$line includes $target (nothing under player/ uses gui/)"
        elif ((theirs < 0 || theirs >= own)); then
          report "$file:$line includes $target ($dir may not use $other)"
        fi
      elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z0-9_/]*)\> ]]; then
        header=${BASH_REMATCH[1]}
        case $dir in
          player/engine | player/library | ffmpeg)
            report "$file:$line includes <$header> ($dir has no Qt)" ;;
          player/*)
            if [[ $header == Qt*/* ]]; then
              [[ $header == QtCore/* ]] || report "$file:$line includes <$header> (player/ uses Qt Core only)"
            elif [[ -n $qt_core_dir && ! -e $qt_core_dir/$header ]]; then
              report "$file:$line includes <$header>, which is not Qt Core's (player/ uses Qt Core only)"
            fi ;;
        esac
      fi
    done < <(grep -n '#[[:space:]]*include' "$file")
  done < <(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
done

if ((bad)); then
  echo "check_includes: includes point the wrong way (see above)" >&2
  exit 1
fi
echo "check_includes: every include points down"
