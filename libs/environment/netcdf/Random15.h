#pragma once

#include <cstdint>

// Integers uniform on 0 ... 32767 from a linear congruential generator of the classic C
// library form; each user owns one, so no state is shared and every run draws alike.
class Random15 {
public:
    explicit Random15(std::uint32_t seed = 1) : state(seed) {}
    int Next() {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state / 65536u) % 32768u);
    }
    // r / 32767, on [0, 1].
    double Uniform() { return Next() / 32767.0; }

private:
    std::uint32_t state;
};
