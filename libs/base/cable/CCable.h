#pragma once

#include "CEnvironment.h"
#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <memory>
#include <vector>

class CPrintDuringExec;
class DynamicColouredMesh;
class ICommonComputation;
class ISignalPort;

// A lumped-mass cable between the end points A and B that other objects move. n nodes join
// n + 1 elements of natural length L0 = L / (n + 1); node 0 lies next to A, node n - 1 next
// to B. Each end hauls the cable in or pays it out like a winch ("RetractedLengthA/B" and
// their rates): nodes taken in follow their end point with a tracking gain, and the partly
// taken-in element is replaced by a virtual full-length element in the same stretch ratio.
//
// Element forces: axial elasticity resisting stretch only, internal damping, weight and
// buoyancy (half to each end node), drag with a Reynolds-dependent coefficient (by the
// cross-flow principle: the normal part of the relative flow drives the normal drag, the
// axial part the tangential drag), a lift near the sea bed and soil resistance once the
// element sinks into the bed; water, bed and soil come from the sea environment
// "CSeaEnvironment", which must exist.
//
// Global frame, z down. "ForceA" and "ForceB" are the forces the cable exerts on the
// objects at its ends [N]: a taut cable pulls each end towards the other, and its weight
// pulls both down (+z).
//
// Soil friction and the normal soil resistance switch sign with the node velocity: an
// error-controlled solver is driven to tiny steps by them, a fixed step is the usual choice.
class CCable : public SimObject {
public:
    CCable(std::string name_, ISimObjectCreator* creator);
    ~CCable() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    const double* GetForceA(double T, const double* X);
    const double* GetForceB(double T, const double* X);

private:
    // The common computation: the end ports, the node partition between the winches and the
    // free span, the virtual ends and the forces of the two end elements.
    void UpdateEnds(double T, const double* X);
    // Extends the partial element from node x through the end P (remainder r taken in,
    // changing at the rate s) to a full element in the same stretch ratio: P* and its rate.
    void VirtualEnd(const double* P, const double* x, const double* vP, const double* vx, double r,
                    double s, double* virt, double* virtVel) const;
    // The work of one element, filled by the passes of ElementLoads.
    struct Segment {
        const double* p1; // end 1 [m]
        const double* p2; // end 2 [m]
        const double* v1; // [m/s]
        const double* v2;
        double u1[3], u2[3]; // copies of *v1, *v2 [m/s]
        double e[3];         // unit axis from end 2 to end 1; zero for coincident ends
        double mid[3];       // midpoint [m]
        double f1[3];        // on end 1 [N]
        double f2[3];        // on end 2 [N]
        double D, h;         // sea depth [m]; gap under the element [diameters]
        double G;            // exposed fraction of the cross-section [-]
        double rho;          // water density [kg/m^3]
        double vf[3];        // water velocity at the exposed part [m/s]
        double bp, fs, rs;   // soil bearing pressure, friction stress [Pa], density [kg/m^3]
    };
    // The drag on one end of an element: its relative water velocity r, split into the
    // axial part a e and the normal part n of size t, and the drag coefficients.
    struct DragEnd {
        double r[3], n[3]; // [m/s]
        double r2;         // |r|^2 [m^2/s^2]
        double a, t;       // [m/s]
        double Re;         // of the cross flow [-]
        double cn, ct;     // [-]
    };
    // The work of the passes over a batch of elements, sized once: the elements, the ends
    // of those in water (two each), and the lists of the elements in water, near the bed
    // (positions in the water list) and in the bed, and of the drag ends inside and outside
    // the usual Reynolds range.
    struct Batch {
        explicit Batch(size_t size);
        std::vector<Segment> segments;
        std::vector<DragEnd> ends;
        std::vector<int> wet, lift, soil, usual, others;
        int wetCount = 0, liftCount = 0, soilCount = 0;
    };
    // The forces of the first count elements of the batch, whose ends p1, p2, v1, v2 are set,
    // in flat passes: axis and axial force; the weight and the water and the bed at each
    // midpoint; drag; lift near the bed; soil contact.
    void ElementLoads(double T, const double* X, Batch& batch, int count) const;
    // The weight, the environment's answers at each midpoint (each asked once per element),
    // and the lists of the batch.
    void Surroundings(double T, const double* X, Batch& batch, int count) const;
    [[noreturn]] void NonFiniteState(double T, int node) const;

    // Parameters.
    double L;    // unstretched length [m]
    int n;       // number of nodes
    double d;    // diameter [m]
    double At;   // tensile cross-section area [m^2]
    double Ad;   // displaced cross-section area [m^2]
    double w;    // mass per metre [kg/m]
    double E;    // Young's modulus [Pa]
    double dh;   // hydrodynamic diameter [m]
    double zeta; // damping ratio [-]

    // Derived constants.
    double L0;           // element length [m]
    double invD;         // 1 / d [1/m]
    double invM;         // inverse node mass [1/kg]
    double Md;           // dry element mass [kg]
    double Ms;           // submerged element mass [kg]
    double EA;           // axial stiffness [N]
    double c;            // axial damping constant [N s/m]
    double kStretch;     // EA / L0, axial force per metre of stretch [N/m]
    double dryHalf;      // half the dry element weight [N]
    double wetHalf;      // half the submerged element weight [N]
    double kDrag;        // 0.25 dh L0, drag (and lift) force per rho G v^2 [m^2]
    double kReynolds;    // dh / kinematic viscosity [s/m]
    double soilBearing;  // d L0 / 2, the bearing area of half an element [m^2]
    double soilBuoyancy; // g Ad L0 / 2, per soil density of a sunk element [N m^3/kg]

    // Per evaluation, written by UpdateEnds.
    double posA[3], velA[3], posB[3], velB[3]; // [m], [m/s]
    int nA = 0, nB = 0;                        // nodes taken in at A and at B
    double remA = 0.0, remB = 0.0;             // taken-in length beyond nA L0, nB L0 [m]
    double virtA[3], virtVelA[3], virtB[3], virtVelB[3];
    double forceA[3] = {0.0, 0.0, 0.0}, forceB[3] = {0.0, 0.0, 0.0}; // on the ends [N]
    double forceFirst[3], forceLast[3]; // of the end elements on the first, last free node [N]

    ISignalPort* PositionA = nullptr;
    ISignalPort* PositionB = nullptr;
    ISignalPort* VelocityA = nullptr;
    ISignalPort* VelocityB = nullptr;
    ISignalPort* RetractedLengthA = nullptr;
    ISignalPort* RetractedLengthB = nullptr;
    ISignalPort* RetractedSpeedA = nullptr;
    ISignalPort* RetractedSpeedB = nullptr;
    ICommonComputation* computation = nullptr;
    std::vector<int> posIndex, velIndex;
    Batch freeSpan{0};    // the free elements between the first and the last free node
    Batch endElements{2}; // the two end elements, or the one element between the ends
    CEnvironment* environment = nullptr; // borrowed
    CPrintDuringExec* logger = nullptr;  // borrowed; null without the engine
    bool clampReported = false;
    std::unique_ptr<DynamicColouredMesh> white, grey;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};
