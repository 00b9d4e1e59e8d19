#pragma once

#include "FiniteDrawGuard.h"
#include "SceneObjectOwner.h"
#include "SimObject.h"

#include <memory>
#include <string>
#include <vector>

class CExpandedLines;
class ISignalPort;
namespace Ogre {
class CMovableText;
class SceneManager;
class SceneNode;
} // namespace Ogre

// A solid arrow along the input "Vector" from the point "Pos": a tube whose radius per
// point follows the arrow type, labelled with the vector's length.
class CBillboardArrow : public SimObject {
public:
    CBillboardArrow(std::string name_, ISimObjectCreator* creator);
    ~CBillboardArrow() override;

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    // Positions along the arrow (fractions of its drawn length) and radius factors of an
    // upper-case type; both empty for a type that is none of "VECTOR", "BIDIRECTIONAL" and
    // "MOMENT".
    static void Profile(const std::string& type, std::vector<float>& t, std::vector<double>& f);

    const CExpandedLines* GetTube() const { return tube.get(); }

private:
    double TextSize;
    double TextLocation;
    std::string Prefix;
    std::string Suffix;
    int Precision;
    double Scaling;
    double Radius;
    int NumFaces; // read only: the tube has a fixed number of sides
    std::string MaterialName;
    std::string Type;
    bool TextVisible;
    ISignalPort* Pos = nullptr;
    ISignalPort* Vector = nullptr;
    ISignalPort* Visible = nullptr; // registered for models that connect it; not read

    Ogre::SceneManager* sceneMgr = nullptr;
    Ogre::SceneNode* textNode = nullptr;
    Ogre::SceneNode* node = nullptr;
    Ogre::CMovableText* label = nullptr;
    std::unique_ptr<CExpandedLines> tube;
    std::vector<float> t;
    std::vector<double> f;
    std::vector<float> points; // three per tube point
    SceneObjectOwner owned;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};
