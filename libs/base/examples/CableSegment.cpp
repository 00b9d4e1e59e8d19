#include "CableSegment.h"

#include "PhysicalConstants.h"

#include <OgreSceneManager.h>

namespace cablesegment {

LineConstants ExampleLine(double D, double rho, double L, double E, int N) {
    LineConstants line;
    line.M = std::pow(D * 0.5, 2) * kPi * L * rho;
    line.l0 = L / (N + 1);
    line.m = line.M / N;
    line.k = std::pow(D * 0.5, 2) * (E * kPi) / line.l0;
    line.c = 2.0 * std::sqrt(line.k * line.m);
    line.W = (1.0 - 1000.0 / rho) * (line.m * kGravity);
    return line;
}

Ogre::ManualObject* MakeSegmentLines(Ogre::SceneManager* scene, const std::string& material,
                                     int segments) {
    Ogre::ManualObject* line = scene->createManualObject();
    line->begin(material, Ogre::RenderOperation::OT_LINE_LIST, Ogre::RGN_DEFAULT);
    for (int v = 0; v < 2 * segments; ++v) {
        line->position(0.0f, 0.0f, 0.0f);
        line->colour(Ogre::ColourValue::White);
    }
    line->end();
    return line;
}

} // namespace cablesegment
