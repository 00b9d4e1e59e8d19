#pragma once

#include "rigid_elements/JointConstraint.h"

#include <string>
#include <vector>

class ISimObjectCreator;
namespace Ogre {
class ManualObject;
class Root;
} // namespace Ogre

namespace ZoZiRaVizivevo {

class ConstraintSolver;

namespace Structures {

// The floating collar's ring as rigid elements for the constraint solver: N straight tube
// segments on a circle, each pair of neighbours and the last and the first tied by a fixed
// joint whose weights follow from the tube's axial, bending and torsional stiffness.
//
// Each segment has 13 states: position (3), velocity (3), orientation quaternion (4, w
// first), angular velocity (3). Once placed, a segment's body axis 1 points radially
// outwards, axis 2 upwards (-z) and axis 3 along the ring towards increasing angle; the
// joint points lie on axis 3 at +-L/2.
class RingStructure : public JointConstraint {
public:
    struct Parameters {
        int N = 0;                           // segment count
        double omegaC = 0.0;                 // stabilisation rate [1/s]
        double zetaOmegaC = 0.0;             // damping ratio times omegaC [1/s]
        double D = 0.0;                      // ring diameter [m]
        double EA = 0.0;                     // axial stiffness [N]
        double K1 = 0.0, K2 = 0.0;           // bending stiffnesses [N m^2]
        double K3 = 0.0;                     // torsional stiffness [N m^2]
        double m1 = 0.0, m2 = 0.0, m3 = 0.0; // segment masses along its body axes [kg]
        double J1 = 0.0, J2 = 0.0, J3 = 0.0; // moments about them [kg m^2]
    };

    // Registers the state block "<name>states" of 13 N states with the creator and adds the
    // N segments to the solver in ring order. The solver owns the structure.
    RingStructure(ConstraintSolver* owner, ISimObjectCreator* creator, const Parameters& parameters,
                  const std::string& name);

    // Fixed joints i -> i + 1 for i < N - 1, then N - 1 -> 0.
    void Evaluate(double t, const double* states) override;
    // A level circle about the centre (3 doubles) at rest, written into values at the
    // structure's state indices.
    virtual void InitialConditions(double* values, const double* centre) const;
    // A striped tube of the given diameter, one section per half segment.
    virtual void RenderInit(Ogre::Root* root, double tubeDiameter);
    // False, and the tube kept as it was, when a segment's pose is not finite.
    virtual bool RenderUpdate();
    virtual void Build(ConstraintSolver* owner, ISimObjectCreator* creator,
                       const Parameters& parameters, const std::string& name);

    // The segments in ring order (the solver owns them).
    const std::vector<RigidElement*>& Segments() const { return segments; }
    int FirstState() const { return firstState; }
    double SegmentLength() const { return L; }

    Parameters parameters;
    double L = 0.0;                      // segment length, the arc length pi D / N [m]
    double wa = 0.0;                     // EA / (omegaC^2 L)
    double w1 = 0.0, w2 = 0.0, w3 = 0.0; // K_k / (omegaC^2 L)

private:
    FixedJoint Joint(int first, int second, bool closing) const;

    std::vector<RigidElement*> segments;
    int firstState = 0;
    float tubeRadius = 0.0f;
    Ogre::ManualObject* tube = nullptr;
    float circle[15][2] = {};
};

} // namespace Structures
} // namespace ZoZiRaVizivevo
