/*
 * Simulates a network of cables joined at nodes, from reading its file to drawing it. Build sets
 * up the arrays, ports and states; each derivative evaluation then applies the commanded lengths,
 * gathers cable forces and masses at the nodes, adds the bed contact and turns the sums into
 * accelerations of the free nodes. The passes share nodeForce and nodeMass, which are cleared and
 * refilled each time, so the order of the steps matters. The attractor variant builds another kind
 * of cable and adds its pull just before the integration.
 */
#include "cables/CCableBranched.h"

#include "CPrintDuringExec.h"
#include "IBasicBottom.h"
#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "NumericHelpers.h"
#include "StringUtils.h"
#include "VectorHelpers.h"
#include "cables/CAttractor.h"

#include <cmath>

namespace {

constexpr double kNodeSphere = 0.5; // diameter of a free node's bed contact [m]

} // namespace

CCableBranched::CCableBranched(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    // Virtual calls made during construction reach this class's versions, not those of a derived
    // class. A derived network therefore uses the Deferred constructor and calls Build from its
    // own.
    Build(creator);
}

CCableBranched::CCableBranched(std::string name_, Deferred) : SimObject(std::move(name_)) {}

CCableBranched::~CCableBranched() = default;

// The order is fixed: the file gives the counts that size the arrays and ports, and RegisterStates
// asks the finished cables for their state counts.
void CCableBranched::Build(ISimObjectCreator* creator) {
    ReadCableFile(name, creator);
    AllocateNodeArrays();
    RegisterInputs(creator);
    RegisterOutputs(creator);
    RegisterStates(creator);
}

// Copies the network values into members but builds no cables, so that each network class can
// create its own kind from file.cables.
void CCableBranched::AdoptFile(const std::string& objectName, ISimObjectCreator* creator) {
    file = ::ReadCableFile(creator, objectName);
    NumNodes = file.NumNodes;
    NumCables = file.NumCables;
    NumExternalConnections = file.NumExternalConnections;
    freeNodes = file.freeNodes;
    NumericalDamping = file.NumericalDamping;
    MaxAcceleration = file.MaxAcceleration;
    FluidRho = file.FluidRho;
    MaxLengthChangeSpeed = file.MaxLengthChangeSpeed;
    cableNodes = file.nodes;
}

// Cables are created in file order, so cable j belongs to the node pair at cableNodes[2j] and [2j
// + 1]. Later loops run to NumCables, so the file must hold that many records.
void CCableBranched::ReadCableFile(const std::string& objectName, ISimObjectCreator* creator) {
    AdoptFile(objectName, creator);
    for (const CableElementRecord& record : file.cables)
        cables.push_back(std::make_unique<CInternalCableWithBottomContact>(creator, record));
}

void CCableBranched::AllocateNodeArrays() {
    // Node n owns the three entries from 3n on, external nodes first and free nodes after them.
    nodeForce.assign(3 * static_cast<size_t>(NumNodes), 0.0);
    nodeMass.assign(static_cast<size_t>(NumNodes), 0.0);
    tensions.assign(static_cast<size_t>(NumExternalConnections), 0.0);
    lengths.assign(static_cast<size_t>(NumCables), 0.0);
}

void CCableBranched::RegisterInputs(ISimObjectCreator* creator) {
    // The creator is given the address of each slot, so the vectors get their full size before the
    // first registration and must not be resized afterwards.
    posIn.assign(static_cast<size_t>(NumExternalConnections), nullptr);
    velIn.assign(static_cast<size_t>(NumExternalConnections), nullptr);
    for (int k = 0; k < NumExternalConnections; ++k) {
        creator->RegisterInputPort("Pos" + IntToString(k + 1), 3, &posIn[static_cast<size_t>(k)]);
        creator->RegisterInputPort("Vel" + IntToString(k + 1), 3, &velIn[static_cast<size_t>(k)]);
    }
    lengthIn.assign(static_cast<size_t>(NumCables), nullptr);
    for (int j = 0; j < NumCables; ++j)
        creator->RegisterInputPort("Length" + IntToString(j + 1), 1,
                                   &lengthIn[static_cast<size_t>(j)]);
}

