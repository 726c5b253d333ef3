#!/usr/bin/env bash
# Takes the user guide's pictures again (docs/images/*.png) from the real
# program under Wine against the simulated USB UART: runs
# `scripts/run.sh --auto` on a virtual display (Xvfb, with Wine's taskbar)
# with its screenshots in build/screenshots/kelvrane-run/, then makes each picture the
# guide shows small (pngquant, then optipng) and puts it in docs/images/,
# printing its size. Run it after a change to what the windows look like.
#   scripts/screenshots.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  "") ;;
  *) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac

. "$root/scripts/deps.sh"
kelvrane_need_packages "${KELVRANE_SCREENSHOT_PACKAGES[@]}"

# run.sh --auto puts them in a folder of its own below KELVRANE_SHOTS.
shots_parent=$root/build/screenshots
shots=$shots_parent/kelvrane-run
images=$root/docs/images
# docs/images/NAME <- the screenshot of run.sh --auto it is made from
pictures=(
  "minimised.png=minimised.png"
  "disconnected.png=disconnected.png"
  "connected.png=connected.png"
  "reset.png=reset.png"
  "about.png=about.png"
  "msg-open-failed.png=messages/msg-open-failed.png"
  "msg-read-error.png=messages/msg-read-error.png"
  "msg-write-error.png=messages/msg-write-error.png"
)

# Always the virtual display: the pictures show what Wine draws, taskbar
# included, not what the caller's window manager would.
env -u DISPLAY KELVRANE_SHOTS="$shots_parent" "$root/scripts/run.sh" --auto

mkdir -p "$images"
for entry in "${pictures[@]}"; do
  name=${entry%%=*}
  source=$shots/${entry#*=}
  if [ ! -s "$source" ]; then
    echo "screenshots.sh: run.sh --auto took no $source" >&2
    exit 1
  fi
  smaller=$shots/$name.small.png
  # Windows' flat colours need few; pngquant keeps the original when it
  # cannot reach the quality (status 99), and optipng packs either.
  if ! pngquant --quality=70-95 --speed 1 --strip --force --output "$smaller" -- "$source"; then
    cp -- "$source" "$smaller"
  fi
  optipng -quiet -o5 -strip all -- "$smaller"
  mv -- "$smaller" "$images/$name"
  echo "screenshots.sh: docs/images/$name, $(stat -c %s "$images/$name") bytes"
done
