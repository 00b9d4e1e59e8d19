#pragma once

#include "CIntegratorOptions.h"
#include "FishTestSupport.h"
#include "TestCreator.h"
#include "fish/FishCage.h"
#include "fish/FishPopulation.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fishtest {

// The parameters of a cage on generated files "nodes.txt" and "mesh.txt" (rigid unless
// extra says otherwise).
std::map<std::string, std::string> CageParameters(const CageGeometry& geometry,
                                                  std::map<std::string, std::string> extra = {});

// A cage set up through a test creator under a fixed integrator step.
struct SetUpCage {
    // logger, when given, is published as "CPrintDuringExec".
    explicit SetUpCage(std::map<std::string, std::string> parameters, double stepSize = 0.01,
                       void* logger = nullptr);
    CIntegratorOptions options;
    basetest::TestCreator creator;
    Fish::FishCage cage;
};

// A cage after set-up and one derivative evaluation, its inputs at 0 unless set.
struct EvaluatedCage : SetUpCage {
    explicit EvaluatedCage(std::map<std::string, std::string> parameters, double stepSize = 0.01,
                           void* logger = nullptr);
    void Evaluate(double t = 0.0);
    // Feeds an input port fixed values.
    void Set(const std::string& port, std::vector<double> values);
    // The nearest node to p among [first, end) by brute force.
    int BruteForce(const double* p, int first, int end) const;
    // States of node i: position and velocity.
    double* Position(int i);
    double* Velocity(int i);
    const Eigen::VectorXd& Forces() const { return cage.Dynamics.Forces; }
    std::vector<double> X, dX;
};

// A population built through a test creator under a fixed integrator step, its inputs at 0.
struct Population {
    explicit Population(std::map<std::string, std::string> parameters, double stepSize = 0.1,
                        const char* integrator = "Engine");
    // Initial states as the engine makes them: registered values, NaN where unset, then
    // the initial-condition set-up and the final set-up.
    std::vector<double> SetUp();
    // Feeds an input port fixed values, which the test may change.
    basetest::TestPort& Set(const std::string& port, std::vector<double> values);
    CIntegratorOptions options;
    basetest::TestCreator creator;
    std::unique_ptr<FishPopulation> population;
};

} // namespace fishtest