void CCableBranched::RegisterOutputs(ISimObjectCreator* creator) {
    // Port names count from 1 but the index passed along counts from 0: "Force1" calls GetForce
    // with index 0, the first external node.
    for (int k = 0; k < NumExternalConnections; ++k) {
        creator->RegisterIndexedOutputPort("Force" + IntToString(k + 1), 3,
                                           AsIndexedOutputFn(&CCableBranched::GetForce), k);
        creator->RegisterIndexedOutputPort("Tension" + IntToString(k + 1), 1,
                                           AsIndexedOutputFn(&CCableBranched::GetTension), k);
    }
    for (int j = 0; j < NumCables; ++j)
        creator->RegisterIndexedOutputPort("Length" + IntToString(j + 1), 1,
                                           AsIndexedOutputFn(&CCableBranched::GetLength), j);
    // Force and Tension both draw on this shared computation, and OdeFcn asks for it too, so the
    // outputs and the derivatives use the same commanded lengths.
    creator->RegisterCommonComputation(AsCommonFn(&CCableBranched::UpdateEndForces), &endForces);
}

void CCableBranched::RegisterStates(ISimObjectCreator* creator) {
    // Each returned index is the offset of a block in X and dXdT. Cable states are named from 0
    // and node states from 1, and saved states or model files that refer to them depend on these
    // names.
    for (int i = 0; i < NumCables; ++i)
        cableStates.push_back(creator->RegisterState(
            name + "Sec" + IntToString(i), cables[static_cast<size_t>(i)]->StateCount(), nullptr));
    for (int v = 0; v < freeNodes; ++v) {
        freePosIndex.push_back(creator->RegisterState("Pos_" + IntToString(v + 1), 3, nullptr));
        freeVelIndex.push_back(creator->RegisterState("Vel_" + IntToString(v + 1), 3, nullptr));
    }
}

// Hands out borrowed pointers, either into a port's values or into X, and copies nothing. With 2
// external nodes, node 3 is free node 1, whose states are "Pos_2" and "Vel_2".
void CCableBranched::NodeValues(int node, double T, const double* X, const double*& pos,
                                const double*& vel) {
    if (node < NumExternalConnections) {
        pos = posIn[static_cast<size_t>(node)]->GetValues(T, X);
        vel = velIn[static_cast<size_t>(node)]->GetValues(T, X);
    } else {
        const size_t v = static_cast<size_t>(node - NumExternalConnections);
        pos = X + freePosIndex[v];
        vel = X + freeVelIndex[v];
    }
}

// Forces and masses are summed over the cables meeting at a node, so each pass must start from
// zero or it would add to the last one.
void CCableBranched::ZeroNodes() {
    for (double& f : nodeForce)
        f = 0.0;
    for (double& m : nodeMass)
        m = 0.0;
}

void CCableBranched::UpdateEndForces(double T, const double* X) {
    ZeroNodes();
    for (int j = 0; j < NumCables; ++j) {
        const size_t jj = static_cast<size_t>(j);
        lengths[jj] = lengthIn[jj]->GetValues(T, X)[0];
        // The length must be set before EndForces, whose result depends on it. This is the only
        // place where the network passes a commanded length to its cables.
        cables[jj]->SetLength(lengths[jj]);
        const int a = cableNodes[2 * jj], b = cableNodes[2 * jj + 1];
        const double *pA, *vA, *pB, *vB;
        NodeValues(a, T, X, pA, vA);
        NodeValues(b, T, X, pB, vB);
        cables[jj]->EndForces(&nodeForce[3 * static_cast<size_t>(a)],
                              &nodeForce[3 * static_cast<size_t>(b)],
                              &nodeMass[static_cast<size_t>(a)], &nodeMass[static_cast<size_t>(b)],
                              pA, vA, pB, vB, X + cableStates[jj], T);
    }
}

// The pointer leads straight into nodeForce. Bed contact and attractors add to free nodes only, so
// the entry of an external node holds nothing but cable forces.
const double* CCableBranched::GetForce(double T, const double* X, int index) {
    endForces->Compute(T, X);
    return &nodeForce[3 * static_cast<size_t>(index)];
}

