// The population in the 3-D view: its cage, each fish as a short line along its swimming
// direction and a cloud of flow particles whose emitters follow the current, slowed in and
// behind the cage and coloured by the wake of given objects.
#include "CEnvironment.h"
#include "DynamicColouredMesh.h"
#include "FishPopulation.h"
#include "ISignalPort.h"
#include "ISimObjectCreator.h"
#include "ParameterChecks.h"
#include "StringUtils.h"
#include "TimeReached.h"
#include "VectorHelpers.h"

#include <OgreManualObject.h>
#include <OgreParticleAffector.h>
#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <algorithm>
#include <cmath>

// Must run before WakeFlowFactor can be used: it registers the ports that function dereferences.
// With GetWakeEffect false it returns early, so those ports stay null and wakeObjects stays empty.
void FishPopulation::ReadWakeParameters(ISimObjectCreator* creator) {
    creator->GetBoolDefault("GetWakeEffect", &GetWakeEffect, false);
    if (!GetWakeEffect)
        return;
    creator->GetIntDefault("NumberOfWakeObjects", &NumberOfWakeObjects, 0);
    // A negative count is checked as 0 here and again where the port list is sized, so it means no
    // wake objects.
    RequireCount(*creator, "NumberOfWakeObjects", std::max(0, NumberOfWakeObjects), 0,
                 kMaxWakeObjects);
    // WakeObjectDiameter is halved to a radius in metres, while the Full and Start values are
    // plain factors on that radius. With a diameter of 50, Full 1.0 and Start 1.2, the wake is
    // full up to 25 m from its axis and gone at 30 m.
    double diameter = 0.0;
    creator->GetDouble("WakeObjectDiameter", &diameter);
    wakeRadius = 0.5 * diameter;
    creator->GetDouble("WakeObjectDiameterFull", &WakeObjectDiameterFull);
    creator->GetDouble("WakeObjectDiameterStart", &WakeObjectDiameterStart);
    creator->GetDouble("WakeObjectDepth", &WakeObjectDepth);
    creator->GetDouble("WakeObjectDepthFull", &WakeObjectDepthFull);
    creator->GetDouble("WakeObjectDepthStart", &WakeObjectDepthStart);
    // The wake's fall-off divides by these differences.
    if (WakeObjectDiameterStart == WakeObjectDiameterFull)
        creator->RaiseParameterError("WakeObjectDiameterStart",
                                     "must differ from WakeObjectDiameterFull, both are " +
                                         DoubleToString(WakeObjectDiameterFull, 6));
    if (WakeObjectDepthStart == WakeObjectDepthFull)
        creator->RaiseParameterError("WakeObjectDepthStart",
                                     "must differ from WakeObjectDepthFull, both are " +
                                         DoubleToString(WakeObjectDepthFull, 6));
    creator->RegisterInputPort("WakeDirection", 1, &wakeDirection);
    creator->RegisterInputPort("WakeRatio", 1, &wakeRatio);
    // Sized once before the loop because the address of each element is handed to the creator;
    // growing the vector afterwards would move the elements and leave those addresses dangling.
    wakeObjects.assign(static_cast<size_t>(std::max(0, NumberOfWakeObjects)), nullptr);
    for (int i = 0; i < NumberOfWakeObjects; ++i)
        creator->RegisterInputPort("WakeObjectPos" + IntToString(i + 1), 3,
                                   &wakeObjects[static_cast<size_t>(i)]);
    creator->GetDoubleDefault("MaxVisValue", &MaxVisValue, 1.0);
    RequirePositive(*creator, "MaxVisValue", MaxVisValue);
    creator->GetBoolDefault("VisReduction", &VisReduction, true);
    creator->RegisterInputPort("WakeValue", 1, &wakeValue);
    creator->GetDoubleDefault("WakeObjectFlowReductionPower", &WakeObjectFlowReductionPower, 1.0);
}

