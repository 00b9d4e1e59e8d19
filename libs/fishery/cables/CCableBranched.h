#pragma once

#include "FiniteDrawGuard.h"
#include "PhysicalConstants.h"
#include "SimObject.h"
#include "cables/CInternalCable.h"
#include "cables/CableFile.h"

#include <memory>
#include <string>
#include <vector>

class CAttractorBase;
class IBasicBottom;
class ICommonComputation;
class ISignalPort;

// A network of lumped-mass cables read from a cable file: nodes 0 ... NumExternalConnections
// - 1 are external (positions and velocities from the inputs "Pos" + k and "Vel" + k,
// k = node + 1; the cables' forces on them out of "Force" + k and "Tension" + k), the
// others free (states "Pos_" + (v + 1) and "Vel_" + (v + 1)), moving under the cable
// forces, velocity damping, a 0.5 m sphere contact with the sea bed and the attractors.
// Cable j's length comes from the input "Length" + j, applied once per evaluation for its
// own time and states; a cable with "AdaptationPeriod" adapts its mean tensions once per
// accepted step, at the strains of the accepted state. World frame, z down.
class CCableBranched : public SimObject {
public:
    CCableBranched(std::string name_, ISimObjectCreator* creator);
    ~CCableBranched() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    virtual void ReadCableFile(const std::string& objectName, ISimObjectCreator* creator);
    virtual void RegisterStates(ISimObjectCreator* creator);
    virtual void AddSeabedContact(double T, const double* X);
    virtual void AllocateNodeArrays();
    virtual void RegisterInputs(ISimObjectCreator* creator);
    virtual void RegisterOutputs(ISimObjectCreator* creator);

    const double* GetForce(double T, const double* X, int index);
    const double* GetTension(double T, const double* X, int index);
    const double* GetLength(double T, const double* X, int index);
    void UpdateEndForces(double T, const double* X);

    // For inspection: the force [N] and mass [kg] accumulated at a node in the last pass.
    const double* NodeForce(int node) const { return &nodeForce[3 * static_cast<size_t>(node)]; }
    double NodeMass(int node) const { return nodeMass[static_cast<size_t>(node)]; }
    const CInternalCable& Cable(int j) const { return *cables[static_cast<size_t>(j)]; }

protected:
    // For derived networks, whose constructor calls Build once their own members exist.
    struct Deferred {};
    CCableBranched(std::string name_, Deferred);
    void Build(ISimObjectCreator* creator);
    // Position and velocity of a node, from the inputs or the states.
    void NodeValues(int node, double T, const double* X, const double*& pos, const double*& vel);
    void ZeroNodes();
    // The file's network values; the cables are built by ReadCableFile.
    void AdoptFile(const std::string& objectName, ISimObjectCreator* creator);
    // Steps 1 to 3 of a derivative evaluation: cable derivatives, node forces and masses,
    // the bed contact of the free nodes.
    void ComputeNodeForces(double T, const double* X, double* dXdT);
    // The free nodes' derivatives from their forces, damping and the acceleration clamp.
    void IntegrateFreeNodes(const double* X, double* dXdT);

    CableFileContents file;
    int NumNodes = 0;
    int NumCables = 0;
    int NumExternalConnections = 0;
    int freeNodes = 0;
    double NumericalDamping = 1.0;
    double MaxAcceleration = 1e10;
    double FluidRho = kSeaWaterDensity; // no effect
    double MaxLengthChangeSpeed = 20.0; // no effect
    std::vector<int> cableNodes;        // two per cable
    std::vector<std::unique_ptr<CInternalCable>> cables;
    std::vector<int> cableStates;                // first state of each cable's block
    std::vector<double> lengths;                 // commanded, of the evaluation [m]
    std::vector<double> adaptationRates;         // scratch of the adaptation step
    std::vector<ISignalPort*> posIn, velIn;      // per external node
    std::vector<double> tensions;                // per external node [N]
    std::vector<int> freePosIndex, freeVelIndex; // per free node
    std::vector<double> nodeForce;               // 3 per node [N]
    std::vector<double> nodeMass;                // per node [kg]
    std::vector<ISignalPort*> lengthIn;
    ICommonComputation* endForces = nullptr;
    IBasicBottom** bottom = nullptr; // borrowed, the basic environment's slot
    FiniteDrawGuard drawGuard;       // skips the frames that Ogre could not take
};

// The network of a purse seine ("Seine/Cable"): its cables and free nodes are also pulled
// by the attractor published under the parameter "AttractorName".
class CCableBranchedAttractor : public CCableBranched {
public:
    CCableBranchedAttractor(std::string name_, ISimObjectCreator* creator);

    void ReadCableFile(const std::string& objectName, ISimObjectCreator* creator) override;
    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;

private:
    std::vector<CAttractorBase*> attractors; // borrowed
};
