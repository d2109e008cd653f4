// The tests' one pseudo-random generator: splitmix64, the same sequence for a
// seed on every platform.
#ifndef TESTS_RNG_H
#define TESTS_RNG_H

#include <cstddef>
#include <cstdint>

namespace testsupport {

struct Rng {
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Below n; 0 when n is 0.
    size_t below(size_t n) { return n == 0 ? 0 : size_t(next() % n); }
};

} // namespace testsupport

#endif