// Gives each object a weight from three linear ramps (along the wake, sideways, in depth), sums
// the weights into P and returns ratio to the power P. Overlapping wakes therefore multiply their
// reductions. Call it only with GetWakeEffect on, since the direction and ratio ports are
// dereferenced unchecked.
double FishPopulation::WakeFlowFactor(double T, const double* X, const double* p) {
    const double theta = wakeDirection->GetValues(T, X)[0];
    const double ratio = wakeRatio->GetValues(T, X)[0];
    const double R = wakeRadius, Rs = R * WakeObjectDiameterStart, Rf = R * WakeObjectDiameterFull;
    const double cs = std::cos(theta), sn = std::sin(theta);
    double P = 0.0;
    for (ISignalPort* object : wakeObjects) {
        const double* q = object->GetValues(T, X);
        // a is how far the object lies ahead of p along theta, c the sideways distance from the
        // wake axis. A negative a puts p beyond the object, inside its wake.
        const double a = (q[0] - p[0]) * cs + (q[1] - p[1]) * sn;
        const double c = std::abs((q[1] - p[1]) * cs - (q[0] - p[0]) * sn);
        // The object's third signal value is not used as a position but scales both depth limits,
        // so a value of 0 or less switches that object's wake off.
        const double start = q[2] * WakeObjectDepthStart, full = q[2] * WakeObjectDepthFull;
        // Written as a negated conjunction so that a NaN in the object's signal also skips the
        // object instead of spreading into the sum.
        if (!(a < R && q[2] > 0.0 && c < Rs && p[2] < start))
            continue;
        // Falls linearly from 1 at Rf to 0 at Rs. With Rf = 25 and Rs = 30, a point 27.5 m off the
        // axis gets 2.5 / 5 = 0.5. The test above has already ensured c < Rs, so the value stays
        // above 0.
        const double fl = c < Rf ? 1.0 : (Rs - c) / (Rs - Rf);
        const double fv = p[2] < full ? 1.0 : (start - p[2]) / (start - full);
        // Rises from 0 at one radius before the object to 1 at one radius past it and then stays
        // 1, so the wake has no downstream end.
        const double fa = a < -R ? 1.0 : (R - a) / (2.0 * R);
        // The factor 2 makes the weight 1 at the object's centre, where fa is 0.5, when the power
        // is 1 and the other ramps are full. A ratio of 0.8 then gives 0.8 at the centre and 0.8
        // squared = 0.64 farther down the wake.
        P += 2.0 * std::pow(fa * fv * fl, WakeObjectFlowReductionPower);
    }
    return std::pow(ratio, P);
}

// Expects VisParticleGridSize to have been read already and its first spacing to be above 0, which
// RenderInit ensures. Fills the lattice that CreateParticleCloud and UpdateFlowParticles walk
// through.
void FishPopulation::ReadParticleParameters(ISimObjectCreator* creator) {
    creator->GetDoubleArray("VisParticleGridOrigin", VisParticleGridOrigin, 3, nullptr);
    creator->GetDoubleArray("VisParticleGridDimensions", VisParticleGridDimensions, 3, nullptr);
    creator->GetDoubleArray("VisParticleSize", VisParticleSize, 2, nullptr);
    creator->GetDouble("VisParticleMultiplier", &VisParticleMultiplier);
    creator->GetDouble("VisParticleSpeedMultiplier", &VisParticleSpeedMultiplier);
    // The sign selects the mode and the magnitude is a time in seconds: a negative value adapts
    // the lifetime to the current, with the magnitude as both upper limit and re-adaptation
    // interval.
    creator->GetDoubleDefault("VisParticleTimeToLive", &VisParticleTimeToLive, -60.0);
    creator->GetDouble("VisParticleFadeRate", &VisParticleFadeRate);
    // A quota per emitter, multiplied by the lattice size for the whole system; a negative value
    // counts as 0. The size check below multiplies in double because the product can exceed an
    // int: 60000 emitters times 100000 is 6e9.
    creator->GetInt("VisParticleQuota", &VisParticleQuota);
    creator->GetDouble("VisParticleAngleSpread", &VisParticleAngleSpread);
    creator->GetDoubleArray("VisParticleColorRange", VisParticleColorRange, 3, nullptr);
    creator->GetStringDefault("VisParticleEmitter", &VisParticleEmitter, "Point");
    creator->GetDoubleDefault("VisParticleFlowReduction", &VisParticleFlowReduction, -1.0);
    // The first spacing is not tested here because the caller has done so. The negated form also
    // refuses NaN.
    if (!(VisParticleGridSize[1] > 0.0 && VisParticleGridSize[2] > 0.0))
        creator->RaiseParameterError("VisParticleGridSize",
                                     "all three spacings must be above 0, got " +
                                         DoubleToString(VisParticleGridSize[1], 6) + " and " +
                                         DoubleToString(VisParticleGridSize[2], 6));
    if (!Fish::MakeEmitterLattice(VisParticleGridSize, VisParticleGridOrigin,
                                  VisParticleGridDimensions, lattice))
        creator->RaiseParameterError(
            "VisParticleGridSize",
            "with VisParticleGridDimensions it gives 65536 emitters or more; a particle "
            "system holds at most 65535");
    // The particle system sets its whole pool aside at once.
    RequireSize(*creator, "VisParticleQuota",
                static_cast<double>(lattice.Size()) * std::max(0, VisParticleQuota),
                kMaxFlowParticles, "particles (emitters times quota)");
}

