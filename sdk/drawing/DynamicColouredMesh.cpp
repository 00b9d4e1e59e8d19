/*
 * Keeps positions in double precision beside a manual object with a single section. SetVertex
 * changes only the arrays, and Update copies all of them to Ogre in one go, so a frame is a run of
 * SetVertex calls followed by one Update. The section gets its size in Init; a different number of
 * vertices needs another Init.
 */
#include "DynamicColouredMesh.h"

#include "FiniteDrawGuard.h"

#include <OgreManualObject.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

DynamicColouredMesh::DynamicColouredMesh(Ogre::SceneManager* scene,
                                         Ogre::RenderOperation::OperationType operationType,
                                         int vertexCount_, const Ogre::ColourValue& colour)
    : vertexCount(vertexCount_) {
    // The object and its node must both exist before Init, which fills the one and attaches it to
    // the other.
    manual = scene->createManualObject();
    node = scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3::ZERO,
                                                           Ogre::Quaternion::IDENTITY);
    Init(vertexCount, colour, operationType);
}

DynamicColouredMesh::DynamicColouredMesh(Ogre::SceneManager* scene,
                                         Ogre::RenderOperation::OperationType operationType,
                                         int vertexCount_, std::string name,
                                         const Ogre::ColourValue& colour)
    : vertexCount(vertexCount_) {
    manual = scene->createManualObject(name);
    node = scene->getRootSceneNode()->createChildSceneNode(name + "_node", Ogre::Vector3::ZERO,
                                                           Ogre::Quaternion::IDENTITY);
    Init(vertexCount, colour, operationType);
}

void DynamicColouredMesh::Init(int vertexCount_, const Ogre::ColourValue& colour,
                               Ogre::RenderOperation::OperationType operationType) {
    // A negative count is taken as 0, which keeps the conversion to size_t from wrapping to a huge
    // size.
    vertexCount = vertexCount_ > 0 ? vertexCount_ : 0;
    const size_t n = static_cast<size_t>(vertexCount);
    colours.assign(n, colour);
    x.assign(n, 0.0);
    y.assign(n, 0.0);
    z.assign(n, 0.0);
    manual->clear();
    // Has to precede begin(): it makes Ogre choose buffers meant for the frequent rewriting that
    // Update does.
    manual->setDynamic(true);
    manual->begin("Simple/Dynamic", operationType,
                  Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    for (size_t i = 0; i < n; ++i) {
        manual->position(0.0f, 0.0f, 0.0f);
        manual->colour(colours[i]);
    }
    manual->end();
    // Init can run again on an object that already hangs on the node, and Ogre refuses to attach
    // one twice.
    if (!manual->isAttached())
        node->attachObject(manual);
}

void DynamicColouredMesh::SetVertex(int index, double px, double py, double pz,
                                    const Ogre::ColourValue& colour) {
    // An index out of range is dropped silently.
    if (index < 0 || index >= vertexCount)
        return;
    const size_t i = static_cast<size_t>(index);
    x[i] = px;
    y[i] = py;
    z[i] = pz;
    // Opaque black (0, 0, 0, 1) differs from ZERO and is stored; fully transparent black cannot be
    // set this way.
    if (colour != Ogre::ColourValue::ZERO)
        colours[i] = colour;
}

bool DynamicColouredMesh::Update() {
    // Ogre keeps no section that ended without vertices, so there would be nothing for
    // beginUpdate(0) to reopen.
    if (vertexCount == 0)
        return true;
    // All coordinates are tested before beginUpdate, so a bad last vertex cannot leave the object
    // half rewritten.
    if (!FiniteDrawGuard::Drawable(x.data(), x.size()) ||
        !FiniteDrawGuard::Drawable(y.data(), y.size()) ||
        !FiniteDrawGuard::Drawable(z.data(), z.size()))
        return false;
    manual->beginUpdate(0);
    for (size_t i = 0; i < colours.size(); ++i) {
        manual->position(static_cast<float>(x[i]), static_cast<float>(y[i]),
                         static_cast<float>(z[i]));
        manual->colour(colours[i]);
    }
    manual->end();
    return true;
}
