/*
 * Assembles a shank, two fins and a ballast core into one composite along the z axis. The lengths
 * are compared before any body is built, since the ballast is sized by their difference.
 * Registration comes last, with an upright start at rest.
 */
#include "TorpedoAnchor.h"

#include "PhysicalConstants.h"
#include "rigidbody/CHydroSoilCylinder.h"
#include "rigidbody/CHydroSoilPolyplate.h"
#include "rigidbody/CRigidCylinder.h"

#include <OgreRoot.h>
#include <cmath>

TorpedoAnchor::TorpedoAnchor(std::string name_, ISimObjectCreator* creator)
    : Anchor(std::move(name_), creator, false) {
    const double L = ShankLength, P = FlukePointLength;
    if (P > L)
        // The ballast fills the length L - P: a longer fin would give it a negative mass.
        creator->RaiseParameterError("FlukePointLength", "Must not exceed ShankLength.");
    // A radius here, while the bore in ShankMass is a diameter.
    const double bore = ShankDiameter / 2 - ShankThickness;
    // A turn of 2 pi / 3 about (1, 1, 1) takes the x-z plane into the y-z plane.
    const double a = (2.0 * kPi / 3.0) / std::sqrt(3.0);
    Pose shank, fin1, fin2, ballast;
    shank << 0.0, 0.0, L / 2, 0.0, 0.0, 0.0;
    // The plate is outlined in x-y with its point towards +y; a quarter turn about x stands it in
    // x-z with the point towards +z.
    fin1 << 0.0, 0.0, 0.0, kPi / 2, 0.0, 0.0;
    // This rotation vector has length a * sqrt(3) = 2 pi / 3. It carries x to y and y to z, so the
    // plate ends up in y-z, again pointing towards +z.
    fin2 << 0.0, 0.0, 0.0, a, a, a;
    // The centre of the stretch from P to L: for L = 10 and P = 4 the core is 6 long and centred
    // at z = 7.
    ballast << 0.0, 0.0, P + (L - P) / 2, 0.0, 0.0, 0.0;
    composite->AddBody(std::make_unique<rigidbody::CHydroSoilCylinder>(bore, ShankDiameter / 2, L,
                                                                       ShankMass(), 1, Material),
                       shank);
    composite->AddBody(std::make_unique<rigidbody::CHydroSoilPolyplate>(PlateData(creator)), fin1);
    composite->AddBody(std::make_unique<rigidbody::CHydroSoilPolyplate>(PlateData(creator)), fin2);
    composite->AddBody(
        std::make_unique<rigidbody::CRigidCylinder>(
            0.0, bore, L - P, bore * bore * MaterialRho * kPi * (L - P), 0, Material),
        ballast);
    Register(creator, "omega", true);
}

void TorpedoAnchor::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    AttachToScene(root->getSceneManager("main"), creator);
}
