// A library that one stand-in variant imports (Windows), so that a test can
// see where the system looks for the runtime's own dependencies.
#ifndef SIM_API
#define SIM_API
#endif

extern "C" SIM_API int sim_helper_value() { return 1; }
