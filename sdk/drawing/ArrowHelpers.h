#pragma once

#include <OgreColourValue.h>

namespace Ogre {
class ManualObject;
class SceneManager;
class SceneNode;
} // namespace Ogre

// Arrows along a vector in the 3-D scene. The mesh is a unit arrow along +z in its own
// frame (shaft of radius 0.01 up to 0.7, cone head of radius 0.1 up to the tip at 1) in
// "Simple/Dynamic"; the node is scaled by the vector's length, placed at its foot and
// turned from +z onto the vector. Vectors and points are (x, y, z) in the scene frame.

// Creates an unnamed manual object and an unnamed child of the root node, builds the arrow
// in it and places it from p along v; the node goes to out. secondCone adds a second,
// longer head from 0.4 to the tip.
void CreateArrow(Ogre::SceneNode*& out, Ogre::SceneManager* scene, const double* v, const double* p,
                 const Ogre::ColourValue& colour, bool secondCone);
// The same with the point before the vector and the colour as four floats; returns the node.
Ogre::SceneNode* CreateArrow(Ogre::SceneManager* scene, const double* p, const double* v, float red,
                             float green, float blue, float alpha, bool secondCone);
// Builds the arrow mesh in mesh, attaches it to node and places the node as UpdateArrow.
void BuildArrowMesh(Ogre::SceneNode* node, Ogre::ManualObject* mesh,
                    const Ogre::ColourValue& colour, bool secondCone, const double* v,
                    const double* p);
// Moves an existing arrow so that it runs from p to p + v. An arrow whose vector, point or
// length is not finite in single precision is hidden until a finite one comes; false then.
bool UpdateArrow(Ogre::SceneNode* node, const double* v, const double* p);