// Builds one emitter per lattice point on a system made from the template, after neutralising the
// template's affectors and dropping its emitters. Needs the lattice from ReadParticleParameters.
void FishPopulation::CreateParticleCloud(Ogre::SceneManager* scene) {
    particles = scene->createParticleSystem(name + "Cloud", "BottomCloud");
    particles->setDefaultDimensions(static_cast<Ogre::Real>(VisParticleSize[0]),
                                    static_cast<Ogre::Real>(VisParticleSize[1]));
    // The template's affectors stand still.
    for (unsigned short a = 0; a < particles->getNumAffectors(); ++a) {
        Ogre::ParticleAffector* affector = particles->getAffector(a);
        const Ogre::String& type = affector->getType();
        if (type == "Scaler") {
            affector->setParameter("rate", "0");
        } else if (type == "ColourFader") {
            for (const char* channel : {"red", "green", "blue"})
                affector->setParameter(channel, "0");
            // The fader adds its value to the alpha each second, so the rate is negated: a
            // positive VisParticleFadeRate makes particles fade out.
            affector->setParameter("alpha", DoubleToString(-VisParticleFadeRate, 4));
        } else if (type == "LinearForce") {
            affector->setParameter("force_vector", "0 0 0");
        } else if (type == "DirectionRandomiser") {
            affector->setParameter("randomness", "0");
            affector->setParameter("scope", "0");
            affector->setParameter("keep_velocity", "true");
        } else if (type == "Rotator") {
            for (const char* range : {"rotation_speed_range_start", "rotation_speed_range_end",
                                      "rotation_range_start", "rotation_range_end"})
                affector->setParameter(range, "0");
        }
    }
    // The template's own emitters must go, otherwise they would emit alongside the lattice and
    // take particles from the shared quota.
    particles->removeAllEmitters();
    scene->getRootSceneNode()->createChildSceneNode()->attachObject(particles);
    particles->setParticleQuota(static_cast<size_t>(lattice.Size()) *
                                static_cast<size_t>(std::max(0, VisParticleQuota)));
    // These sizes apply to emitters with an extent, such as Box. The default Point emitter has no
    // such parameters, and setting them leaves it unchanged.
    const Ogre::String width = FormatDouble("%f", VisParticleGridSize[0]);
    const Ogre::String height = FormatDouble("%f", VisParticleGridSize[1]);
    const Ogre::String depth = FormatDouble("%f", VisParticleGridSize[2]);
    const Ogre::ColourValue blue(0.0f, 0.0f, 1.0f, static_cast<float>(VisParticleColorRange[2]));
    emitters.clear();
    emitters.reserve(static_cast<size_t>(lattice.Size()));
    // The nesting order fixes each emitter's place in the list, and UpdateFlowParticles finds it
    // again through lattice.Index, so the two must agree. With counts 4, 3, 2 the emitter (1, 2,
    // 1) is stored at 1 * 6 + 2 * 2 + 1 = 11.
    for (int i = 0; i < lattice.Counts[0]; ++i)
        for (int j = 0; j < lattice.Counts[1]; ++j)
            for (int k = 0; k < lattice.Counts[2]; ++k) {
                Ogre::ParticleEmitter* emitter = particles->addEmitter(VisParticleEmitter);
                // The particle system owns the emitter; this list only borrows the pointer, which
                // is valid as long as the system keeps its emitters.
                emitters.push_back(emitter);
                emitter->setParameter("width", width);
                emitter->setParameter("height", height);
                emitter->setParameter("depth", depth);
                // The magnitude serves as the starting lifetime in both modes. In adaptive mode
                // UpdateFlowParticles replaces it.
                emitter->setTimeToLive(static_cast<Ogre::Real>(std::abs(VisParticleTimeToLive)));
                emitter->setAngle(Ogre::Radian(static_cast<Ogre::Real>(VisParticleAngleSpread)));
                emitter->setDirection(Ogre::Vector3::UNIT_X);
                // Particles stand still and direction and colour are placeholders until the first
                // UpdateFlowParticles sets them from the current.
                emitter->setParticleVelocity(0.0f);
                emitter->setColour(blue);
                double p[3];
                lattice.Position(i, j, k, p);
                emitter->setPosition(Ogre::Vector3(static_cast<Ogre::Real>(p[0]),
                                                   static_cast<Ogre::Real>(p[1]),
                                                   static_cast<Ogre::Real>(p[2])));
            }
    timeToLiveCount = 0;
}