const double* CCableBranched::GetTension(double T, const double* X, int index) {
    endForces->Compute(T, X);
    // Each external node has its own slot, so reading one tension does not overwrite another. A
    // force of (3, 0, 4) N gives 5 N.
    double& tension = tensions[static_cast<size_t>(index)];
    tension = Norm(&nodeForce[3 * static_cast<size_t>(index)], 3);
    return &tension;
}

// Reports the commanded length straight from the input, before any limit that a cable may apply to
// it.
const double* CCableBranched::GetLength(double T, const double* X, int index) {
    return lengthIn[static_cast<size_t>(index)]->GetValues(T, X);
}

// Fills the cables' part of dXdT and sums the node forces afresh. It sets no lengths, so the
// caller has to run the shared computation first.
void CCableBranched::ComputeNodeForces(double T, const double* X, double* dXdT) {
    ZeroNodes();
    for (int j = 0; j < NumCables; ++j) {
        const size_t jj = static_cast<size_t>(j);
        const int a = cableNodes[2 * jj], b = cableNodes[2 * jj + 1];
        const double *pA, *vA, *pB, *vB;
        NodeValues(a, T, X, pA, vA);
        NodeValues(b, T, X, pB, vB);
        CInternalCable& cable = *cables[jj];
        cable.Derivatives(pA, vA, pB, vB, X + cableStates[jj], dXdT + cableStates[jj], T);
        cable.EndForces(&nodeForce[3 * static_cast<size_t>(a)],
                        &nodeForce[3 * static_cast<size_t>(b)], &nodeMass[static_cast<size_t>(a)],
                        &nodeMass[static_cast<size_t>(b)], pA, vA, pB, vB, X + cableStates[jj], T);
    }
    AddSeabedContact(T, X);
}

void CCableBranched::IntegrateFreeNodes(const double* X, double* dXdT) {
    for (int v = 0; v < freeNodes; ++v) {
        const size_t vv = static_cast<size_t>(v);
        const size_t node = static_cast<size_t>(NumExternalConnections + v);
        const double* vel = X + freeVelIndex[vv];
        for (int j = 0; j < 3; ++j) {
            dXdT[freePosIndex[vv] + j] = vel[j];
            // A force of 100 N on 20 kg at 2 m/s with damping 1 gives 5 - 2 = 3 m/s^2. The clamp
            // works on each component by itself, so it can turn the direction of a large
            // acceleration. The mass is a divisor, so every free node needs a cable end that gives
            // it some.
            dXdT[freeVelIndex[vv] + j] =
                ClampValue(nodeForce[3 * node + j] / nodeMass[node] - vel[j] * NumericalDamping,
                           -MaxAcceleration, MaxAcceleration);
        }
    }
}

void CCableBranched::StateUpdate(double T, const double* X, IStateUpdater*) {
    // Without an adapting cable the whole pass is skipped, since it would change nothing that the
    // next evaluation does not set again.
    bool adapts = false;
    for (const auto& cable : cables)
        adapts = adapts || cable->Adapts();
    if (!adapts)
        return;
    // The strains at the accepted state, then one adaptation step of every cable.
    UpdateEndForces(T, X);
    for (int j = 0; j < NumCables; ++j) {
        const size_t jj = static_cast<size_t>(j);
        const double *pA, *vA, *pB, *vB;
        NodeValues(cableNodes[2 * jj], T, X, pA, vA);
        NodeValues(cableNodes[2 * jj + 1], T, X, pB, vB);
        CInternalCable& cable = *cables[jj];
        // Cables may differ in state count, so the scratch is resized for each. The rates written
        // to it are discarded; the call is there to bring the cable to the accepted state before
        // Adapt.
        adaptationRates.resize(static_cast<size_t>(cable.StateCount()));
        cable.Derivatives(pA, vA, pB, vB, X + cableStates[jj], adaptationRates.data(), T);
        cable.Adapt(T);
    }
}

void CCableBranched::OdeFcn(double T, const double* X, double* dXdT, bool) {
    endForces->Compute(T, X); // the lengths of this evaluation
    // The node sums must be complete before IntegrateFreeNodes divides them, and the lengths must
    // already be applied.
    ComputeNodeForces(T, X, dXdT);
    IntegrateFreeNodes(X, dXdT);
}

