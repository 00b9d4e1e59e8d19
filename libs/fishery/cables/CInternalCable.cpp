/*
 * Simulates one cable as a chain of elements whose interior nodes are integrated from the forces
 * of their two neighbours. A derivative evaluation clears the per-element force slots, lets each
 * element add to its own pair, then sums the pairs at the nodes and divides by the node masses.
 * The virtual ElementForce is the extension point: sea bed contact and the attractor add to the
 * same slots, and EndForces goes through it too, so the network nodes feel them as well. SetLength
 * supplies the masses, and Adapt uses the strains left by the latest force pass.
 */
#include "cables/CInternalCable.h"

#include "FiniteDrawGuard.h"
#include "IBasicBottom.h"
#include "ICurrentVel.h"
#include "ISimObjectCreator.h"
#include "PhysicalConstants.h"
#include "StringUtils.h"
#include "cables/CAttractor.h"

#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

namespace {

constexpr double kStartLength = 1000.0; // [m], until the first length change
constexpr double kStartMass = 1e10;     // [kg], likewise
const double kZero[3] = {0.0, 0.0, 0.0};

Ogre::Vector3 ToOgre(const double* p) {
    return Ogre::Vector3(static_cast<Ogre::Real>(p[0]), static_cast<Ogre::Real>(p[1]),
                         static_cast<Ogre::Real>(p[2]));
}

} // namespace

CInternalCable::CInternalCable(ISimObjectCreator* creator, const CableElementRecord& record_)
    : record(record_), n(record_.NumElements) {
    // Tested ahead of the resize, where a negative n would turn into a huge size_t.
    if (n < 1)
        creator->RaiseError("The cable " + record.name + " was instantiated with only " +
                            IntToString(n) + " elements, but requires minimum one.");
    elements.resize(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        CCableElDynStiff& e = elements[static_cast<size_t>(k)];
        e.index = k;
        e.name = record.name;
        e.density = record.Density;
        e.fluidDensity = record.FluidRho;
        e.DampingRatio = record.DampingRatio;
        // The fields must be filled before Init, which computes beta, the masses and the first
        // adaptation step from them.
        e.L = kStartLength;
        e.E = record.E;
        e.D = record.D;
        e.MaxTension = record.MaxTension;
        e.MaxStepLength = record.MaxStepLength;
        // Keeps the divisor of the strain (l - L) / L above zero even when a length of 0 is
        // commanded.
        e.minLength = 0.01;
        e.StepSafetyFactor = record.StepSafetyFactor;
        e.MeanTension = record.MeanTension;
        e.AdaptationPeriod = record.AdaptationPeriod;
        e.material = record.MaterialName;
        e.faces = record.NumCableFaces;
        e.DrawScale = record.DrawScale;
        if (!e.Init())
            creator->RaiseError("Could not initialize cable element!");
    }
    // Init has already computed mA and mB, but the start masses are used in their place until
    // SetLength copies the real ones.
    startMass.assign(static_cast<size_t>(n), kStartMass);
    endMass.assign(static_cast<size_t>(n), kStartMass);
    startForce.assign(3 * static_cast<size_t>(n), 0.0);
    endForce.assign(3 * static_cast<size_t>(n), 0.0);
}

CInternalCable::~CInternalCable() = default;

void CInternalCable::FinalSetup(double T, const double*, ISimObjectCreator* creator) {
    // The pointer is to the environment's slot, not to the current object itself, so ElementForce
    // looks through it at each call and sees whatever the slot holds then.
    currentSource = creator->RequireSharedResource<ICurrentVel*>(
        "ICurrentVel", "The current velocity object was not found. This should be set as "
                       "ICurrentVel in the CKvSimMgr object. Either the environment object "
                       "is not in the simulation, or it does not set this pointer.");
    // The first Adapt measures its time step from the setup time.
    lengthTime.Set(T);
}

// Hands out pointers into the caller's arrays and copies nothing, so they are valid only as long
// as those arrays. With n = 4 the block has 18 doubles: node 1 has its position at 3 to 5 and its
// velocity at 9 + 3 = 12 to 14, while nodes -1 and 3 are A and B. With n = 1 the block is never
// touched.
void CInternalCable::Node(int i, const double* posA, const double* velA, const double* posB,
                          const double* velB, const double* block, const double*& pos,
                          const double*& vel) const {
    if (i < 0) {
        pos = posA;
        vel = velA;
    } else if (i >= n - 1) {
        pos = posB;
        vel = velB;
    } else {
        pos = block + 3 * i;
        vel = block + 3 * (n - 1) + 3 * i;
    }
}

