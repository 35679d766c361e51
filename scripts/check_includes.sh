#!/usr/bin/env bash
# Checks that includes point one way. A folder's files may include their own folder's headers
# and those of the folders below it:
#   app -> settings_ui, aux_windows, desktop -> window -> core -> playback -> playback/engine -> platform
# (settings_ui, aux_windows and desktop do not include one another). core/ and playback/ use Qt
# Core only (no QtGui or QtWidgets header); playback/engine/ uses no Qt at all.
# Prints every offending line and exits 1 when there is one.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

rank() {
  case $1 in
    platform) echo 0 ;;
    playback/engine) echo 1 ;;
    playback) echo 2 ;;
    core) echo 3 ;;
    window) echo 4 ;;
    settings_ui | aux_windows | desktop) echo 5 ;;
    app) echo 6 ;;
    *) echo -1 ;;
  esac
}

# The folder a path belongs to (playback/engine before playback).
folder_of() {
  case $1 in
    playback/engine/*) echo playback/engine ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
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

for dir in platform playback/engine playback core window settings_ui aux_windows desktop app; do
  [[ -d $dir ]] || continue
  own=$(rank "$dir")
  while IFS= read -r file; do
    # playback/ is scanned without its engine folder, which has its own rules.
    [[ $dir == playback && $file == playback/engine/* ]] && continue
    while IFS=: read -r line text; do
      if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
        target=${BASH_REMATCH[1]}
        other=$(folder_of "$target")
        [[ -z $other || $other == "$dir" ]] && continue
        theirs=$(rank "$other")
        if ((theirs < 0 || theirs >= own)); then
          report "$file:$line includes $target ($dir may not use $other)"
        fi
      elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z0-9_/]*)\> ]]; then
        header=${BASH_REMATCH[1]}
        case $dir in
          playback/engine | platform)
            [[ $dir == playback/engine ]] && report "$file:$line includes <$header> (the engine has no Qt)" ;;
          core | playback)
            if [[ $header == Qt*/* ]]; then
              [[ $header == QtCore/* ]] || report "$file:$line includes <$header> (Qt Core only here)"
            elif [[ -n $qt_core_dir && ! -e $qt_core_dir/$header ]]; then
              report "$file:$line includes <$header>, which is not Qt Core's (Qt Core only here)"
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
