#pragma once

#include <cstdint>
#include <string>

class ISimObjectCreator;

// Counts read from a model size arrays, ports, states and meshes. Each has a bound far
// above any real model, so that a slip of the keyboard (10^8 elements) is a parameter error
// at set-up, not gigabytes of memory, a product that overflows 32 bits or an abort in an
// allocation. Products of counts are formed in 64 bits before they are compared.

// Elements of one port, and the sum of the widths that make one port.
constexpr int64_t kMaxPortWidth = 1000000;
// Ports of one object (NumInput, NumOutput and the like).
constexpr int64_t kMaxPortCount = 10000;
// Nodes, points or bodies of one object (cable elements, balls).
constexpr int64_t kMaxElementCount = 1000000;

// Refuses a value above maximum with a parameter error naming the parameter and the value.
void RequireCountAtMost(ISimObjectCreator* creator, const std::string& parameter, int64_t value,
                        int64_t maximum);
