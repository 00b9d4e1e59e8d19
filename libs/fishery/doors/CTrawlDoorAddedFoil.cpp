/*
 * Extends the bottom-contact door with a foil that acts on the load through a roll moment and is
 * drawn as a thin plate. The constructor reads the foil tables and registers three inputs, of
 * which the exposed-area ratio feeds both the moment and the drawing. AddInputForces runs within
 * the base's load sequence, after totalLoad has been cleared. RenderInit must come before
 * RenderUpdate, because it creates the foil's node and stores the door's scale, by which later
 * positions are divided.
 */
#include "doors/CTrawlDoorAddedFoil.h"

#include "ISignalPort.h"
#include "NumericHelpers.h"

#include <OgreManualObject.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>

namespace {

constexpr double kTableEnd = 3.4028234663852886e38; // the largest float
constexpr double kFoilMomentScale = 20000.0;        // roll moment per unit of (0.5 - r) [N m]
constexpr double kFoilTilt = 0.2;                   // foil plate tilt off the vertical [rad]

Ogre::Real Real(double x) {
    return static_cast<Ogre::Real>(x);
}

// values with lo in front and hi behind.
std::vector<double> Padded(const std::vector<double>& values, double lo, double hi) {
    // Angles {0, 0.5} become {-max, 0, 0.5, max} and coefficients {1, 2} become {0, 1, 2, 0}. Each
    // table grows by two entries, so tables of equal length stay aligned.
    std::vector<double> padded;
    padded.reserve(values.size() + 2);
    padded.push_back(lo);
    padded.insert(padded.end(), values.begin(), values.end());
    padded.push_back(hi);
    return padded;
}

} // namespace

CTrawlDoorAddedFoil::CTrawlDoorAddedFoil(std::string name_, ISimObjectCreator* creator)
    : CToTrawlDoor(std::move(name_), creator) {
    // The length of the angle table sets how many values are read from all three, so the sizes are
    // compared before the reads.
    const int n = creator->GetParameterSize("FoilHydro_Aoa");
    if (creator->GetParameterSize("FoilHydro_CL") != n ||
        creator->GetParameterSize("FoilHydro_CD") != n)
        creator->RaiseParameterError("FoilHydro_Aoa", "The parameters FoilHydro_Aoa, "
                                                      "FoilHydro_CL and FoilHydro_CD must be of "
                                                      "the same size.");
    std::vector<double> aoa(static_cast<size_t>(n)), cl(aoa.size()), cd(aoa.size());
    creator->GetDoubleArray("FoilHydro_Aoa", aoa.data(), n, nullptr);
    creator->GetDoubleArray("FoilHydro_CL", cl.data(), n, nullptr);
    creator->GetDoubleArray("FoilHydro_CD", cd.data(), n, nullptr);
    foilAoa = Padded(aoa, -kTableEnd, kTableEnd);
    foilCL = Padded(cl, 0.0, 0.0);
    foilCD = Padded(cd, 0.0, 0.0);
    creator->GetBool("FoilHydro_IsVertical", &FoilHydro_IsVertical);
    creator->GetDouble("FoilHydro_Cord", &FoilHydro_Cord);
    creator->GetDouble("FoilHydro_Span", &FoilHydro_Span);

    creator->RegisterOutputPort("FoilEnergyConsumed", 1,
                                AsOutputFn(&CTrawlDoorAddedFoil::GetFoilEnergyConsumed));
    creator->RegisterInputPort("FoilRelativeAoa", 1, &foilRelativeAoa);
    creator->RegisterInputPort("FoilExposedAreaRatio", 1, &foilExposedAreaRatio);
    creator->RegisterInputPort("FoilRelPosition", 3, &foilRelPosition);
}

CTrawlDoorAddedFoil::~CTrawlDoorAddedFoil() = default;

double CTrawlDoorAddedFoil::ExposedAreaRatio(double T, const double* X) {
    return ClampValue(foilExposedAreaRatio->GetValues(T, X)[0], 0.0, 1.0);
}

void CTrawlDoorAddedFoil::AddInputForces(double T, const double* X) {
    CToTrawlDoor::AddInputForces(T, X);
    // Index 3 is the moment about body x. A ratio of 0.25 adds 5000 N m, and a ratio of 1 adds
    // -10000 N m.
    totalLoad[3] += (0.5 - ExposedAreaRatio(T, X)) * kFoilMomentScale;
}

const double* CTrawlDoorAddedFoil::GetFoilEnergyConsumed(double, const double*) {
    return &foilEnergy;
}

void CTrawlDoorAddedFoil::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    CToTrawlDoor::RenderInit(root, creator);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    foil = scene->createManualObject(name + "_foilobject");
    const Ogre::Real a = Real(FoilHydro_Cord / 2.0), b = Real(FoilHydro_Span / 2.0);
    foil->begin("Simple/Blue", Ogre::RenderOperation::OT_TRIANGLE_LIST);
    // Corners 0 to 3 go round the face at z = 0.1, and corners 4 to 7 lie behind them in the same
    // order at z = -0.1; the index rows below rely on this numbering.
    const Ogre::Vector3 v[8] = {{-a, -b, 0.1f},  {a, -b, 0.1f},  {a, b, 0.1f},  {-a, b, 0.1f},
                                {-a, -b, -0.1f}, {a, -b, -0.1f}, {a, b, -0.1f}, {-a, b, -0.1f}};
    for (const Ogre::Vector3& p : v)
        foil->position(p);
    const Ogre::uint32 quads[6][4] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                      {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    for (const auto& q : quads)
        foil->quad(q[0], q[1], q[2], q[3]);
    foil->end();
    // A child of the door's node that undoes the door's scaling, so the plate keeps its
    // own size.
    const Ogre::Vector3 s = node->getScale();
    // A child's position is multiplied by its parent's scale, so lengths in metres are divided by
    // these factors: 2 m under a scale of 4 is set as 0.5.
    for (int i = 0; i < 3; ++i)
        nodeScale[i] = s[i];
    foilNode = node->createChildSceneNode(name + "FoilNode");
    foilNode->attachObject(foil);
    foilNode->setScale(1 / s.x, 1 / s.y, 1 / s.z);
    foilNode->setPosition(0, 0, Real(-0.5 * span / nodeScale[2]));
    // The plate's span is built along y. A pitch of 1.37 rad turns it close to the z axis, leaving
    // the tilt of 0.2 rad.
    foilNode->pitch(Ogre::Radian(Real(1.57 - kFoilTilt)));
}

void CTrawlDoorAddedFoil::RenderUpdate(double T, const double* X) {
    CToTrawlDoor::RenderUpdate(T, X);
    const double r = ExposedAreaRatio(T, X);
    const double* p = foilRelPosition->GetValues(T, X);
    // The plate shifts from its given position by the exposed part of its span, upward and
    // sideways to follow the tilt. With a span of 2 m and r = 0.5 the shift is -0.199 m in y and
    // -1 m in z, before the division by the node's scale.
    const double at[3] = {p[0] / nodeScale[0],
                          (p[1] - std::sin(kFoilTilt) * r * FoilHydro_Span) / nodeScale[1],
                          (p[2] - FoilHydro_Span * r) / nodeScale[2]};
    if (drawGuard.Check(T, at, 3))
        foilNode->setPosition(Real(at[0]), Real(at[1]), Real(at[2]));
}
