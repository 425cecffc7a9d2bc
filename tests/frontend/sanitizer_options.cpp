// Under the address sanitizer: the OpenGL driver that the offscreen window
// loads (Mesa, through EGL) keeps a few small allocations and is unloaded
// before the leak check runs, so they cannot be suppressed by name. Leak
// checking is off for this program and the windowed game it starts; the
// other sanitizer checks stay on.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
