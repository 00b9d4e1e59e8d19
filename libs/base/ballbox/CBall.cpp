/*
 * Simulates spheres inside a moving box, with linear springs for contacts between spheres and
 * against the six faces. ComputeForces derives the contact sums, the wall and weight terms and the
 * total output force from one state. It is registered as a common computation, and both OdeFcn and
 * GetForceOut request it through the forces handle before they read those results. Positions and
 * velocities are stored three per sphere, so sphere i begins at offset 3 * i. Drawing uses one
 * scene node per sphere and moves it from the position state.
 */
#include "CBall.h"

#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"

#include <Eigen/Geometry>
#include <OgreEntity.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>

CBall::CBall(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    creator->RegisterInputPort("BoxPos", 3, &BoxPos);
    creator->RegisterInputPort("BoxRot", 3, &BoxRot);
    creator->GetInt("Count", &Count);
    // Refused before anything is sized by it.
    if (Count <= 0)
        creator->RaiseParameterError("Count", "Must be an integer number greater than zero.");
    RequireCountAtMost(*creator, "Count", Count, kMaxElementCount);
    const size_t n = static_cast<size_t>(Count);
    // Sized before the reads below, which write Count values through the raw pointers.
    masses.assign(n, 0.0);
    radii.assign(n, 0.0);
    stiffnesses.assign(n, 0.0);
    creator->GetDouble("Gravity", &Gravity);
    creator->GetDoubleArray("Masses", masses.data(), Count, nullptr);
    creator->GetDoubleArray("Stiffnesses", stiffnesses.data(), Count, nullptr);
    creator->GetDoubleArray("Radii", radii.data(), Count, nullptr);
    creator->GetDoubleArray("BoxDimensions", dimensions, 3, nullptr);
    creator->RegisterOutputPort("Pos", 3 * Count, AsOutputFn(&CBall::PositionOutput));
    creator->RegisterOutputPort("Vel", 3 * Count, AsOutputFn(&CBall::VelocityOutput));
    creator->RegisterOutputPort("ForceOut", 3, AsOutputFn(&CBall::GetForceOut));
    creator->RegisterCommonComputation(AsCommonFn(&CBall::ComputeForces), &forces);
    positionIndex = creator->RegisterState("Pos", 3 * Count, nullptr);
    velocityIndex = creator->RegisterState("Vel", 3 * Count, nullptr);
    wallTerms = Eigen::VectorXd::Zero(3 * Count);
    contacts = Eigen::VectorXd::Zero(3 * Count);
    // Written as a negated comparison so that NaN is refused too; "Gravity <= 0.0" would let it
    // through. The checks in the loop do the same.
    if (!(Gravity > 0.0))
        creator->RaiseParameterError("Gravity", "Must be a real number greater than zero.");
    for (size_t i = 0; i < n; ++i) {
        if (!(masses[i] > 0.0))
            creator->RaiseParameterError("Masses", "Must be real numbers greater than zero.");
        if (!(stiffnesses[i] > 0.0))
            creator->RaiseParameterError("Stiffnesses", "Must be real numbers greater than zero.");
        if (!(radii[i] > 0.0))
            creator->RaiseParameterError("Radii", "Must be real numbers greater than zero.");
    }
    // The outward normals in the box's own axes. Faces j and 5 - j lie opposite each other.
    normals[0] = {0, 0, 1};
    normals[1] = {1, 0, 0};
    normals[2] = {0, 1, 0};
    normals[3] = {0, -1, 0};
    normals[4] = {-1, 0, 0};
    normals[5] = {0, 0, -1};
    creator->GetStringDefault("Material", &material, "Simple/Black");
    creator->GetStringDefault("Mesh", &mesh, "kvSphere.mesh");
    creator->GetDoubleDefault("Scale", &scale, 1.0);
}

CBall::~CBall() = default;

