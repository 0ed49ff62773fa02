#!/bin/sh
# The live view in a real pseudo-terminal (util-linux's script), as a player
# meets it: no line wider than the terminal at any width, so that the
# in-place redraw holds, and no colour escapes for TERM=dumb or NO_COLOR
# (whose plain lines are not redrawn, and may wrap).
#   terminal_check.sh PREVIEW
set -e
preview=$1
esc=$(printf '\033')
failed=0

# check NAME COLUMNS COLOUR(yes|no) FITS(yes|no) TEXT ENV... : ARGS...
check() {
  name=$1 columns=$2 colour=$3 fits=$4 text=$5
  shift 5
  env=""
  while [ "$1" != ":" ]; do env="$env $1"; shift; done
  shift
  out=$(script -qec "stty cols $columns rows 40; env $env '$preview' $*" /dev/null </dev/null) || {
    echo "$name: the preview failed: $out"; failed=1; return; }
  # What the terminal shows: escapes dropped, each redrawn line on its own.
  widest=$(printf '%s\n' "$out" | sed "s/$esc\[[0-9;?]*[A-Za-z]//g; s/·/./g" | tr '\r' '\n' |
           awk '{ if (length($0) > w) w = length($0) } END { print w + 0 }')
  [ "$fits" = no ] || [ "$widest" -lt "$columns" ] || { echo "$name: a line of $widest columns in a terminal of $columns"; failed=1; }
  if printf '%s' "$out" | grep -q "$esc\[48;2;"; then has_colour=yes; else has_colour=no; fi
  [ "$has_colour" = "$colour" ] || { echo "$name: colour escapes: $has_colour, expected $colour"; failed=1; }
  printf '%s' "$out" | grep -q "$text" || { echo "$name: no '$text' in the output"; failed=1; }
}

check wide 100 yes yes "last event" TERM=xterm-256color : --at 0 player_hurt --duration 0.3
# The actions demo's first events make a line of about 150 characters.
check long_event 80 yes yes "last event at 0.000 s: lfx_set_timing" TERM=xterm-256color : --demo actions --duration 0.3
check narrow 40 no yes "view: 72 columns needed, 40 here" TERM=xterm-256color : --at 0 player_hurt --duration 0.3
check dumb 100 no no "front 000000 FF0000" TERM=dumb : --at 0 player_hurt --duration 0.3
check no_color 100 no no "front 000000 FF0000" TERM=xterm-256color NO_COLOR=1 : --at 0 player_hurt --duration 0.3
exit $failed