void FishPopulation::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    creator->GetBoolDefault("AdvancedFishAnimation", &AdvancedFishAnimation, false);
    // The same negative default serves twice: as FishColor it selects each fish's own colour, as
    // VisParticleGridSize it leaves the particle cloud off.
    const double own[3] = {-1.0, -1.0, -1.0};
    creator->GetDoubleArray("FishColor", FishColor, 3, own);
    context.Cage.RenderInit(root, creator);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    const int N = FishCount();
    // Two vertices per fish, sized once for the fish count. A single fish or the advanced
    // animation leaves fishLines null, which RenderUpdate tests before drawing.
    if (N > 1 && !AdvancedFishAnimation)
        fishLines = std::make_unique<DynamicColouredMesh>(
            scene, Ogre::RenderOperation::OT_LINE_LIST, 2 * N, name + "_FishLines",
            Ogre::ColourValue(0.5f, 1.0f, 0.5f, 1.0f));
    creator->Debug("In CNetStructure::RenderInit");
    creator->GetDoubleArray("VisParticleGridSize", VisParticleGridSize, 3, own);
    if (VisParticleGridSize[0] > 0.0) {
        ReadParticleParameters(creator);
        CreateParticleCloud(scene);
    }
}

// Needs fishLines to exist. Fish i owns vertices 2i and 2i + 1, the tail and head of a line
// centred on its position.
void FishPopulation::UpdateFishLines(double T) {
    for (size_t i = 0; i < fish.size(); ++i) {
        const Fish::FishIndividual& f = fish[i];
        float p[3], v[3];
        for (int a = 0; a < 3; ++a) {
            p[a] = static_cast<float>(f.Position[a]);
            v[a] = static_cast<float>(f.Velocity[a]);
        }
        const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // Scales the velocity to half a body length. A fish 0.5 long swimming at 1 gets s of about
        // 0.25, so its line reaches 0.25 to either side. The small addend avoids dividing by 0; a
        // resting fish shrinks to a point.
        const float s = 0.5f * static_cast<float>(f.BodyLength) / (speed + 0.000001f);
        Ogre::ColourValue colour(static_cast<float>(FishColor[0]), static_cast<float>(FishColor[1]),
                                 static_cast<float>(FishColor[2]), 1.0f);
        if (FishColor[0] < 0.0) {
            const std::array<float, 3> own = f.GetColour();
            colour = Ogre::ColourValue(own[0], own[1], own[2], 1.0f);
        }
        const int at = 2 * static_cast<int>(i);
        fishLines->SetVertex(at, p[0] - s * v[0], p[1] - s * v[1], p[2] - s * v[2], colour);
        fishLines->SetVertex(at + 1, p[0] + s * v[0], p[1] + s * v[1], p[2] + s * v[2], colour);
    }
    // Update runs first, as the argument, and its result goes to the guard. If the guard refuses
    // it, the node is not told of the change.
    if (!context.Cage.DrawGuard.Check(T, fishLines->Update()))
        return;
    // A rewritten manual object is drawn again only once its node is told.
    fishLines->Object()->getParentSceneNode()->needUpdate();
}

