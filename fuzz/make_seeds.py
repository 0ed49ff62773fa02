#!/usr/bin/env python3
"""Writes the seed corpus of lightfx_fuzz: a few game-like sequences in the
input format of fuzz_exports.cpp, on the whole stand-in, with failure
statuses, and on each variant. Run it again after changing that format."""
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
INIT, RELEASE, UPDATE, ALL_OFF, HURT, HURT_EX, PROGRESS, PROGRESS_EX = 0, 1, 2, 3, 4, 5, 6, 7
FLASH, FLASH_EX, MUZZLE, MUZZLE_EX, DEFAULT, DEATH, DEATH_EX, BONUS, BONUS_EX = range(8, 17)
KV_INIT, KV_RELEASE, KV_RESET, KV_UPDATE, KV_UPDATE_DEFAULT, KV_DEVICES, KV_DEVICE_TEXT = range(17, 24)
KV_LIGHTS, KV_LIGHT_TEXT, KV_LOCATION, KV_COLOR, KV_SET_COLOR, KV_LIGHT, KV_ACTION, KV_ACTION_EX = range(24, 32)
KV_ACTION_COLOR_EX, KV_TIMING = 32, 33
# Real tags: an index into the reader's table of interesting reals, or 62 + a small whole number.
NAN, INF, NEG_INF, NEG_ZERO, HALF, MINUS_ONE, TWO31, TWO32, TWO63 = range(9)
FRAME, ALL_LIGHTS, WORD_FF = 25, 19, 20


def small(n):
    return 62 + n


def frames(count, tag=FRAME):
    return [UPDATE, tag] * count


def game():
    s = [INIT] + [HURT] + frames(12) + [PROGRESS] + frames(12) + [BONUS] + frames(10)
    s += [DEATH] + frames(10) + [FLASH, MUZZLE] + frames(4) + [DEFAULT] + frames(3) + [ALL_OFF]
    s += [KV_DEVICES, 0, KV_DEVICE_TEXT, small(0), 0, small(64), 0, KV_LIGHTS, small(0), 0]
    s += [KV_LIGHT_TEXT, small(0), small(5), 0, small(64), KV_LOCATION, small(0), small(5), 0]
    s += [KV_COLOR, small(0), small(5), 0, KV_SET_COLOR, small(0), small(5), 0] + [small(9)] * 4
    s += [KV_LIGHT, ALL_LIGHTS, WORD_FF, KV_ACTION, small(0), small(5), small(1), 0] + [small(7)] * 4
    s += [KV_ACTION_EX, small(0), small(5), small(2), 0] + [small(3)] * 8
    s += [KV_ACTION_COLOR_EX, ALL_LIGHTS, small(1), WORD_FF, WORD_FF, KV_TIMING, small(100)]
    s += [KV_RESET, KV_UPDATE, KV_UPDATE_DEFAULT, RELEASE]
    return s


def bad_reals():
    s = [INIT]
    for tag in range(12):
        s += [HURT_EX, tag, small(1), UPDATE, FRAME, ALL_OFF, DEATH_EX, small(1), tag, UPDATE, tag]
        s += [BONUS_EX, small(1), small(1), tag, UPDATE, FRAME, KV_LIGHT, tag, tag]
    return s + [RELEASE]


def failing(entry):
    return [241, entry, 2, 7] + game()


def reentering(entry, call_back):
    """The stand-in calls one of the fuzzer's call-backs from inside an entry point."""
    return [250, entry, call_back] + game()


def behind_the_back():
    return [INIT, KV_RELEASE, HURT] + frames(6) + [KV_INIT] + frames(6) + [RELEASE, RELEASE, KV_RELEASE]


def write(name, choice, body):
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(bytes([choice] + body))


os.makedirs(HERE, exist_ok=True)
write("game", 0, game())
write("bad_reals", 0, bad_reals())
write("released_behind_the_back", 0, behind_the_back())
write("unfilled_queries", 0, [242, 0] + game())
for entry in range(18):
    write("failing_%02d" % entry, 0, failing(entry))
    write("missing_%02d" % entry, 1 + entry, game())
write("no_runtime", 19, game())
LFX_UPDATE, LFX_LIGHT = 3, 12
for call_back in range(11):
    write("reentering_%02d" % call_back, 0, reentering(LFX_UPDATE, call_back))
write("reentering_light", 0, reentering(LFX_LIGHT, 3))
write("overrun_records", 0, [248, 255] + game())
