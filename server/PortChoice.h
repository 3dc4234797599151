#pragma once

// The start-up port choice: random ports from 10000 to 29999, so every port
// has five digits and every book address is as long as the next run's.

#include "Random.h"

#include <functional>

namespace quire {

inline constexpr int LowestRandomPort = 10000;
inline constexpr int RandomPortSpan = 20000;
inline constexpr int PortAttempts = 1001;

inline constexpr char NoPortText[] = "I cannot create ebook winsocket port on your machine";
inline constexpr char NoPortTitle[] = "Cannot create socket";

int NextRandomPort(PseudoRandom&);

// Draws ports and hands each to tryPort until it gives back true; gives back
// the port that worked, or 0 after PortAttempts failures.
int ChooseRandomPort(PseudoRandom&, const std::function<bool(int port)>& tryPort);

}
