/*
 * Draws a vector as an arrow made of a single line strip, with the vector's length as a label at
 * the tip. RenderInit reserves the strip's points and creates separate nodes for lines and label;
 * RenderUpdate places the label at the scaled tip and then rewrites every point of the strip. The
 * lines' node stays unrotated at the origin, so the points are global coordinates. The guard is
 * consulted on the inputs and tip, on the float length and on the result of the line update.
 */
#include "CSimpleBillboardArrow.h"

#include "CDynamicLines.h"
#include "CMovableText.h"
#include "DisplayLabel.h"
#include "ISignalPort.h"

#include <OgreMatrix3.h>
#include <OgreQuaternion.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>
#include <memory>

namespace {

// A third of a turn between the barbs.
const Ogre::Radian kBarbTurn(2.0943952f);

} // namespace

CSimpleBillboardArrow::CSimpleBillboardArrow(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetDoubleDefault("TxtSize", &TxtSize, 1.0);
    creator->GetStringDefault("Prefix", &Prefix, "");
    creator->GetStringDefault("Suffix", &Suffix, "");
    Precision = baselib::ReadPrecision(creator, "Precision", 1);
    creator->GetDoubleDefault("Scaling", &Scaling, 1.0);
    creator->RegisterInputPort("Pos", 3, &Pos);
    creator->RegisterInputPort("Vector", 3, &Vector);
    creator->RegisterInputPort("Visible", 1, &Visible);
    if (TxtSize < 0.0)
        creator->RaiseError("Text size need to be a positive value. Error in " + name);
}

CSimpleBillboardArrow::~CSimpleBillboardArrow() = default;

void CSimpleBillboardArrow::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    sceneMgr = root->getSceneManager("main");
    label = baselib::CreateLabel(owned, sceneMgr, name, TxtSize);
    lines = owned.Adopt(sceneMgr,
                        std::make_unique<CDynamicLines>(Ogre::RenderOperation::OT_LINE_STRIP));
    // The strip gets its full size once, so RenderUpdate can set points 0 to 10 by index without
    // adding more.
    for (int i = 0; i < kStripPoints; ++i)
        lines->addPoint(0.0f, 0.0f, 0.0f);
    lines->update();
    Ogre::SceneNode* top = sceneMgr->getRootSceneNode();
    node =
        top->createChildSceneNode(name + "Node", Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
    node->attachObject(lines);
    textNode = top->createChildSceneNode(name + "TextNode", Ogre::Vector3::ZERO,
                                         Ogre::Quaternion::IDENTITY);
    textNode->attachObject(label);
}

void CSimpleBillboardArrow::RenderUpdate(double T, const double* X) {
    const double* p = Pos->GetValues(T, X);
    const double* v = Vector->GetValues(T, X);
    const double visible = Visible->GetValues(T, X)[0];
    const bool shown = visible != 0.0; // NaN too
    label->setVisible(shown);
    lines->setVisible(shown);
    if (!shown)
        return;

    // The tip is checked below along with its inputs, because Scaling * v can overflow even when p
    // and v are finite.
    for (int i = 0; i < 3; ++i)
        tip[i] = p[i] + Scaling * v[i];
    if (!drawGuard.Check(T, {p[0], p[1], p[2], v[0], v[1], v[2], tip[0], tip[1], tip[2]}))
        return;
    // The label shows the unscaled length: v = (3, 4, 0) with Scaling 2 reads 5.0 at one decimal,
    // though the arrow is drawn 10 long.
    length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    textNode->setPosition(static_cast<Ogre::Real>(tip[0]), static_cast<Ogre::Real>(tip[1]),
                          static_cast<Ogre::Real>(tip[2]));
    label->setCaption(Prefix + baselib::FixedText(length, Precision) + Suffix);

    const Ogre::Vector3 start(static_cast<float>(p[0]), static_cast<float>(p[1]),
                              static_cast<float>(p[2]));
    // Scaling is left out here and applied once, when the barbs and the head are computed.
    const Ogre::Vector3 end(static_cast<float>(p[0] + v[0]), static_cast<float>(p[1] + v[1]),
                            static_cast<float>(p[2] + v[2]));
    const Ogre::Vector3 d = end - start;
    const float l = d.length();
    // l can be 0 for a nonzero v, as p.x = 1e8 and v.x = 1 round to the same float. It can also
    // overflow, since squaring a component of 1e20 exceeds the float range.
    if (!(l > 0.0f) || !drawGuard.Check(T, std::isfinite(l))) {
        // A zero vector has no direction for the head: the strip stays hidden this frame.
        lines->setVisible(false);
        // The label has already been placed and stays visible; the next shown frame turns the
        // strip on again.
        return;
    }
    const Ogre::Vector3 axis = d / l;
    Ogre::Matrix3 turn;
    Ogre::Quaternion(kBarbTurn, axis).ToRotationMatrix(turn);
    Ogre::Vector3 spoke[4];
    spoke[0] = d.perpendicular();
    // Three turns of a third bring spoke[3] back to spoke[0], which closes the ring of barbs.
    // Normalising keeps rounding errors from building up over the turns.
    for (int k = 1; k < 4; ++k)
        spoke[k] = (turn * spoke[k - 1]).normalisedCopy();
    const float s = static_cast<float>(Scaling);
    Ogre::Vector3 barb[4];
    // The barbs sit at nine tenths of the arrow, a twentieth of its length off the axis: for l =
    // 10 and Scaling 1 that is 9 along and 0.5 out.
    for (int k = 0; k < 4; ++k)
        barb[k] = start + s * (0.9f * d + 0.05f * l * spoke[k]);
    const Ogre::Vector3 head = start + s * d;
    // A strip cannot lift the pen, so the path runs back over the edges to barb[1] and barb[2] to
    // reach the next side of the head.
    const Ogre::Vector3 strip[kStripPoints] = {start,   head, barb[0], barb[1], head, barb[1],
                                               barb[2], head, barb[2], barb[3], head};
    for (int i = 0; i < kStripPoints; ++i)
        lines->setPoint(static_cast<uint16_t>(i), strip[i]);
    // The points are already written, so there is nothing left to skip and Check's result is not
    // used.
    drawGuard.Check(T, lines->update());
}