void CInternalCable::ZeroAccumulators() {
    // ElementForce adds to its outputs, so without this the forces of the previous evaluation
    // would be counted again.
    for (double& f : startForce)
        f = 0.0;
    for (double& f : endForce)
        f = 0.0;
}

void CInternalCable::ElementForcesAlongTheCable(const double* posA, const double* velA,
                                                const double* posB, const double* velB,
                                                const double* block, double T) {
    for (int k = 0; k < n; ++k) {
        const double *p1, *v1, *p2, *v2;
        // Element k runs from node k - 1 to node k, so element 0 gets A as its first end and
        // element n - 1 gets B as its second.
        Node(k - 1, posA, velA, posB, velB, block, p1, v1);
        Node(k, posA, velA, posB, velB, block, p2, v2);
        ElementForce(k, p1, v1, p2, v2, &startForce[3 * static_cast<size_t>(k)],
                     &endForce[3 * static_cast<size_t>(k)], T);
    }
}

void CInternalCable::IntegrateInteriorNodes(const double* block, double* derivatives) {
    const int interior = n - 1;
    for (int k = 0; k < interior; ++k) {
        const double* vel = block + 3 * interior + 3 * k;
        // Interior node k is the second end of element k and the first end of element k + 1, and
        // carries the mass and force of both.
        const double mass = endMass[static_cast<size_t>(k)] + startMass[static_cast<size_t>(k + 1)];
        for (int j = 0; j < 3; ++j) {
            const double force = endForce[3 * static_cast<size_t>(k) + j] +
                                 startForce[3 * static_cast<size_t>(k + 1) + j];
            derivatives[3 * k + j] = vel[j];
            // The damping is a rate in 1/s that does not depend on the mass: 50 N on 2 kg at 3 m/s
            // with a damping of 1 gives 25 - 3 = 22 m/s^2. The limit acts on each component
            // separately, so a limited acceleration can also change direction.
            derivatives[3 * interior + 3 * k + j] =
                ClampValue(force / mass - vel[j] * record.NumericalDamping, -record.MaxAcceleration,
                           record.MaxAcceleration);
        }
    }
}

void CInternalCable::Derivatives(const double* posA, const double* velA, const double* posB,
                                 const double* velB, const double* block, double* derivatives,
                                 double T) {
    ZeroAccumulators();
    ElementForcesAlongTheCable(posA, velA, posB, velB, block, T);
    IntegrateInteriorNodes(block, derivatives);
}

bool CInternalCable::InitialConditions(const double* posA, const double* velA, const double* posB,
                                       const double* velB, double* block) {
    const int interior = n - 1;
    for (int k = 0; k < interior; ++k) {
        // A and B are not in the block, so the shares start at 1 / n: with n = 4 they are 0.25,
        // 0.5 and 0.75. The cast matters, as integer division would give 0 for every node.
        const double share = static_cast<double>(k + 1) / n;
        for (int j = 0; j < 3; ++j) {
            block[3 * k + j] = posA[j] + (posB[j] - posA[j]) * share;
            block[3 * interior + 3 * k + j] = velA[j] + (velB[j] - velA[j]) * share;
        }
    }
    return true;
}

void CInternalCable::ElementForce(int k, const double* p1, const double* v1, const double* p2,
                                  const double* v2, double* F1, double* F2, double) {
    // The slot can exist and still be empty; the current then keeps its last value, which is zero
    // at the start.
    if (currentSource != nullptr && *currentSource != nullptr) {
        for (int j = 0; j < 3; ++j)
            midpoint[j] = 0.5 * (p1[j] + p2[j]);
        // The basic environment's current is uniform: the same at every midpoint.
        (*currentSource)->GetVelocity(current);
    }
    elements[static_cast<size_t>(k)].ComputeForces(p1, v1, p2, v2, current, record.FluidRho, F1,
                                                   F2);
}

