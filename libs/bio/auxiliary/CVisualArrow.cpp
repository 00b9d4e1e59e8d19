/*
 * Draws one arrow whose start, vector and scale come from input ports at each drawn frame.
 * RenderInit creates the scene node, and RenderUpdate then shapes the vector in a fixed order:
 * length, direction, scale. The switches read in the constructor decide which optional ports
 * exist, and RenderUpdate reads those ports under the same switches.
 */
#include "CVisualArrow.h"

#include "ArrowHelpers.h"
#include "ISignalPort.h"

#include <Ogre.h>
#include <cmath>

namespace Visualization {

CVisualArrow::CVisualArrow(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetBoolDefault("InVectorNorm", &inVectorNorm, false);
    creator->GetBoolDefault("InDirection", &inDirection, false);
    creator->RegisterInputPort("Position", 3, &position);
    creator->RegisterInputPort("Vector", 3, &vector);
    creator->RegisterInputPort("Scale", 1, &scale);
    if (inVectorNorm)
        creator->RegisterInputPort("VectorNorm", 1, &vectorNorm);
    if (inDirection)
        creator->RegisterInputPort("Direction", 1, &direction);
}

void CVisualArrow::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    const double red[4] = {1, 0, 0, 0};
    creator->GetDoubleArray("RenderColor", colour, 4, red);
    scene = root->getSceneManager("main");
    // Start and direction are placeholders until RenderUpdate passes the port values.
    const double start[3] = {1, 0, 0}, along[3] = {1, 0, 0};
    arrow = CreateArrow(scene, start, along, float(colour[0]), float(colour[1]), float(colour[2]),
                        1.0f, false);
}

void CVisualArrow::RenderUpdate(double T, const double* X) {
    const double* p = position->GetValues(T, X);
    const double* in = vector->GetValues(T, X);
    const double s = scale->GetValues(T, X)[0];
    double v[3] = {in[0], in[1], in[2]};
    if (inVectorNorm) {
        const double L = vectorNorm->GetValues(T, X)[0];
        const double squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        // A zero vector has no direction to stretch, so it stays zero instead of causing a
        // division by zero. With v = (3, 4, 0) and L = 10, k is 2 and v becomes (6, 8, 0).
        const double k = squared > 0 ? L / std::sqrt(squared) : 0.0;
        for (double& c : v)
            c *= k;
    }
    if (inDirection) {
        const double a = direction->GetValues(T, X)[0];
        // The length is taken after the VectorNorm step and includes z: v = (0, 0, 2) with a = 0
        // becomes (2, 0, 0).
        const double m = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        v[0] = m * std::cos(a);
        v[1] = m * std::sin(a);
        v[2] = 0;
    }
    for (double& c : v)
        c *= s;
    drawGuard.Check(T, UpdateArrow(arrow, v, p));
}

} // namespace Visualization
