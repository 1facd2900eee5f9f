#pragma once
// Rounds and seed of a randomised test: TAVIMOR_RANDOM_ROUNDS and TAVIMOR_RANDOM_SEED when
// set, else a modest default and a fresh seed; the seed is printed so a failure can be replayed.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace coretest {

inline int randomRounds(int fallback) {
  const char* given = std::getenv("TAVIMOR_RANDOM_ROUNDS");
  int rounds = given ? std::atoi(given) : 0;
  return rounds > 0 ? rounds : fallback;
}

inline unsigned randomSeed(const char* test) {
  const char* given = std::getenv("TAVIMOR_RANDOM_SEED");
  unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  std::printf("%s: TAVIMOR_RANDOM_SEED=%u\n", test, seed);
  return seed;
}

}  // namespace coretest
