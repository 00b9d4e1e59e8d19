#pragma once

#include <cstdint>

namespace baselib {

// The C standard's reference rand(): a linear congruential generator giving integers in
// [0, 32767] whatever the platform's RAND_MAX, with srand's rules (an unseeded generator
// behaves as if seeded with 1; one seed always gives one sequence). Each user owns its
// own, so no state is shared between objects or threads.
class Rand15 {
public:
    static constexpr int kMax = 32767;

    void Seed(uint32_t seed) { state = seed; }
    int Next() {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state / 65536u) % 32768u);
    }

private:
    uint32_t state = 1;
};

} // namespace baselib
