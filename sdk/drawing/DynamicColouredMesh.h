#pragma once

#include <OgreColourValue.h>
#include <OgreRenderOperation.h>
#include <string>
#include <vector>

namespace Ogre {
class ManualObject;
class SceneManager;
class SceneNode;
} // namespace Ogre

// A fixed number of coloured vertices in one manual object of the material "Simple/Dynamic",
// moved every frame: cables and springs draw their nodes through it as line lists or
// strips. The manual object and its node belong to the scene; this class owns only its
// vertex arrays.
class DynamicColouredMesh {
public:
    DynamicColouredMesh(Ogre::SceneManager* scene,
                        Ogre::RenderOperation::OperationType operationType, int vertexCount,
                        const Ogre::ColourValue& colour);
    // The same with a manual object of the given name and its node named name + "_node".
    DynamicColouredMesh(Ogre::SceneManager* scene,
                        Ogre::RenderOperation::OperationType operationType, int vertexCount,
                        std::string name, const Ogre::ColourValue& colour);
    DynamicColouredMesh(const DynamicColouredMesh&) = delete;
    DynamicColouredMesh& operator=(const DynamicColouredMesh&) = delete;

    // (Re)builds the manual object with every vertex at the origin in the given colour.
    void Init(int vertexCount, const Ogre::ColourValue& colour,
              Ogre::RenderOperation::OperationType operationType);
    // Stores the position; the colour too, unless it is ColourValue::ZERO in all four
    // components, which keeps the vertex's colour.
    void SetVertex(int index, double px, double py, double pz, const Ogre::ColourValue& colour);
    // Sends every vertex to the manual object (single precision). While a vertex is not
    // finite in single precision (Ogre aborts on such a bounding box) the object keeps its
    // last vertices and the result is false.
    bool Update();

    int VertexCount() const { return vertexCount; }
    const Ogre::ColourValue& Colour(int index) const { return colours[index]; }
    Ogre::ManualObject* Object() const { return manual; }

private:
    Ogre::ManualObject* manual = nullptr; // owned by the scene
    Ogre::SceneNode* node = nullptr;      // owned by the scene
    std::vector<Ogre::ColourValue> colours;
    int vertexCount;
    std::vector<double> x, y, z; // [m]
};
