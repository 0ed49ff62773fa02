// The longest single calls a game can make: an event with a huge count, on
// a queue that another effect has filled to the bound. Prints, per event,
// the largest count whose call stays under one 240 fps frame, as the range
// over several rounds.
#pragma once

// `now_us` is the platform's clock; `first_bonus_colors` is the colour count
// of the process's first bonus, which builds the rainbow table kept for good.
// `rounds` is how many times each event's search runs.
void print_worst_calls(double (*now_us)(), double first_bonus_colors, int rounds);
