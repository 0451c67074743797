# desktop.sh — what the Wine window tests do on the X display, as a person would: find a window
# by its title, give it the keyboard, type, read colours off the screen. Sourced by the drivers.
# Needs DISPLAY, xdotool, ImageMagick's import and Python's PIL (/usr/bin/python3).

# Machines are shared and loaded: every wait has a deadline of its own, generous, since it costs
# nothing when the condition comes at once.
DEADLINE=120

# within SECONDS COMMAND... — true once COMMAND succeeds, tried every tenth of a second; false
# when SECONDS have passed without.
within() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# wait_window TITLE [SECONDS] — the id of the visible window titled exactly TITLE, once it is there.
window_id() { xdotool search --onlyvisible --name "^${1}\$" 2>/dev/null | head -n 1 | grep .; }
wait_window() {
  local title=$1
  if within "${2:-$DEADLINE}" window_id "$title" >/dev/null; then
    window_id "$title"
    return 0
  fi
  echo "no window titled \"$title\" after ${2:-$DEADLINE} s" >&2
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
    id=$(wait_window "$title") || return 1
    keys_to "$id" "$key"
    within 20 window_gone "$title" && return 0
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
