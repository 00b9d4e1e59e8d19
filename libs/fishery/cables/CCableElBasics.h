#pragma once

#include "PhysicalConstants.h"

#include <string>

namespace Ogre {
class Root;
}

// One straight segment of a lumped-mass cable between nodes A and B (world frame, z
// down, the still-water surface at z = 0). It gives the forces at its two ends: axial
// tension with material damping (none in compression), weight less buoyancy, and
// quadratic tangential and normal drag (Ct, Cn) on the velocity through the water; and
// the lumped end masses (half the element's mass and added mass each) that the owner
// gives its nodes. Forces are added into the caller's FA and FB: the tension pulls A
// towards B and B towards A. The owner sets the physical values, then calls Init. No
// virtual destructor: owners keep and delete elements by their exact type.
// The operations keep the slot order of the element kinds, without a destructor slot.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class CCableElBasics {
public:
    CCableElBasics();

    // Adds the element's forces on its ends to FA and FB; the fluid density applies to
    // the submerged share of the element.
    virtual void ComputeForces(const double* posA, const double* velA, const double* posB,
                               const double* velB, const double* current, double fluidRho,
                               double* FA, double* FB);
    virtual void ResetFluidDensity();
    virtual void UpdateMasses();
    // Checks the values and derives the constants; false when a value is invalid.
    virtual bool Init();
    virtual void SetLength(double x);
    // The element's own tube drawing; the cables of this library draw their elements
    // themselves, so these do nothing.
    virtual void RenderInit(Ogre::Root* root);
    virtual void RenderUpdate(const double* posA, const double* posB);
    virtual void AddAxialForce(double* FA, double* FB);

    int index = -1;
    std::string name;
    double L = 0.0;                         // unstretched length [m]
    double D = 0.0;                         // diameter [m]
    double E = 0.0;                         // modulus of elasticity [Pa]
    double density = 0.0;                   // of the material [kg/m^3]
    double W = 0.0;                         // weight of a point load, half at each end [N]
    double Ct = 0.03;                       // tangential drag coefficient
    double Cn = 1.2;                        // normal drag coefficient
    double fluidDensity = kSeaWaterDensity; // as last used [kg/m^3]
    double minLength = -1.0;                // lower bound of L [m]
    double MaxTension = 0.0;                // [N]
    double DampingRatio = 0.0;              // material damping ratio
    double A = 0.0;                         // cross section [m^2]
    double EA = 0.0;                        // axial stiffness [N]
    double cd = 0.0;                        // material damping [N s/m], negative
    double mA = 0.0, mB = 0.0;              // end masses [kg]
    double massPerLengthA = 0.0, massPerLengthB = 0.0;     // [kg/m]
    double wA = 0.0, wB = 0.0;                             // end weights in water [N, +z]
    double weightPerLengthA = 0.0, weightPerLengthB = 0.0; // [N/m]
    double t[3] = {1.0, 0.0, 0.0};                         // unit direction A to B
    double l = 1.0;                                        // actual length [m]
    double s = 0.0;                  // t . (velA - velB) [m/s], positive when the ends approach
    double vr[3] = {0.0, 0.0, 0.0};  // mean end velocity through the water [m/s]
    double u = 0.0;                  // tangential speed [m/s]
    double vt[3] = {0.0, 0.0, 0.0};  // tangential velocity [m/s]
    double vnA[3] = {0.0, 0.0, 0.0}; // normal velocities of the ends [m/s]
    double vnB[3] = {0.0, 0.0, 0.0};
    double vnAMagnitude = 0.0, vnBMagnitude = 0.0;
    double kt = 0.0, kn = 0.0; // drag factors [kg/m^2]
    std::string material = "WhiteNoLighting";
    int faces = 5;
    double DrawScale = 1.0;
    double tubeRadius = 0.0; // [m]

protected:
    // Effective fluid density, direction, length rate and relative velocities.
    void UpdateGeometry(const double* posA, const double* velA, const double* posB,
                        const double* velB, const double* current, double fluidRho);
    void SetDragFactors();
};
#pragma GCC diagnostic pop