// Works in the horizontal plane around the cage's initial position, so depth plays no part and the
// slowed zone does not follow a moving cage. A reduction that is 0, negative or NaN returns the
// plain speed.
double FishPopulation::ReducedSpeed(const double* p, const double* u) const {
    double s = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    const double r = VisParticleFlowReduction;
    if (!(r > 0.0))
        return s;
    const double* centre = context.Cage.Geometry.InitialPosition;
    const double dx = p[0] - centre[0], dy = p[1] - centre[1];
    const double rho = std::hypot(dx, dy), Rc = context.Cage.Geometry.CageRadius;
    if (rho < Rc)
        return s * (1.0 - r);
    // Behind the cage, within its shadow and up to six radii downstream.
    const double horizontal = std::hypot(u[0], u[1]);
    // a is the distance from the cage centre along the current, positive downstream, and b the
    // offset across it. Without horizontal current a is 0, so no shadow applies. The clamp keeps
    // rounding from putting a negative number under the root.
    const double a = horizontal > 0.0 ? (u[0] * dx + u[1] * dy) / horizontal : 0.0;
    const double b = std::sqrt(std::max(0.0, rho * rho - a * a));
    // Runs from 0 at the cage rim to 1 at seven radii from the centre. With r = 0.2, Rc = 25 and a
    // point 62.5 m straight downstream, x is 37.5 / 150 = 0.25 and the speed is scaled by 1 - 0.4
    // * 0.5 = 0.8.
    const double x = (rho - Rc) / (6.0 * Rc);
    if (a > 0.0 && b < Rc && x < 1.0)
        s *= 1.0 - 2.0 * r * (1.0 - std::sqrt(x));
    return s;
}

