#pragma once

#include "Anchor.h"

// A drag-embedment anchor: a tubular shank from the origin towards (0, -cos a, sin a) over
// its length, and a pentagonal fluke plate in the anchor's x-y plane at the shank's far end,
// its point towards +y; a = "ShankFlukeAngle" between shank and fluke.
class FlukeAnchor : public Anchor {
public:
    FlukeAnchor(std::string name_, ISimObjectCreator* creator);

    // Replaces the scene's lights with a light of its own, then attaches its geometry.
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
};