// Computes the end elements anew from the given states instead of reading startForce and endForce,
// so it does not depend on an earlier Derivatives call. The masses do come from the stored arrays.
void CInternalCable::EndForces(double* forceA, double* forceB, double* massA, double* massB,
                               const double* posA, const double* velA, const double* posB,
                               const double* velB, const double* block, double T) {
    // A single element touches both A and B, so one pass serves both; the other branch would
    // compute it twice.
    if (n == 1) {
        ElementForce(0, posA, velA, posB, velB, forceA, forceB, T);
    } else {
        // Takes the force on the interior end of each end element, which is dropped here because
        // Derivatives accounts for it.
        double scratch[3] = {0.0, 0.0, 0.0};
        const double *p, *v;
        Node(0, posA, velA, posB, velB, block, p, v);
        ElementForce(0, posA, velA, p, v, forceA, scratch, T);
        scratch[0] = scratch[1] = scratch[2] = 0.0;
        // With n = 2 this is node 0 again, the one interior node that both end elements share.
        Node(n - 2, posA, velA, posB, velB, block, p, v);
        ElementForce(n - 1, p, v, posB, velB, scratch, forceB, T);
    }
    *massA += startMass.front();
    *massB += endMass.back();
}

void CInternalCable::SetLength(double totalLength) {
    for (int k = 0; k < n; ++k) {
        CCableElDynStiff& e = elements[static_cast<size_t>(k)];
        // Resize leaves the mean tension alone, as Adapt moves it separately. A total of 100 m
        // over 8 elements gives 12.5 m each; a total of 0.04 m would give 0.005 m, which is raised
        // to the minimum of 0.01 m.
        e.Resize(totalLength / n, false);
        // Copied even when Resize finds the length unchanged, so a first command of exactly 1000 m
        // per element also ends the start masses.
        startMass[static_cast<size_t>(k)] = e.mA;
        endMass[static_cast<size_t>(k)] = e.mB;
    }
}

void CInternalCable::Adapt(double T) {
    // Taken once before the loop, so that all elements step over the same interval.
    const double dt = lengthTime.Delta(T, true);
    for (CCableElDynStiff& e : elements)
        e.Adapt(dt);
}

void CInternalCable::RenderInit(Ogre::Root* root) {
    scene = root->getSceneManager("main");
    const double radius = record.D * record.DrawScale;
    for (int e = 0; e < 2; ++e) {
        // Ogre requires unique names for scene nodes, entities and manual objects, so two cables
        // in the scene cannot share a record name, and this can run only once per cable.
        sphereNodes[e] = scene->getRootSceneNode()->createChildSceneNode(
            record.name + "SphereNode" + IntToString(e));
        spheres[e] = scene->createEntity(record.name + "Entity" + IntToString(e), "kvSphere.mesh",
                                         Ogre::RGN_AUTODETECT);
        sphereNodes[e]->attachObject(spheres[e]);
        const Ogre::Real s = static_cast<Ogre::Real>(radius);
        sphereNodes[e]->setScale(s, s, s);
        spheres[e]->setMaterialName(record.MaterialName);
    }
    tube.Build(record.NumCableFaces, n, radius);
    tubeObject = scene->createManualObject(record.name);
    // Set before the mesh begins, since Ogre picks the buffer type for frequent updates when the
    // geometry is defined.
    tubeObject->setDynamic(true);
    tube.BeginMesh(*tubeObject, record.MaterialName.c_str());
    // The new scene node stays at the origin without rotation, so the tube's points are given
    // directly in world coordinates.
    scene->getRootSceneNode()->createChildSceneNode()->attachObject(tubeObject);
}

bool CInternalCable::RenderUpdate(const double* block, const double* posA, const double* posB) {
    // Without RenderInit there is nothing to draw, which counts as success.
    if (tubeObject == nullptr)
        return true;
    // Both ends are tested before either sphere moves, so a bad end leaves the whole drawing as it
    // was.
    if (!FiniteDrawGuard::Drawable(posA, 3) || !FiniteDrawGuard::Drawable(posB, 3))
        return false;
    sphereNodes[0]->setPosition(ToOgre(posA));
    sphereNodes[1]->setPosition(ToOgre(posB));
    for (int k = 0; k < n; ++k) {
        const double *p1, *v1, *p2, *v2;
        // Drawing needs positions only; the zero vector fills the velocity arguments for A and B.
        Node(k - 1, posA, kZero, posB, kZero, block, p1, v1);
        Node(k, posA, kZero, posB, kZero, block, p2, v2);
        const CCableElDynStiff& e = elements[static_cast<size_t>(k)];
        tube.Segment(k, p1, p2, e.t, e.L);
    }
    return tube.UpdateMesh(*tubeObject);
}

