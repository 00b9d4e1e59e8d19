#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"
#include "contact/ContactObject.h"
#include "system/HeaveSpline.h"
#include "system/RingCoRiBoForces.h"

#include <Eigen/Dense>
#include <memory>
#include <string>
#include <vector>

class CEnvironment;
class ICommonComputation;
class ISignalPort;
namespace Ogre {
class SceneNode;
} // namespace Ogre

namespace ZoZiRaVizivevo {
class ConstraintSolver;
namespace Structures {
class RingStructure;
} // namespace Structures
} // namespace ZoZiRaVizivevo

namespace System {

// The floating collar of a net cage: a horizontal ring of one tube or two concentric
// tubes, cut into N straight rigid segments that a private constraint solver moves. The
// ring structure's fixed joints hold neighbouring segments together; weight, buoyancy,
// fluid loads and the connection forces act through the collar's force set.
//
// Around the ring it offers net connections on the inner tube, fastening connections on
// the outer tube and chain connections on the centre line, each with a position and a
// velocity output and a force input (the force on the collar, world frame, z down, N).
// Positions around the ring are angles in the horizontal plane from +x towards +y about the
// ring centre. The collar has no states of its own: the ring structure registers 13 per
// segment ("ringstates"). The segments' places and the connection points are computed once
// per evaluation for its own time and states; the prescribed heave follows its source once
// per accepted step, and so does the contact, so every evaluation within a step sees the
// same.
class SimpleFloatingCollar : public SimObject {
public:
    // Segments of the collar: the constraint solver keys its blocks by element indices below
    // 32768. Connections and measurement points of one kind: far beyond any collar.
    static constexpr int kMaxElements = 32767;
    static constexpr int kMaxConnections = 100000;

    SimpleFloatingCollar(std::string name_, ISimObjectCreator* creator);
    ~SimpleFloatingCollar() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    // The heave memory and the contact, at the start of each accepted step.
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    // A level circle about "InitialPositionNED", at rest.
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    // Looks up the sea environment (required) and creates the force set.
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    const double* ContactPositionOut(double T, const double* X);
    const double* ContactForceOut(double T, const double* X);
    const double* ClosestPositionOut(double T, const double* X);
    const double* ClosestDistanceOut(double T, const double* X);

    // The position of segment i: read from the states at time 0, else as the evaluation
    // cached it (with any prescribed heave).
    Eigen::Vector3d SegmentPosition(int i, double T, const double* X) const;
    Eigen::Vector3d SegmentVelocity(int i, double T, const double* X) const;
    // The point of segment i moved horizontally by e away from the ring centre (+s for the
    // outer tube, 0 for the centre line, -s for the inner tube).
    Eigen::Vector3d OffsetPoint(int i, double e, double T, const double* X) const;

private:
    const double* NetPos(double T, const double* X, int index);
    const double* NetVel(double T, const double* X, int index);
    const double* FastPos(double T, const double* X, int index);
    const double* FastVel(double T, const double* X, int index);
    const double* ChainPos(double T, const double* X, int index);
    const double* ChainVel(double T, const double* X, int index);

    void ReadConnections(ISimObjectCreator* creator, CollarConnections& kind, int count,
                         double offset, const std::string& word, const std::string& angles,
                         const std::string& indices, IndexedOutputFn pos, IndexedOutputFn vel);
    // The connection points' positions and velocities from the segments' places.
    void UpdateConnections(CollarConnections& kind, double T, const double* X);
    // The forces at the connection points from their inputs.
    void ReadConnectionForces(CollarConnections& kind, double T, const double* X);
    // The segments' places and velocities for (T, X) with the heave of the step.
    void UpdateSegmentCaches(double T, const double* X);
    // The segments and the connection points for (T, X), once per evaluation.
    void Kinematics(double T, const double* X);
    void ReadMeasurements(ISimObjectCreator* creator);
    // The measured displacements into the spline's values.
    void ReadDisplacements(double T, const double* X);
    void EvaluateContact(double T, const double* X);
    void EvaluateClosestDistance(double T, const double* X);

    // Parameters.
    int N = 0;
    double timeConstant = 0.0; // T [s]
    double D = 0.0;            // ring diameter [m]
    double d = 0.0;            // tube diameter [m]
    double wall = 0.0;         // tube wall thickness [m]
    double massPerMeter = 0.0; // of one tube [kg/m]
    int tubes = 1;             // n_t
    double s = 0.0;            // radial offset of the two tubes from the ring line [m]
    Eigen::Vector3d centre;    // ring centre [m]
    double E = 0.0, G = 0.0;   // elastic moduli [Pa]
    double zeta = 0.0;         // damping ratio of the joints
    double heaveRAO = -1.0;
    double maxHeaveDelta = 0.0;       // [m]
    double updateInterval = 0.0;      // [s]
    double maxVerticalVelocity = 0.0; // [m/s]
    double integratorStep = 0.0;      // [s]
    double CdTangential = 0.0, CdNormal = 0.0;
    double rho = 0.0, g = 0.0;
    double Ca[3] = {};
    double Cb[3] = {};
    int measurementCount = 0;
    int contactPoints = 0;
    double contactInterval = 0.0; // [s]
    int detectionPoints = 0;

    // Derived.
    double dTheta = 0.0;       // segment angle step [rad]
    double omegaC = 0.0;       // stabilisation rate 1 / (2 pi T) [1/s]
    double L = 0.0;            // segment length pi D / N [m]
    double me = 0.0;           // segment mass of one tube [kg]
    double ro = 0.0, ri = 0.0; // outer and inner tube radii [m]
    double Ve = 0.0;           // displaced volume of one segment of one tube [m^3]

    std::unique_ptr<ZoZiRaVizivevo::ConstraintSolver> solver;
    ZoZiRaVizivevo::Structures::RingStructure* ring = nullptr; // owned by the solver
    RingCoRiBoForces::Parameters forceParameters;

    // Per segment, written by every evaluation.
    std::vector<double> positions;  // 3 per segment [m]
    std::vector<double> velocities; // 3 per segment [m/s]
    // Per segment, the heave and its rate the step's evaluations start from: with measured
    // heave those of the step, with wave heave those at the start of the step before.
    std::vector<double> previousZ, previousZdot;
    std::vector<double> startZ, startZdot;    // wave heave at the start of this step
    ICommonComputation* kinematics = nullptr; // Kinematics

    CollarConnections net, fastening, chain;

    double contactPosition[3] = {0.0, 0.0, 1000.0};
    double contactForce[6] = {};
    int contactSegment = 0;
    double contactReaction[3] = {};
    double nextContactTime = 0.0;
    double closestPosition[3] = {};
    double closestDistance = 0.0;

    // Measured heave: snapped angles, their segments, the "Disp" inputs and the spline.
    std::vector<double> measurementAngles;
    std::vector<int> measurementSegments;
    std::vector<ISignalPort*> displacementPorts;
    std::unique_ptr<HeaveSpline> spline;
    double changeTime = 0.0; // t_c [s]
    double lastFirst = 0.0;  // y_last [m]

    Contact::ContactObject contact;

    CEnvironment* environment = nullptr;

    std::string material;
    std::vector<Ogre::SceneNode*> nodes;
    std::vector<Ogre::SceneNode*> spheres;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};

} // namespace System