void CCableBranched::AddSeabedContact(double, const double* X) {
    // bottom points to a slot that another object fills. A missing slot or an empty one both mean
    // no contact, and the slot is read again on each call, so a bottom set later is still picked
    // up.
    if (bottom == nullptr || *bottom == nullptr)
        return;
    for (int v = 0; v < freeNodes; ++v) {
        const double* p = X + freePosIndex[static_cast<size_t>(v)];
        const double* u = X + freeVelIndex[static_cast<size_t>(v)];
        Vec3 f{0.0, 0.0, 0.0};
        (*bottom)->SphereForce(kNodeSphere, Vec3{p[0], p[1], p[2]}, Vec3{u[0], u[1], u[2]}, f);
        double* F = &nodeForce[3 * static_cast<size_t>(NumExternalConnections + v)];
        F[0] += f.x;
        F[1] += f.y;
        F[2] += f.z;
    }
}

void CCableBranched::InitialConditionSetup(double T, const double* X0, double* values,
                                           ISimObjectCreator*) {
    // Each mean is built up by adding shares: two external nodes at depths 0 and 10 m give 5 m.
    // Without external nodes the means stay zero.
    double meanPos[3] = {0.0, 0.0, 0.0}, meanVel[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < NumExternalConnections; ++k) {
        const double* p = posIn[static_cast<size_t>(k)]->GetValues(T, X0);
        const double* v = velIn[static_cast<size_t>(k)]->GetValues(T, X0);
        for (int j = 0; j < 3; ++j) {
            meanPos[j] += p[j] / NumExternalConnections;
            meanVel[j] += v[j] / NumExternalConnections;
        }
    }
    // An external node without a position yet leaves the states unset, for the engine to
    // report.
    const bool unknown = [&] {
        // A NaN in one node carries through the sum, so testing the means covers all the external
        // nodes.
        for (int j = 0; j < 3; ++j)
            if (std::isnan(meanPos[j]) || std::isnan(meanVel[j]))
                return true;
        return false;
    }();
    if (unknown || NumCables == 0)
        return;
    // Free nodes without given values start at the means, written where the engine reads
    // them.
    auto nodeStart = [&](int node, const double*& pos, const double*& vel) {
        if (node < NumExternalConnections) {
            pos = posIn[static_cast<size_t>(node)]->GetValues(T, X0);
            vel = velIn[static_cast<size_t>(node)]->GetValues(T, X0);
            return;
        }
        const size_t v = static_cast<size_t>(node - NumExternalConnections);
        const int pi = freePosIndex[v], vi = freeVelIndex[v];
        for (int j = 0; j < 3; ++j) {
            // The x component decides for the whole vector: if it is NaN, all three are replaced,
            // and if it is given, none is.
            if (std::isnan(X0[pi]))
                values[pi + j] = meanPos[j];
            if (std::isnan(X0[vi]))
                values[vi + j] = meanVel[j];
        }
        pos = std::isnan(X0[pi]) ? values + pi : X0 + pi;
        vel = std::isnan(X0[vi]) ? values + vi : X0 + vi;
    };
    for (int j = 0; j < NumCables; ++j) {
        const size_t jj = static_cast<size_t>(j);
        const double *pA, *vA, *pB, *vB;
        nodeStart(cableNodes[2 * jj], pA, vA);
        // Both ends are read before the block is filled: an external port's values stay
        // valid until its next evaluation.
        double a[6] = {pA[0], pA[1], pA[2], vA[0], vA[1], vA[2]};
        nodeStart(cableNodes[2 * jj + 1], pB, vB);
        const int first = cableStates[jj];
        const int count = cables[jj]->StateCount();
        // The cable fills a complete block of its own, which is then merged, so InitialConditions
        // need not know which values were given.
        std::vector<double> block(static_cast<size_t>(count));
        cables[jj]->InitialConditions(a, a + 3, pB, vB, block.data());
        // Values the model file gives are kept; only the missing ones are filled.
        for (int i = 0; i < count; ++i)
            if (std::isnan(X0[first + i]))
                values[first + i] = block[static_cast<size_t>(i)];
    }
}

