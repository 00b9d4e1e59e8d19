#pragma once

#include "Anchor.h"

// A torpedo anchor: a tubular shank along +z from the origin, two crossed pentagonal fins in
// the x-z and y-z planes reaching from z = 0 to z = "FlukePointLength", and a solid ballast
// core, without water or soil loads, filling the bore from there to the shank's end. It
// starts upright, (1, 0, 0, 0), without spin unless the model says otherwise.
class TorpedoAnchor : public Anchor {
public:
    TorpedoAnchor(std::string name_, ISimObjectCreator* creator);

    // Attaches its geometry; the scene's lights stay.
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
};
