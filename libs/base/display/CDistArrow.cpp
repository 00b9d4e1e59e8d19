/*
 * Draws a measuring line between two input points, with a sphere at each end and the distance as a
 * label near the middle. RenderInit creates the nodes and a line of two points; RenderUpdate then
 * rewrites those points, the node positions and the caption on frames that are shown and pass the
 * guard. The line's node stays unrotated at the origin, so the line's points are global
 * coordinates. RenderInit has to run first, because RenderUpdate addresses the points by index.
 */
#include "CDistArrow.h"

#include "CDynamicLines.h"
#include "CMovableText.h"
#include "DisplayLabel.h"
#include "ISignalPort.h"

#include <OgreEntity.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Toward zero, saturating at the int32 range; NaN gives 0.
int32_t Truncated(double value) {
    // NaN would fail both range tests below and reach the cast, where the result is undefined.
    if (std::isnan(value))
        return 0;
    const double whole = std::trunc(value);
    // Converting a double outside the int32 range is undefined too, so both ends are caught before
    // the cast: 3e9 gives 2147483647.
    if (whole <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (whole >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(whole);
}

} // namespace

CDistArrow::CDistArrow(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetDoubleDefault("TxtSize", &TxtSize, 1.0);
    creator->GetStringDefault("Suffix", &Suffix, "");
    Precision = baselib::ReadPrecision(creator, "Precision", 1);
    creator->RegisterInputPort("PosA", 3, &PosA);
    creator->RegisterInputPort("PosB", 3, &PosB);
    creator->RegisterInputPort("Visible", 1, &Visible);
    if (TxtSize < 0.0)
        creator->RaiseError("Text size need to be a positive value.");
}

CDistArrow::~CDistArrow() = default;

void CDistArrow::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    sceneMgr = root->getSceneManager("main");
    Ogre::SceneNode* top = sceneMgr->getRootSceneNode();
    auto child = [&](const char* suffix) {
        return top->createChildSceneNode(name + suffix, Ogre::Vector3::ZERO,
                                         Ogre::Quaternion::IDENTITY);
    };
    textNode = child("DistArrowTxt");
    lineNode = child("DistArrowLine");
    nodeA = child("DistArrowA");
    nodeB = child("DistArrowB");
    label = baselib::CreateLabel(owned, sceneMgr, name, TxtSize);
    textNode->attachObject(label);
    line =
        owned.Adopt(sceneMgr, std::make_unique<CDynamicLines>(Ogre::RenderOperation::OT_LINE_LIST));
    // These two points only reserve indices 0 and 1 for setPoint in RenderUpdate.
    line->addPoint(0.0f, 0.0f, 0.0f);
    line->addPoint(0.0f, 0.0f, 0.0f);
    lineNode->attachObject(line);
    nodeA->attachObject(sceneMgr->createEntity("kvSphere.mesh"));
    nodeB->attachObject(sceneMgr->createEntity("kvSphere.mesh"));
    label->setCharacterHeight(static_cast<Ogre::Real>(TxtSize));
}

void CDistArrow::RenderUpdate(double T, const double* X) {
    const double* a = PosA->GetValues(T, X);
    const double* b = PosB->GetValues(T, X);
    const bool shown = Visible->GetValues(T, X)[0] > 0.5;
    // Visibility is set before the early return, otherwise a hidden arrow would never disappear.
    // The spheres are not switched and keep their last positions meanwhile.
    label->setVisible(shown);
    line->setVisible(shown);
    // Both ends are checked together, so one bad coordinate holds back the whole update and the
    // line, spheres and label stay consistent with each other.
    if (!shown || !drawGuard.Check(T, {a[0], a[1], a[2], b[0], b[1], b[2]}))
        return;
    // For a = (0, 0, 0) and b = (3, -3, 5) the midpoint (1.5, -1.5, 2.5) becomes (1, -1, 2), while
    // the distance below stays exact and reads 6.6 with one decimal.
    for (int i = 0; i < 3; ++i)
        labelPoint[i] = Truncated((a[i] + b[i]) / 2.0);
    distance = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                         (a[2] - b[2]) * (a[2] - b[2]));
    textNode->setPosition(static_cast<Ogre::Real>(labelPoint[0]),
                          static_cast<Ogre::Real>(labelPoint[1]),
                          static_cast<Ogre::Real>(labelPoint[2]));
    // nodeA stands at PosB and nodeB at PosA, in the same order as points 0 and 1 of the line.
    nodeA->setPosition(static_cast<Ogre::Real>(b[0]), static_cast<Ogre::Real>(b[1]),
                       static_cast<Ogre::Real>(b[2]));
    nodeB->setPosition(static_cast<Ogre::Real>(a[0]), static_cast<Ogre::Real>(a[1]),
                       static_cast<Ogre::Real>(a[2]));
    label->setCaption(baselib::FixedText(distance, Precision) + Suffix);
    line->setPoint(0, Ogre::Vector3(static_cast<Ogre::Real>(b[0]), static_cast<Ogre::Real>(b[1]),
                                    static_cast<Ogre::Real>(b[2])));
    line->setPoint(1, Ogre::Vector3(static_cast<Ogre::Real>(a[0]), static_cast<Ogre::Real>(a[1]),
                                    static_cast<Ogre::Real>(a[2])));
    // Comes after both setPoint calls, so one update covers both ends.
    line->update();
}
