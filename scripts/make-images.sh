#!/bin/sh
# Regenerates the timeline images in docs/images/ with lightfx-preview: one
# per effect with its default arguments, the stand-in's actions, and the
# whole showcase. Builds the native-release preset first, unless LFXB_BUILD
# names a build folder that already holds bin/lightfx-preview.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ -n "$LFXB_BUILD" ]; then
  build=$LFXB_BUILD
else
  sh scripts/setup.sh
  cmake --preset native-release >/dev/null
  cmake --build --preset native-release --target lightfx-preview >/dev/null
  build=build/native-release
fi
# The bridge logs on the user's desktop: a throwaway one for these runs.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config"
out=docs/images
mkdir -p "$out"

image() {
  name=$1
  title=$2
  shift 2
  "$build/bin/lightfx-preview" --quiet --seed 1 --png "$out/$name.png" --title "$title" "$@"
  echo "$out/$name.png"
}

image default_state "default_state, 60 fps" --at 0.2 default_state --duration 1.2
image player_hurt "player_hurt (2 x 0.3 s), 60 fps" --at 0.2 player_hurt
image progress "progress (2 x 1 s), 60 fps" --at 0.2 progress
image bonus_chosen "bonus_chosen (0.5 s), 60 fps" --at 0.2 bonus_chosen
image muzzle_flash "muzzle_flash (0.2 s), 60 fps" --at 0.2 muzzle_flash
image player_death "player_death (1 x 1.2 s), 60 fps" --at 0.2 player_death
image bonus "bonus (3 x 1 s, 30 colours), 60 fps, seed 1" --at 0.2 bonus
image all_lights_off "all_lights_off shows at the next lfx_update, 60 fps" --at 0.2 default_state \
  --at 0.7 all_lights_off --at 1.2 lfx_update --duration 1.7
image actions "stand-in actions: pulse, morph, steady; timing 1000 then 250 ms" --demo actions
image showcase "showcase, 60 fps, seed 1" --demo showcase
