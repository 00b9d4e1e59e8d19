#pragma once

#include "ICommonComputation.h"
#include "TestCreator.h"

#include <memory>
#include <vector>

namespace fisherytest {

// Runs an object's registered common function, as the engine's wrapper does (here on
// every call).
class Computation final : public ICommonComputation {
public:
    Computation(SimObject* object_, CommonFn fn_) : object(object_), fn(fn_) {}
    void Compute(double T, const double* X) override { (object->*fn)(T, X); }
    SimObject* object;
    CommonFn fn;
};

// Fills every computation slot the object registered with the creator.
inline std::vector<std::unique_ptr<Computation>> InstallComputations(basetest::TestCreator& creator,
                                                                     SimObject& object) {
    std::vector<std::unique_ptr<Computation>> made;
    for (const auto& c : creator.computations) {
        made.push_back(std::make_unique<Computation>(&object, c.fn));
        *c.slot = made.back().get();
    }
    return made;
}

} // namespace fisherytest