void CCableBranched::FinalSetup(double T, const double* X0, ISimObjectCreator* creator) {
    for (int j = 0; j < NumCables; ++j)
        cables[static_cast<size_t>(j)]->FinalSetup(T, X0 + cableStates[static_cast<size_t>(j)],
                                                   creator);
    // What is kept is the address of the slot, not the bottom itself; AddSeabedContact looks
    // inside it when needed.
    bottom = creator->RequireSharedResource<IBasicBottom*>(
        "IBasicBottom", "The bottom object was not found. This should be set as IBasicBottom "
                        "in the \t\tCKvSimMgr object. Either the environment object is not in "
                        "the simulation, or it does not set this pointer.");
}

void CCableBranched::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    for (auto& cable : cables)
        cable->RenderInit(root);
}

void CCableBranched::RenderUpdate(double T, const double* X) {
    bool drawn = true;
    for (int j = 0; j < NumCables; ++j) {
        const size_t jj = static_cast<size_t>(j);
        const double *pA, *vA, *pB, *vB;
        NodeValues(cableNodes[2 * jj], T, X, pA, vA);
        const double a[3] = {pA[0], pA[1], pA[2]};
        NodeValues(cableNodes[2 * jj + 1], T, X, pB, vB);
        // RenderUpdate stands before "&& drawn" on purpose: the other way round, one failed cable
        // would stop all later ones from being updated in that frame.
        drawn = cables[jj]->RenderUpdate(X + cableStates[jj], a, pB) && drawn;
    }
    drawGuard.Check(T, drawn);
}

CCableBranchedAttractor::CCableBranchedAttractor(std::string name_, ISimObjectCreator* creator)
    : CCableBranched(std::move(name_), Deferred{}) {
    // By now the attractor list exists and virtual calls reach this class, so Build creates cables
    // with an attractor.
    Build(creator);
}

// Replaces the base version entirely. The attractor name is a parameter of the object, so all its
// cables get the same one.
void CCableBranchedAttractor::ReadCableFile(const std::string& objectName,
                                            ISimObjectCreator* creator) {
    AdoptFile(objectName, creator);
    for (const CableElementRecord& record : file.cables) {
        std::string attractorName;
        creator->GetString("AttractorName", &attractorName);
        cables.push_back(
            std::make_unique<CInternalCableWithAttractor>(creator, record, attractorName));
    }
}

void CCableBranchedAttractor::FinalSetup(double T, const double* X0, ISimObjectCreator* creator) {
    // The base call completes the cables and finds the bottom, and is needed whether or not an
    // attractor turns up.
    CCableBranched::FinalSetup(T, X0, creator);
    std::string attractorName;
    creator->GetString("AttractorName", &attractorName);
    auto* attractor = creator->FindSharedResource<CAttractorBase>(attractorName);
    if (attractor != nullptr) {
        attractors.push_back(attractor);
        return;
    }
    // A missing attractor is no error: the list stays empty, the free nodes get no extra pull, and
    // the warning is given only if a logger exists.
    auto* logger =
        creator->FindSharedResource<CPrintDuringExec>("CPrintDuringExec", LogLevel::kDebug);
    if (logger != nullptr)
        logger->Print("Simobject <" + name +
                          ">, Parameter <AttractorName>: no attractor is "
                          "published as \"" +
                          attractorName + "\"; the network runs without one.",
                      LogLevel::kWarning);
}

void CCableBranchedAttractor::OdeFcn(double T, const double* X, double* dXdT, bool) {
    endForces->Compute(T, X); // the lengths of this evaluation
    ComputeNodeForces(T, X, dXdT);
    // The pull has to go in after ComputeNodeForces, which clears the sums, and before
    // IntegrateFreeNodes, which reads them. For this reason the base OdeFcn is repeated here and
    // not called.
    for (CAttractorBase* attractor : attractors)
        for (int v = 0; v < freeNodes; ++v)
            attractor->AddForce(&nodeForce[3 * static_cast<size_t>(NumExternalConnections + v)],
                                X + freePosIndex[static_cast<size_t>(v)],
                                X + freeVelIndex[static_cast<size_t>(v)]);
    IntegrateFreeNodes(X, dXdT);
}