CInternalCableWithBottomContact::CInternalCableWithBottomContact(ISimObjectCreator* creator,
                                                                 const CableElementRecord& record_)
    : CInternalCable(creator, record_) {}

void CInternalCableWithBottomContact::FinalSetup(double T, const double* X,
                                                 ISimObjectCreator* creator) {
    CInternalCable::FinalSetup(T, X, creator);
    bottom = creator->RequireSharedResource<IBasicBottom*>(
        "IBasicBottom", "The bottom object was not found. This should be set as IBasicBottom "
                        "in the \t\tCKvSimMgr object. Either the environment object is not in "
                        "the simulation, or it does not set this pointer.");
}

void CInternalCableWithBottomContact::ElementForce(int k, const double* p1, const double* v1,
                                                   const double* p2, const double* v2, double* F1,
                                                   double* F2, double T) {
    CInternalCable::ElementForce(k, p1, v1, p2, v2, F1, F2, T);
    if (bottom == nullptr || *bottom == nullptr)
        return;
    // The sums so far go in with the contact call and its results are written back over F1 and F2,
    // so the base forces must be computed first.
    Vec3 f1{F1[0], F1[1], F1[2]}, f2{F2[0], F2[1], F2[2]};
    (*bottom)->CylinderForce(record.D, Vec3{p1[0], p1[1], p1[2]}, Vec3{p2[0], p2[1], p2[2]},
                             Vec3{v1[0], v1[1], v1[2]}, Vec3{v2[0], v2[1], v2[2]}, f1, f2);
    F1[0] = f1.x;
    F1[1] = f1.y;
    F1[2] = f1.z;
    F2[0] = f2.x;
    F2[1] = f2.y;
    F2[2] = f2.z;
}

CInternalCableWithAttractor::CInternalCableWithAttractor(ISimObjectCreator* creator,
                                                         const CableElementRecord& record_,
                                                         std::string attractorName_)
    : CInternalCableWithBottomContact(creator, record_), attractorName(std::move(attractorName_)) {}

void CInternalCableWithAttractor::FinalSetup(double T, const double* X,
                                             ISimObjectCreator* creator) {
    // Unlike the current and the bottom, the attractor is optional: a null pointer is accepted and
    // tested at each use.
    attractor = creator->FindSharedResource<CAttractorBase>(attractorName);
    CInternalCableWithBottomContact::FinalSetup(T, X, creator);
}

void CInternalCableWithAttractor::Derivatives(const double* posA, const double* velA,
                                              const double* posB, const double* velB,
                                              const double* block, double* derivatives, double T) {
    // Repeats the base sequence instead of calling it, because the pull has to enter after the
    // element forces are summed and before the accelerations are formed.
    ZeroAccumulators();
    ElementForcesAlongTheCable(posA, velA, posB, velB, block, T);
    if (attractor != nullptr)
        for (int k = 0; k < n - 1; ++k) {
            double pull[3];
            // Only interior nodes are visited; A and B get no direct pull from this loop. Adding
            // to endForce of element k is enough, since the integration sums both slots of the
            // node.
            attractor->ComputeForce(pull, block + 3 * k, block + 3 * (n - 1) + 3 * k);
            for (int j = 0; j < 3; ++j)
                endForce[3 * static_cast<size_t>(k) + j] += pull[j];
        }
    IntegrateInteriorNodes(block, derivatives);
}

void CInternalCableWithAttractor::ElementForce(int k, const double* p1, const double* v1,
                                               const double* p2, const double* v2, double* F1,
                                               double* F2, double T) {
    CInternalCableWithBottomContact::ElementForce(k, p1, v1, p2, v2, F1, F2, T);
    if (attractor == nullptr)
        return;
    // In still water, with an end inside the radius held at rest: the attractor carries
    // that end along.
    const bool inA = attractor->IsInside(p1);
    const bool inB = attractor->IsInside(p2);
    // Adds to F1 and F2 on top of the ordinary pass. Only the velocity is replaced for an end
    // inside the radius; the positions stay, and an end outside keeps its own velocity.
    elements[static_cast<size_t>(k)].ComputeForces(p1, inA ? kZero : v1, p2, inB ? kZero : v2,
                                                   kZero, kSeaWaterDensity, F1, F2);
}
