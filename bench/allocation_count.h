// Every allocation through operator new in the program is counted, so that a
// figure can say how many allocations a call makes.
#pragma once

long long allocation_count();
