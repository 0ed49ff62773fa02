// Every allocation of the test program, counted (counted_heap.cpp replaces the
// global operator new and delete), so that what a decoded controller holds can
// be compared with what held_bytes says.
#pragma once

// Bytes allocated through operator new and not yet given back.
long long heap_live_bytes();
