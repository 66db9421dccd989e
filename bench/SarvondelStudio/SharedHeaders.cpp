// Compiled by every build, which leaves the benchmarks themselves to `./studio bench`: what their mains
// share keeps compiling against the library.
#include "BenchMain.h"
#include "BenchSettings.h"
