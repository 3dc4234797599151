// Prints how long the ignore-pattern matcher takes on patterns that make a
// backtracking matcher exponential: the time grows with the name's length
// times the pattern's, not with the number of stars.

#include "IgnoreRules.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::string Stars(int count)
{
    std::string glob;
    for (int i = 0; i < count; ++i)
        glob += "*a";
    return glob + "b";
}

// Best of five rounds of `repeats` matches, in microseconds per match.
double MicrosecondsPerMatch(const std::string& glob, const std::string& name, int repeats)
{
    double best = 1e18;
    volatile bool sink = false;
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            sink = quire::GlobMatches(glob, name);
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats);
    }
    (void)sink;
    return best;
}

}

int main()
{
    std::printf("%-8s %-8s %14s\n", "stars", "name", "us per match");
    for (int stars : { 10, 12, 20, 40 }) {
        for (size_t length : { 40u, 400u, 4000u }) {
            std::string name(length, 'a');
            int repeats = length >= 4000 ? 20 : 200;
            std::printf("%-8d %-8zu %14.2f\n", stars, length, MicrosecondsPerMatch(Stars(stars), name, repeats));
        }
    }
    return 0;
}
