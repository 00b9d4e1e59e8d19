#pragma once

#include <cstdint>
#include <string>

class ISimObjectLogger;

// Set-up checks of model parameters, raised through the object's creator as parameter
// errors that name the parameter and the value. A length, mass or stiffness that the
// equations divide by must be positive, and every count or size that decides how much an
// object allocates has an upper bound far above real use, checked before anything is
// allocated: the build then ends with a message, not with a crash, a NaN or a machine out
// of memory.

// Counts read from a model size arrays, ports, states and meshes; these bounds are shared
// by the objects of several libraries. Products of counts are formed in 64 bits before they
// are compared.
// Elements of one port, and the sum of the widths that make one port.
constexpr int64_t kMaxPortWidth = 1000000;
// Ports of one object (NumInput, NumOutput and the like).
constexpr int64_t kMaxPortCount = 10000;
// Nodes, points or bodies of one object (cable elements, balls).
constexpr int64_t kMaxElementCount = 1000000;

// value > 0 and finite: "must be greater than 0, got <value>".
void RequirePositive(ISimObjectLogger& logger, const std::string& parameter, double value);

// Every value finite: "must be a finite number, got <value>" (with " (value <k>)" for an
// array of more than one).
void RequireFinite(ISimObjectLogger& logger, const std::string& parameter, const double* values,
                   int count = 1);

// least <= value <= most: "must be from <least> to <most>, got <value>".
void RequireCount(ISimObjectLogger& logger, const std::string& parameter, int64_t value,
                  int64_t least, int64_t most);

// 0 <= value <= most, for a count that may be zero: "must be 0 or more, got <value>" below,
// RequireCount's text above.
void RequireNonNegativeCount(ISimObjectLogger& logger, const std::string& parameter, int64_t value,
                             int64_t most);

// value <= most, for a count whose lower bound the object checks with its own message:
// "Must be at most <most>, got <value>."
void RequireCountAtMost(ISimObjectLogger& logger, const std::string& parameter, int64_t value,
                        int64_t most);

// A count that a parameter makes (cells of a grid, nodes of a mesh), worked out in double
// precision so that it cannot overflow, at most `most`: "gives <count> <what>, more than the
// <most> allowed".
void RequireSize(ISimObjectLogger& logger, const std::string& parameter, double count, double most,
                 const std::string& what);
