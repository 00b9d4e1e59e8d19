#pragma once

#include "ICommonComputation.h"
#include "ICurrentVel.h"
#include "TestCreator.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fisherytest {

// The parameters of a starboard trawl door of 1000 kg and 5.6 m2, its centre of gravity at
// (0.1, 0, 0) m in the door's frame; a non-empty maxLiftCoeff is given as "MaxLiftCoeff".
inline std::map<std::string, std::string> DoorParams(const std::string& maxLiftCoeff = "") {
    std::map<std::string, std::string> p = {
        {"Mass", "1000"},         {"Density", "2000"},   {"Area", "5.6"},
        {"Curvature", "0.3"},     {"IsPort", "0"},       {"Rho", "1.2"},
        {"WarpPos", "0.3,0.2,0"}, {"LBPos", "-0.5,0,1"}, {"UBPos", "-0.5,0,-1"},
        {"COG", "0.1,0,0"},
    };
    if (!maxLiftCoeff.empty())
        p["MaxLiftCoeff"] = maxLiftCoeff;
    return p;
}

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

// A uniform current, published as the basic environment does: the address of a pointer.
class FixedCurrent final : public ICurrentVel {
public:
    explicit FixedCurrent(const double* v = nullptr)
        : value{v != nullptr ? v[0] : 0.0, v != nullptr ? v[1] : 0.0, v != nullptr ? v[2] : 0.0} {}
    void GetVelocityVector3(Ogre::Vector3& out) override {
        out = Ogre::Vector3(float(value[0]), float(value[1]), float(value[2]));
    }
    void GetVelocity(double* out) override {
        for (int i = 0; i < 3; ++i)
            out[i] = value[i];
    }
    double value[3];
};

// A creator (for the object "Net" unless named) whose organizer string is the folder the
// object's files are in.
class FolderCreator : public basetest::TestCreator {
public:
    FolderCreator(std::string folder_, std::map<std::string, std::string> params,
                  std::string objectName = "Net")
        : TestCreator(std::move(objectName), std::move(params)), folder(std::move(folder_)) {}
    std::string GetOrganizerString() override { return folder; }
    std::string folder;
};

} // namespace fisherytest
