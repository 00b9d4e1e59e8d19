/*
 * Derives the per-segment and per-point constants of an example cable, registers its point states
 * and builds the line list that draws it. ReadExampleLine checks N before ExampleLine divides by
 * it, and the state indices it stores are those InternalPointRates uses to address X and dXdT.
 * MakeSegmentLines sets the vertex count that UpdateSegmentLines later rewrites.
 */
#include "CableSegment.h"

#include "ISimObjectCreator.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"

#include <OgreSceneManager.h>

namespace cablesegment {

LineConstants ExampleLine(double D, double rho, double L, double E, int N) {
    LineConstants line;
    line.D = D;
    line.L = L;
    line.M = std::pow(D * 0.5, 2) * kPi * L * rho;
    // N points split the cable into N + 1 segments but share its mass among N: L = 10 and N = 4
    // give l0 = 2 and m = M / 4.
    line.l0 = L / (N + 1);
    line.m = line.M / N;
    line.k = std::pow(D * 0.5, 2) * (E * kPi) / line.l0;
    line.c = 2.0 * std::sqrt(line.k * line.m);
    // Positive is down: rho = 2000 leaves half the weight, while rho = 500 gives a factor of -1
    // and the point rises.
    line.W = (1.0 - 1000.0 / rho) * (line.m * kGravity);
    return line;
}

LineConstants ReadExampleLine(ISimObjectCreator* creator, const LineParameterNames& names, int& N,
                              std::vector<int>& position, std::vector<int>& velocity) {
    double D, rho, L, modulus;
    creator->GetDouble(names.diameter, &D);
    creator->GetDouble(names.density, &rho);
    creator->GetDouble(names.length, &L);
    creator->GetDouble(names.modulus, &modulus);
    creator->GetInt("InternalPoints", &N);
    if (N < 1)
        creator->RaiseParameterError("InternalPoints", "Must be at least 1");
    RequireCountAtMost(*creator, "InternalPoints", N, kMaxElementCount);
    const LineConstants line = ExampleLine(D, rho, L, modulus * 1e9, N);
    position.resize(static_cast<size_t>(N));
    velocity.resize(static_cast<size_t>(N));
    for (int p = 1; p <= N; ++p) {
        position[p - 1] = creator->RegisterState("Position" + std::to_string(p), 3, nullptr);
        velocity[p - 1] = creator->RegisterState("Velocity" + std::to_string(p), 3, nullptr);
    }
    return line;
}

Ogre::ManualObject* MakeSegmentLines(Ogre::SceneManager* scene, const std::string& material,
                                     int segments) {
    Ogre::ManualObject* line = scene->createManualObject();
    line->begin(material, Ogre::RenderOperation::OT_LINE_LIST, Ogre::RGN_DEFAULT);
    // A line list shares no vertices, so each segment takes two.
    for (int v = 0; v < 2 * segments; ++v) {
        line->position(0.0f, 0.0f, 0.0f);
        line->colour(Ogre::ColourValue::White);
    }
    line->end();
    return line;
}

} // namespace cablesegment
