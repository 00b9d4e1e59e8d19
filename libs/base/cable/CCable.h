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
    // One element's forces in stages: the axial force and geometry, the water and the bed
    // at its midpoint with its weight, drag and lift, soil contact.
    struct Element {
        const double* p1; // end 1 [m]
        const double* p2; // end 2 [m]
        const double* v1; // [m/s]
        const double* v2;
        double e[3];  // unit axis from end 2 to end 1; zero for coincident ends
        Vec3 mid;     // midpoint [m]
        bool wet;     // below the wave surface
        double D, h;  // sea depth [m]; gap under the element [diameters]
        Vec3 vf;      // water velocity at the exposed part [m/s]
        double rho;   // [kg/m^3]
        double f1[3]; // on end 1 [N]
        double f2[3]; // on end 2 [N]
    };
    void Axial(Element& el) const;
    void Surroundings(double T, const double* X, Element& el) const;
    void Hydrodynamics(Element& el) const;
    void Soil(Element& el) const;
    // The forces of one element on its two ends, f1 on (p1, v1) and f2 on (p2, v2).
    void ElementForce(double T, const double* X, const double* p1, const double* p2,
                      const double* v1, const double* v2, double* f1, double* f2) const;
    // The drag on one end for the relative velocity r of the water and the element axis e.
    void CableElementDrag(double rho, double G, const double* r, const double* e,
                          double* out) const;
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
    double L0;   // element length [m]
    double invD; // 1 / d [1/m]
    double invM; // inverse node mass [1/kg]
    double Md;   // dry element mass [kg]
    double Ms;   // submerged element mass [kg]
    double EA;   // axial stiffness [N]
    double c;    // axial damping constant [N s/m]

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
    std::vector<Element> elements;       // the free elements' work, sized once
    CEnvironment* environment = nullptr; // borrowed
    CPrintDuringExec* logger = nullptr;  // borrowed; null without the engine
    bool clampReported = false;
    std::unique_ptr<DynamicColouredMesh> white, grey;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};
