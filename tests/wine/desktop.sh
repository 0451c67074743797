# desktop.sh — what the Wine window tests do on the X display, as a person would: find a window
# by its title, give it the keyboard, type, read colours off the screen. Sourced by the drivers.
# Needs DISPLAY, xdotool, ImageMagick's import and Python's PIL (/usr/bin/python3).

# wait_window TITLE [SECONDS] — the id of the visible window titled exactly TITLE, once it is there.
wait_window() {
  local title=$1 tries=$(( ${2:-30} * 10 )) id
  for ((i = 0; i < tries; i++)); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  echo "no window titled \"$title\" after ${2:-30} s" >&2
  return 1
}

# window_gone TITLE — true once no visible window is titled TITLE.
window_gone() {
  ! xdotool search --onlyvisible --name "^${1}\$" >/dev/null 2>&1
}

# keys_to ID KEY... — focuses window ID and presses the keys (xdotool names: Return, ctrl+s).
keys_to() {
  local id=$1
  shift
  xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
  xdotool key --delay 50 "$@"
}

# close_with TITLE KEY — presses KEY in the window titled TITLE until it has gone (a key can be
# taken by an open completion list first).
close_with() {
  local title=$1 key=$2 id
  for ((k = 0; k < 5; k++)); do
    id=$(wait_window "$title" 10) || return 1
    keys_to "$id" "$key"
    for ((i = 0; i < 20; i++)); do window_gone "$title" && return 0; sleep 0.1; done
  done
  echo "the window \"$title\" did not close on $key" >&2
  return 1
}

# screen_colours X,Y... — the colour of the screen at each point, as R,G,B, one per line.
screen_colours() {
  local shot
  shot=$(mktemp --suffix=.png)
  import -window root "$shot"
  /usr/bin/python3 - "$shot" "$@" <<'PY'
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
for point in sys.argv[2:]:
    x, y = (int(v) for v in point.split(","))
    print("%d,%d,%d" % image.getpixel((x, y)))
PY
  rm -f "$shot"
}