// Re-aims every emitter the draw guard accepts; a refused one keeps its previous settings and does
// not count towards the largest current used for the lifetime.
void FishPopulation::UpdateFlowParticles(double T, const double* X) {
    // timeToLiveCount counts the adaptations made. With -60 the thresholds are -60, 0, 60, 120 s
    // and so on, so a run starting at 0 adapts on its first two updates and then about once a
    // minute.
    const bool adapt =
        VisParticleTimeToLive < 0.0 && T >= std::abs(VisParticleTimeToLive) * (timeToLiveCount - 1);
    double largest[3] = {0.0, 0.0, 0.0};
    const float alpha = static_cast<float>(VisParticleColorRange[2]);
    const double wake = GetWakeEffect ? wakeValue->GetValues(T, X)[0] : 0.0;
    for (int i = 0; i < lattice.Counts[0]; ++i)
        for (int j = 0; j < lattice.Counts[1]; ++j)
            for (int k = 0; k < lattice.Counts[2]; ++k) {
                Ogre::ParticleEmitter* emitter =
                    emitters[static_cast<size_t>(lattice.Index(i, j, k))];
                double p[3];
                lattice.Position(i, j, k, p);
                // Stays zero without an environment, which gives particles no speed and the
                // direction below a zero vector instead of a division by 0.
                Vec3 u{0.0, 0.0, 0.0};
                if (context.Environment != nullptr)
                    context.Environment->GetCurrentVelocity(T, X, Vec3{p[0], p[1], p[2]}, u);
                const double speed = Length(u);
                // The particles' places, and so the system's bounds, follow from these.
                if (!context.Cage.DrawGuard.Check(T, {p[0], p[1], p[2], u.x, u.y, u.z}))
                    continue;
                emitter->setPosition(Ogre::Vector3(static_cast<Ogre::Real>(p[0]),
                                                   static_cast<Ogre::Real>(p[1]),
                                                   static_cast<Ogre::Real>(p[2])));
                const Ogre::Vector3 direction =
                    speed > 0.0 ? Ogre::Vector3(static_cast<Ogre::Real>(u.x / speed),
                                                static_cast<Ogre::Real>(u.y / speed),
                                                static_cast<Ogre::Real>(u.z / speed))
                                : Ogre::Vector3::ZERO;
                if (adapt) {
                    // Collects the unslowed current per axis, so the lifetime follows the fastest
                    // free flow and not the reduced speed behind the cage.
                    largest[0] = std::max(largest[0], std::abs(u.x));
                    largest[1] = std::max(largest[1], std::abs(u.y));
                    largest[2] = std::max(largest[2], std::abs(u.z));
                }
                const double current[3] = {u.x, u.y, u.z};
                const double s = ReducedSpeed(p, current) * VisParticleSpeedMultiplier;
                emitter->setEmissionRate(static_cast<Ogre::Real>(VisParticleMultiplier));
                emitter->setDirection(direction);
                emitter->setParticleVelocity(static_cast<Ogre::Real>(s),
                                             static_cast<Ogre::Real>(s));
                double w = 0.0;
                if (GetWakeEffect) {
                    const double f = WakeFlowFactor(T, X, p);
                    // The wake value is scaled either by the share of flow lost or by the share
                    // left. With a value of 0.5 and f = 0.64 the colour stands for 0.18 or 0.32.
                    w = wake * (VisReduction ? 1.0 - f : f);
                }
                float rgb[3];
                Fish::WakeColour(w, MaxVisValue, rgb);
                emitter->setColour(Ogre::ColourValue(rgb[0], rgb[1], rgb[2], alpha));
            }
    if (!adapt)
        return;
    // A particle lives about as long as it takes to cross half a cell.
    double life = 1e300;
    // The axis crossed soonest decides. Spacings of 10, 10, 2 m with largest currents 0.5, 0.1,
    // 0.01 m/s give 10, 50 and 100 s, so 10 s. The floor on the current avoids dividing by 0 in
    // still water.
    for (int a = 0; a < 3; ++a)
        life = std::min(life, 0.5 * VisParticleGridSize[a] / std::max(largest[a], 0.000001));
    // Faster emitted particles need proportionally less time: 10 s at a speed multiplier of 2
    // becomes 5 s. The configured magnitude caps the long lifetimes that slow water would give.
    life = std::min(life / VisParticleSpeedMultiplier, std::abs(VisParticleTimeToLive));
    for (Ogre::ParticleEmitter* emitter : emitters)
        emitter->setTimeToLive(static_cast<Ogre::Real>(life));
    ++timeToLiveCount;
}

// The cage is redrawn on every call, the fish lines and particles only when an update is due. A
// negative UpdateStepSize makes each call due; otherwise the time is tested against the last
// counted update, for example 0.8 s with a counter of 5 and a step of 0.2 s.
void FishPopulation::RenderUpdate(double T, const double* X) {
    context.Cage.RenderUpdate(T, X);
    const bool update =
        UpdateStepSize < 0.0 ||
        Fish::TimeReached(T, (UpdateCounter - 1) * UpdateStepSize, context.Cage.Dynamics.StepSize);
    if (fishLines && update)
        UpdateFishLines(T);
    if (particles != nullptr && update)
        UpdateFlowParticles(T, X);
}
