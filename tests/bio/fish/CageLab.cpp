/*
 * Builds cages and fish populations for tests in a fixed order: the integrator options are
 * published, the object is set up on the creator, construction ends, inputs are tied to 0 and the
 * initial states are read. SetUpCage stops after the cage's set-up, while EvaluatedCage goes on to
 * keep states and derivatives in X and dX. A test then edits X or feeds a port and calls Evaluate
 * again to refresh dX.
 */
#include "CageLab.h"

#include <cmath>
#include <memory>

namespace fishtest {

std::map<std::string, std::string> CageParameters(const CageGeometry& geometry,
                                                  std::map<std::string, std::string> extra) {
    WriteCageFiles("nodes.txt", "mesh.txt", geometry);
    // emplace leaves existing keys alone, so entries in extra win: a RigidCage of "0" given there
    // stays "0".
    extra.emplace("CageNodeFile", "nodes.txt");
    extra.emplace("CageMeshFile", "mesh.txt");
    extra.emplace("ModelBottom", geometry.apex ? "1" : "0");
    extra.emplace("CageDiameter", std::to_string(2 * geometry.radius));
    extra.emplace("RigidCage", "1");
    return extra;
}

SetUpCage::SetUpCage(std::map<std::string, std::string> parameters, double stepSize, void* logger)
    : creator("Pop", std::move(parameters)) {
    options.stepSize = stepSize;
    creator.publishedResources["CIntegratorOptions"] = &options;
    if (logger != nullptr)
        creator.publishedResources["CPrintDuringExec"] = logger;
    cage.OwnerName = "Pop";
    cage.SetUp(&creator);
}

EvaluatedCage::EvaluatedCage(std::map<std::string, std::string> parameters, double stepSize,
                             void* logger)
    : SetUpCage(std::move(parameters), stepSize, logger) {
    creator.EndConstruction();
    creator.ConnectAllConstant(0.0);
    X = creator.InitialStates();
    dX.assign(X.size(), 0.0);
    Evaluate();
}

void EvaluatedCage::Evaluate(double t) {
    cage.NetDerivative(t, X.data(), dX.data());
}

void EvaluatedCage::Set(const std::string& port, std::vector<double> values) {
    // Connect gets a raw pointer, so ownedPorts keeps the port alive; dX is unchanged until the
    // next Evaluate.
    creator.ownedPorts.push_back(std::make_unique<basetest::TestPort>(std::move(values)));
    creator.Connect(port, creator.ownedPorts.back().get());
}

int EvaluatedCage::BruteForce(const double* p, int first, int end) const {
    const Eigen::Vector3d q(p[0], p[1], p[2]);
    // The strict comparison keeps the lowest index on a tie, and an empty range returns first.
    int best = first;
    for (int i = first; i < end; ++i)
        if ((cage.Geometry.NodePositions[i] - q).squaredNorm() <
            (cage.Geometry.NodePositions[best] - q).squaredNorm())
            best = i;
    return best;
}

double* EvaluatedCage::Position(int i) {
    // Each node takes three consecutive doubles, so node 2 starts 6 past the index.
    return &X[static_cast<size_t>(cage.Geometry.NetPositionIndex + 3 * i)];
}

double* EvaluatedCage::Velocity(int i) {
    return &X[static_cast<size_t>(cage.Geometry.NetVelocityIndex + 3 * i)];
}

Population::Population(std::map<std::string, std::string> parameters, double stepSize,
                       const char* integrator)
    : creator("Pop", std::move(parameters)) {
    options.stepSize = stepSize;
    options.integratorKind = integrator;
    creator.publishedResources["CIntegratorOptions"] = &options;
    population = std::make_unique<FishPopulation>("Pop", &creator);
    creator.EndConstruction();
    creator.ConnectAllConstant(0.0);
}

std::vector<double> Population::SetUp() {
    std::vector<double> X = creator.InitialStates();
    // NaN marks a state without a value: only those are filled from the set-up, registered ones
    // survive, and FinalSetup then gets the merged vector.
    std::vector<double> values(X.size(), std::nan(""));
    population->InitialConditionSetup(0.0, X.data(), values.data(), &creator);
    for (size_t i = 0; i < X.size(); ++i)
        if (std::isnan(X[i]))
            X[i] = values[i];
    population->FinalSetup(0.0, X.data(), &creator);
    return X;
}

basetest::TestPort& Population::Set(const std::string& port, std::vector<double> values) {
    creator.ownedPorts.push_back(std::make_unique<basetest::TestPort>(std::move(values)));
    creator.Connect(port, creator.ownedPorts.back().get());
    // The port is on the heap, so this reference stays valid when ownedPorts grows.
    return *creator.ownedPorts.back();
}

} // namespace fishtest