void CBall::ComputeForces(double T, const double* X) {
    const int n = Count;
    auto P = [&](int i) { return Eigen::Map<const Eigen::Vector3d>(X + positionIndex + 3 * i); };

    // Sphere on sphere: the series stiffness of the two times the overlap.
    contacts.setZero();
    // Starting l at i + 1 visits each pair once and leaves out a sphere against itself.
    for (int i = 0; i < n; ++i)
        for (int l = i + 1; l < n; ++l) {
            const Eigen::Vector3d d = P(i) - P(l);
            const double d2 = d.squaredNorm();
            // Coinciding centres have no direction. The 1.0 avoids a division by zero, and as d is
            // then zero the pair adds no force.
            const double e = d2 > 0.0 ? std::sqrt(d2) : 1.0;
            // Zero or negative: minus the overlap. Radii of 0.5 and 0.5 at a distance of 0.8 give
            // g = -0.2; stiffnesses of 100 and 100 in series give k = 50, so delta is a push of 10
            // on sphere i, away from l.
            const double g = e <= radii[i] + radii[l] ? e - radii[i] - radii[l] : 0.0;
            const double k = stiffnesses[i] * stiffnesses[l] / (stiffnesses[i] + stiffnesses[l]);
            const Eigen::Vector3d delta = -k * g * d / e;
            // Equal and opposite parts, so the contacts between spheres cancel over the whole set
            // and forceOut can leave them out.
            contacts.segment<3>(3 * i) += delta;
            contacts.segment<3>(3 * l) -= delta;
        }

    const double* b = BoxPos->GetValues(T, X);
    const double* rot = BoxRot->GetValues(T, X);
    const Eigen::Vector3d B(b[0], b[1], b[2]);
    // The angles are in radians and are applied about the fixed axes: x first, then y, then z.
    const Eigen::Matrix3d R = (Eigen::AngleAxisd(rot[2], Eigen::Vector3d::UnitZ()) *
                               Eigen::AngleAxisd(rot[1], Eigen::Vector3d::UnitY()) *
                               Eigen::AngleAxisd(rot[0], Eigen::Vector3d::UnitX()))
                                  .toRotationMatrix();
    const Eigen::Map<const Eigen::Vector3d> D(dimensions);
    forceOut[0] = forceOut[1] = forceOut[2] = 0.0;
    for (int i = 0; i < n; ++i) {
        Eigen::Vector3d S = Eigen::Vector3d::Zero();
        for (int j = 0; j < 6; ++j) {
            const Eigen::Vector3d Rn = R * normals[j];
            Eigen::Vector3d nHat = Rn;
            if (nHat.squaredNorm() > 0.0)
                nHat.normalize();
            // A normal has one non-zero component, so the product picks the box's extent along
            // that axis. Dimensions (4, 2, 6) with the normal (0, -1, 0) give 1.
            const double half = std::fabs(D.dot(normals[j])) / 2.0;
            const Eigen::Vector3d C = B + half * Rn;
            // Signed distance from the sphere's centre to the face's plane, positive while the
            // centre is on the box's side of it; sigma is then -1.
            const double g = (C - P(i)).dot(nHat);
            const int sigma = g > 0.0 ? -1 : (g < 0.0 ? 1 : 0);
            // The first sphere evaluated fixes on which side of each face the inside lies.
            if (sides[j] == 0)
                sides[j] = sigma != 0 ? sigma : 1;
            // From the face's plane to the sphere's centre, at right angles to the face, so H is
            // the distance between them.
            const Eigen::Vector3d V = -g * nHat;
            const double V2 = V.squaredNorm();
            const double H = V2 > 0.0 ? std::sqrt(V2) : 1.0;
            double magnitude;
            // On the inner side the magnitude is zero or negative, which turns V towards the wall.
            // With radius 0.5 and stiffness 100, a centre 0.3 inside presses on the wall with 100
            // * 0.2 = 20, and one 0.1 beyond it with 100 * 0.6 = 60, so the push back keeps
            // growing with depth.
            if (sigma == sides[j])
                magnitude = H > radii[i] ? 0.0 : stiffnesses[i] * (H - radii[i]);
            else
                magnitude = stiffnesses[i] * (radii[i] + H); // the centre passed through
            S += V * magnitude / H;
        }
        // The term has the opposite sign of the force on the sphere. OdeFcn subtracts it, which
        // drives the sphere back from the wall and lets the weight act towards +z.
        const Eigen::Vector3d term = S - Eigen::Vector3d(0.0, 0.0, masses[i] * Gravity);
        wallTerms.segment<3>(3 * i) = term;
        for (int c = 0; c < 3; ++c)
            forceOut[c] += term(c);
    }
}

void CBall::OdeFcn(double T, const double* X, double* dXdT, bool) {
    // Has to come first: contacts and wallTerms hold the values of whichever state was computed
    // last.
    forces->Compute(T, X);
    for (int i = 0; i < 3 * Count; ++i) {
        dXdT[positionIndex + i] = X[velocityIndex + i];
        // Three entries belong to one sphere, so i / 3 finds its mass: i = 7 is the y component of
        // sphere 2.
        dXdT[velocityIndex + i] = (contacts(i) - wallTerms(i)) / masses[i / 3];
    }
}

const double* CBall::GetForceOut(double T, const double* X) {
    forces->Compute(T, X);
    // Points at the member array, which the next computation overwrites.
    return forceOut;
}

const double* CBall::PositionOutput(double, const double* X) {
    return X + positionIndex;
}

const double* CBall::VelocityOutput(double, const double* X) {
    return X + velocityIndex;
}

void CBall::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    sceneMgr = root->getSceneManager("main");
    for (int i = 0; i < Count; ++i) {
        Ogre::Entity* entity = sceneMgr->createEntity(mesh);
        entity->setMaterialName(material, Ogre::RGN_AUTODETECT);
        Ogre::SceneNode* node = sceneMgr->getRootSceneNode()->createChildSceneNode(
            name + "FollowNode" + std::to_string(i), Ogre::Vector3::ZERO,
            Ogre::Quaternion::IDENTITY);
        node->attachObject(entity);
        // The factor is the diameter, so with Scale 1 a mesh of unit diameter is drawn at its true
        // size; Scale makes up for a mesh of another size.
        const float s = static_cast<float>(2.0 * radii[i] * scale);
        node->setScale(s, s, s);
        nodes.push_back(node);
        entities.push_back(entity);
    }
}

void CBall::RenderUpdate(double T, const double* X) {
    // One check covers the coordinates of the whole set: if it fails, no sphere moves in this
    // frame, and the drawn positions stay consistent with each other.
    if (!drawGuard.Check(T, X + positionIndex, 3 * static_cast<size_t>(Count)))
        return;
    for (int i = 0; i < Count; ++i) {
        const double* p = X + positionIndex + 3 * i;
        nodes[i]->setPosition(static_cast<float>(p[0]), static_cast<float>(p[1]),
                              static_cast<float>(p[2]));
    }
}
