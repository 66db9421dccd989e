#pragma once
// Settings the application's benchmarks read from the environment, for shorter or narrower runs
// while looking into a figure.
#include <cstdlib>

// The number in `name`, or `fallback` when it is unset, not a number or not above 0.
inline double benchSetting(const char *name, double fallback) {
    const char *text = std::getenv(name);
    double value = text ? std::atof(text) : fallback;
    return value > 0 ? value : fallback;
}
