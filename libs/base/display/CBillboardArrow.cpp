/*
 * Draws a labelled arrow whose start point and direction are input signals. Profile turns the
 * arrow type into positions t along the arrow and radius factors f. RenderInit builds the tube and
 * the label once from these, and RenderUpdate then only moves the tube's points and the label and
 * rewrites the caption. The tube is made for exactly as many points as t holds, so t, f and points
 * must not change size afterwards.
 */
#include "CBillboardArrow.h"

#include "CExpandedLines.h"
#include "CMovableText.h"
#include "DisplayLabel.h"
#include "ISignalPort.h"
#include "StringUtils.h"

#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>

CBillboardArrow::CBillboardArrow(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetDoubleDefault("TextSize", &TextSize, 1.0);
    creator->GetDoubleDefault("TextLocation", &TextLocation, 1.0);
    creator->GetStringDefault("Prefix", &Prefix, "");
    creator->GetStringDefault("Suffix", &Suffix, "");
    Precision = baselib::ReadPrecision(creator, "Precision", 1);
    creator->GetDoubleDefault("Scaling", &Scaling, 1.0);
    creator->GetDoubleDefault("Radius", &Radius, 1.0);
    creator->GetIntDefault("NumFaces", &NumFaces, 10);
    creator->GetStringDefault("MaterialName", &MaterialName, "indianred2");
    creator->GetStringDefault("Type", &Type, "Vector");
    creator->GetBoolDefault("TextVisible", &TextVisible, true);
    creator->RegisterInputPort("Pos", 3, &Pos);
    creator->RegisterInputPort("Vector", 3, &Vector);
    creator->RegisterInputPort("Visible", 1, &Visible);
    if (TextSize < 0.0)
        creator->RaiseError("Text size need to be a positive value.");
}

CBillboardArrow::~CBillboardArrow() = default;

// Both lists must be equally long, as RenderInit takes the point count from t and the radii from
// f. A sudden change of radius needs two points close together, such as 0.899 and 0.9 for the back
// of a head.
void CBillboardArrow::Profile(const std::string& type, std::vector<float>& t,
                              std::vector<double>& f) {
    if (type == "VECTOR") {
        // A shaft to 89.9 % of the length, widening to 2.5 radii and closing at the tip.
        t = {0.0f, 0.899f, 0.9f, 1.0f};
        f = {1.0, 1.0, 2.5, 0.0};
    } else if (type == "BIDIRECTIONAL") {
        // The first head is the mirror image: it opens from 0 to 2.5 radii at 0.1 and drops to the
        // shaft by 0.101.
        t = {0.0f, 0.1f, 0.101f, 0.899f, 0.9f, 1.0f};
        f = {0.0, 2.5, 1.0, 1.0, 2.5, 0.0};
    } else if (type == "MOMENT") {
        // Two heads one behind the other.
        t = {0.0f, 0.799f, 0.8f, 0.899f, 0.9f, 1.0f};
        f = {1.0, 1.0, 2.5, 0.0, 2.5, 0.0};
    } else {
        // An unknown type leaves no points: RenderInit asks for a tube of 0 points and the loop in
        // RenderUpdate does nothing.
        t.clear();
        f.clear();
    }
}

void CBillboardArrow::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    sceneMgr = root->getSceneManager("main");
    Ogre::SceneNode* top = sceneMgr->getRootSceneNode();
    label = baselib::CreateLabel(owned, sceneMgr, name, TextSize);
    // Node names must be unique within a scene manager, hence the object's name in front.
    textNode = top->createChildSceneNode(name + "TextNode", Ogre::Vector3::ZERO,
                                         Ogre::Quaternion::IDENTITY);
    textNode->attachObject(label);
    label->setVisible(TextVisible);

    // Profile compares with upper-case names, so even the default "Vector" matches only after
    // this.
    Type = ToUpper(Type);
    Profile(Type, t, f);
    const int n = static_cast<int>(t.size());
    // The node sits unrotated at the origin, so the tube's points can be given in scene
    // coordinates.
    node =
        top->createChildSceneNode(name + "Node", Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
    tube = std::make_unique<CExpandedLines>(n, root, node, MaterialName, Radius, f);
    points.assign(3 * t.size(), 0.0f);
}

void CBillboardArrow::RenderUpdate(double T, const double* X) {
    const double* p = Pos->GetValues(T, X);
    const double* v = Vector->GetValues(T, X);
    // The label's place is a fraction of the drawn arrow: "TextLocation" 0.5 with "Scaling" 2 puts
    // it one vector length from "Pos", halfway along an arrow drawn twice as long.
    const double along = TextLocation * Scaling;
    const double text[3] = {p[0] + along * v[0], p[1] + along * v[1], p[2] + along * v[2]};
    // The text position is checked too, because finite inputs can still overflow in the product.
    // Nothing has been changed yet, so a rejected frame leaves arrow and label as they were.
    if (!drawGuard.Check(T, {p[0], p[1], p[2], v[0], v[1], v[2], text[0], text[1], text[2]}))
        return;
    const Ogre::Vector3 start(static_cast<float>(p[0]), static_cast<float>(p[1]),
                              static_cast<float>(p[2]));
    const Ogre::Vector3 vector(static_cast<float>(v[0]), static_cast<float>(v[1]),
                               static_cast<float>(v[2]));
    for (size_t i = 0; i < t.size(); ++i) {
        const float u = static_cast<float>(Scaling) * t[i];
        const Ogre::Vector3 point = start + u * vector;
        points[3 * i] = point.x;
        points[3 * i + 1] = point.y;
        points[3 * i + 2] = point.z;
        tube->setPoint(static_cast<int>(i), point.x, point.y, point.z);
    }
    // If the tube's update is rejected, the label keeps its old place and caption.
    if (!drawGuard.Check(T, tube->update()))
        return;
    textNode->setPosition(static_cast<Ogre::Real>(text[0]), static_cast<Ogre::Real>(text[1]),
                          static_cast<Ogre::Real>(text[2]));
    // The caption shows the length of the input without "Scaling": vector (3, 4, 0) at "Scaling" 2
    // is drawn 10 long but labelled 5.
    label->setCaption(Prefix + baselib::FixedText(vector.length(), Precision) + Suffix);
}
