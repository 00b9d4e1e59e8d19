// The net cage in the 3-D view: net lines and surfaces, connections, bottom ring or chains,
// and the inspection panels that the tracked vehicle has looked at, with their file.
#include "CPrintDuringExec.h"
#include "DynamicColouredMesh.h"
#include "FishCage.h"
#include "ISignalPort.h"
#include "ISimObjectCreator.h"
#include "PhysicalConstants.h"
#include "StringUtils.h"
#include "TimeReached.h"

#include <OgreManualObject.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <algorithm>
#include <cmath>
#include <fstream>

namespace Fish {

namespace {

typedef Eigen::Vector3d V3;
const Ogre::ColourValue kGrey(0.5f, 0.5f, 0.5f, 1.0f);
const Ogre::ColourValue kKeep = Ogre::ColourValue::ZERO; // keep the vertex's colour

Ogre::ColourValue Colour(const double rgb[3]) {
    return Ogre::ColourValue(static_cast<float>(rgb[0]), static_cast<float>(rgb[1]),
                             static_cast<float>(rgb[2]), 1.0f);
}

void Put(DynamicColouredMesh& mesh, int index, const V3& p,
         const Ogre::ColourValue& colour = kKeep) {
    mesh.SetVertex(index, p.x(), p.y(), p.z(), colour);
}

// A triangle from both sides: (a, b, c) then (c, b, a).
int BothSides(DynamicColouredMesh& mesh, int at, const V3& a, const V3& b, const V3& c,
              const Ogre::ColourValue& colour = kKeep) {
    const V3* order[6] = {&a, &b, &c, &c, &b, &a};
    for (const V3* p : order)
        Put(mesh, at++, *p, colour);
    return at;
}

} // namespace

void DrawTorus(Ogre::ManualObject* manual, double R, double r, int n, const std::string& material) {
    const int k = n / 2;
    for (int i = 0; i < n; ++i) {
        manual->begin(material, Ogre::RenderOperation::OT_TRIANGLE_STRIP,
                      Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
        for (int m = -k; m <= k; ++m) {
            const double phi = m * kPi / k;
            for (int side = 0; side < 2; ++side) {
                const double theta = 2.0 * kPi * (i + side) / n;
                manual->position(static_cast<float>((R + r * std::cos(phi)) * std::cos(theta)),
                                 static_cast<float>((R + r * std::cos(phi)) * std::sin(theta)),
                                 static_cast<float>(r * std::sin(phi)));
                manual->normal(static_cast<float>(std::cos(phi) * std::cos(theta)),
                               static_cast<float>(std::cos(phi) * std::sin(theta)),
                               static_cast<float>(std::sin(phi)));
                manual->colour(kGrey);
            }
        }
        manual->end();
    }
}

void FishCage::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    DrawGuard.Attach(creator, OwnerName);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    const double green[3] = {0.1, 0.6, 0.3};
    double netColour[3], renderColour[3] = {0.1, 0.6, 0.3}, skirtColour[3] = {0.1, 0.6, 0.3};
    creator->GetDoubleArray("NetColor", netColour, 3, green);
    creator->GetBoolDefault("NetRender", &NetRender, false);
    if (NetRender)
        creator->GetDoubleArray("NetRenderColor", renderColour, 3, green);
    creator->GetBoolDefault("SkirtRender", &SkirtRender, false);
    if (SkirtRender && SkirtDepth > 0.0)
        creator->GetDoubleArray("SkirtRenderColor", skirtColour, 3, green);
    if (NetTrack) {
        const double blue[4] = {0.0, 0.0, 1.0, 1.0};
        creator->GetDoubleArray("NetTrackColor", NetTrackColor, 4, blue);
    }
    const int T = TopNodeCount, C = NodesPerRing;
    const auto lines = Ogre::RenderOperation::OT_LINE_LIST;
    const auto triangles = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    NetLines =
        std::make_unique<DynamicColouredMesh>(scene, lines, 2 * EdgeCount, Colour(netColour));
    if (NetRender)
        NetSurface = std::make_unique<DynamicColouredMesh>(
            scene, triangles, 12 * T + 6 * TriangleCount, Colour(renderColour));
    if (SkirtRender && SkirtDepth > 0.0) {
        // The skirt covers the bands between the rings above its depth and ends half way
        // down the next band; a skirt reaching below the last wall ring covers the whole
        // wall and ends on that ring.
        const int ringsAbove = (SkirtNode + 1) / C, wallRings = WallNodeCount / C;
        SkirtEndsInBand = ringsAbove < wallRings;
        SkirtBandRings = (SkirtEndsInBand ? ringsAbove : wallRings - 1) - 1;
        SkirtBandQuads = 2 * C * (SkirtBandRings + 1);
        SkirtSurface = std::make_unique<DynamicColouredMesh>(
            scene, triangles, 12 * T + 6 * SkirtBandQuads, Colour(skirtColour));
    }
    if (!ExternalTopBody && TopConnectionLength < 10.0)
        TopLines = std::make_unique<DynamicColouredMesh>(scene, lines, 2 * T, kGrey);
    if (BottomRingForce < 0.0) {
        const Ogre::ColourValue dark(0.25f, 0.25f, 0.25f, 1.0f);
        int chainVertices = 0;
        if (ExternalBottomRing && !ExternalChain)
            chainVertices = 2 * ChainCount;
        else if (ExternalChain)
            chainVertices = (ExternalBottomRing ? 4 : 6) * ChainCount;
        if (chainVertices > 0)
            ChainLines = std::make_unique<DynamicColouredMesh>(scene, lines, chainVertices, dark);
        if (!ExternalChain && !ExternalBottomRing) {
            RingLines =
                std::make_unique<DynamicColouredMesh>(scene, lines, 2 * BottomNodeCount, kGrey);
            Ogre::ManualObject* torus = scene->createManualObject();
            DrawTorus(torus, Ring.MajorRadius, Ring.MinorRadius, 2 * BottomNodeCount,
                      "DiffuseSpecular");
            RingNode = scene->getRootSceneNode()->createChildSceneNode();
            RingNode->attachObject(torus);
        }
    }
    if (ExternalTopConnection && ExternalTopConnectionNumber < T)
        TopCircleLines = std::make_unique<DynamicColouredMesh>(scene, lines, 2 * T, kGrey);
    if (NetTrack) {
        const Ogre::ColourValue panel(
            static_cast<float>(NetTrackColor[0]), static_cast<float>(NetTrackColor[1]),
            static_cast<float>(NetTrackColor[2]), static_cast<float>(NetTrackColor[3]));
        PanelSurface =
            std::make_unique<DynamicColouredMesh>(scene, triangles, 12 * PanelCount, panel);
    }
}

void FishCage::TopBand(DynamicColouredMesh& mesh, int at, double t, const double* X) const {
    const int T = TopNodeCount;
    for (int j = 0; j < T; ++j) {
        const int n = (j + 1) % T;
        double a[3], b[3];
        TopConnectionPoint(j, t, X, a);
        TopConnectionPoint(n, t, X, b);
        const V3 Tj(a[0], a[1], a[2]), Tn(b[0], b[1], b[2]);
        at = BothSides(mesh, at, NodePositions[static_cast<size_t>(j)], Tj, Tn);
        at = BothSides(mesh, at, NodePositions[static_cast<size_t>(j)], Tn,
                       NodePositions[static_cast<size_t>(n)]);
    }
}

void FishCage::UpdateNetMeshes(double t, const double* X) {
    const auto P = [this](int i) -> const V3& { return NodePositions[static_cast<size_t>(i)]; };
    const auto state = [&](int i) {
        return V3(X[NetPositionIndex + 3 * i], X[NetPositionIndex + 3 * i + 1],
                  X[NetPositionIndex + 3 * i + 2]);
    };
    const auto ringPoint = [this](int k) { return V3(&RingPoints[3 * static_cast<size_t>(k)]); };
    const int T = TopNodeCount, C = NodesPerRing;
    bool drawn = true;
    for (int e = 0; e < EdgeCount; ++e) {
        Put(*NetLines, 2 * e, P(static_cast<int>(Edges[static_cast<size_t>(e)] & 0xFFFFu)));
        Put(*NetLines, 2 * e + 1, P(static_cast<int>(Edges[static_cast<size_t>(e)] >> 16)));
    }
    drawn = NetLines->Update() && drawn;
    if (NetSurface) {
        int at = 0;
        for (int k = 0; k < TriangleCount; ++k) {
            const int* tri = &Triangles[3 * static_cast<size_t>(k)];
            at = BothSides(*NetSurface, at, P(tri[2]), P(tri[0]), P(tri[1]));
        }
        TopBand(*NetSurface, at, t, X);
        drawn = NetSurface->Update() && drawn;
    }
    if (SkirtSurface) {
        int at = 0;
        for (int j = 0; j <= SkirtBandRings; ++j)
            for (int i = 0; i < C; ++i) {
                const int i1 = (i + 1) % C;
                const V3 &ul = P(j * C + i), &ur = P(j * C + i1);
                V3 ll = P((j + 1) * C + i), lr = P((j + 1) * C + i1);
                if (j == SkirtBandRings && SkirtEndsInBand) {
                    // The skirt ends half way down its last band.
                    ll = 0.5 * (ul + ll);
                    lr = 0.5 * (ur + lr);
                }
                at = BothSides(*SkirtSurface, at, ll, ul, ur);
                at = BothSides(*SkirtSurface, at, ll, ur, lr);
            }
        TopBand(*SkirtSurface, at, t, X);
        drawn = SkirtSurface->Update() && drawn;
    }
    if (!ExternalTopBody) {
        const bool circle = ExternalTopConnection && ExternalTopConnectionNumber < T;
        for (int k = 0; k < T; ++k) {
            V3 top;
            if (circle) {
                top = TopPoints[static_cast<size_t>(k)];
                Put(*TopCircleLines, 2 * k, top);
                Put(*TopCircleLines, 2 * k + 1, TopPoints[static_cast<size_t>(k + 1)]);
            } else {
                double point[3];
                TopConnectionPoint(k, t, X, point);
                top = V3(point[0], point[1], point[2]);
            }
            if (TopLines) {
                Put(*TopLines, 2 * k, P(TopNodes[static_cast<size_t>(k)]));
                Put(*TopLines, 2 * k + 1, top);
            }
        }
        if (TopLines)
            drawn = TopLines->Update() && drawn;
        if (TopCircleLines)
            drawn = TopCircleLines->Update() && drawn;
    }
    if (BottomRingForce < 0.0) {
        const auto bottom = [&](int w) { return state(BottomNodes[static_cast<size_t>(w)]); };
        if (ChainLines) {
            int at = 0;
            for (int k = 0; k < ChainCount; ++k) {
                const V3 work(&ChainWork[3 * static_cast<size_t>(k)]);
                if (ExternalChain && ExternalBottomRing) {
                    const V3 end = ExternalChainDepthIndex >= 0
                                       ? P(3 * k + ExternalChainDepthIndex * C)
                                       : ringPoint(k);
                    Put(*ChainLines, at++, work);
                    Put(*ChainLines, at++, end);
                    Put(*ChainLines, at++, ringPoint(k));
                    Put(*ChainLines, at++, bottom(3 * k));
                } else if (ExternalChain) {
                    Put(*ChainLines, at++, work);
                    Put(*ChainLines, at++, ringPoint(k));
                    Put(*ChainLines, at++, bottom(k));
                    Put(*ChainLines, at++, ringPoint(k));
                    Put(*ChainLines, at++, ringPoint(k));
                    Put(*ChainLines, at++, ringPoint((k + 1) % ChainCount));
                } else {
                    Put(*ChainLines, at++, bottom(3 * k));
                    Put(*ChainLines, at++, ringPoint(k));
                }
            }
            drawn = ChainLines->Update() && drawn;
        }
        if (RingLines && DrawGuard.Check(t, {Ring.Position[0], Ring.Position[1], Ring.Position[2],
                                             Ring.Orientation[0], Ring.Orientation[1],
                                             Ring.Orientation[2], Ring.Orientation[3]})) {
            RingNode->setPosition(static_cast<float>(Ring.Position[0]),
                                  static_cast<float>(Ring.Position[1]),
                                  static_cast<float>(Ring.Position[2]));
            RingNode->setOrientation(
                static_cast<float>(Ring.Orientation[3]), static_cast<float>(Ring.Orientation[0]),
                static_cast<float>(Ring.Orientation[1]), static_cast<float>(Ring.Orientation[2]));
            for (int w = 0; w < BottomNodeCount; ++w) {
                Put(*RingLines, 2 * w, ringPoint(w));
                Put(*RingLines, 2 * w + 1, bottom(w));
            }
            drawn = RingLines->Update() && drawn;
        }
    }
    DrawGuard.Check(t, drawn);
}

void FishCage::PanelColour(int s, float rgba[4]) const {
    const double* c = NetTrackColor;
    double r, g, b, a = c[3];
    if (s == 200) {
        r = 1, g = 1, b = 0, a = 1;
    } else if (s == 300) {
        r = 1, g = 0, b = 0, a = 1;
    } else if (s == 1000) {
        r = g = b = 0, a = 1;
    } else {
        // Statuses above 100 take the colour of 100.
        const double v = std::min(100, std::max(0, s));
        if (v <= 50) {
            const double f = v / 50.0;
            r = c[0] * (1 - f), g = c[1] * (1 - f), b = c[2] + (1 - c[2]) * f;
        } else if (v <= 70) {
            r = 0, g = (v - 50) / 20, b = 1 - (v - 50) / 20;
        } else if (v <= 90) {
            r = (v - 70) / 20, g = 1, b = 0;
        } else {
            r = 1, g = 1 - (v - 90) / 10, b = 0;
        }
    }
    rgba[0] = static_cast<float>(r);
    rgba[1] = static_cast<float>(g);
    rgba[2] = static_cast<float>(b);
    rgba[3] = static_cast<float>(a);
}

void FishCage::TrackPanels(double t, const double* X) {
    const int N = NodeCount;
    V3 p;
    if (NetTrackHeadingToPosition) {
        p = V3(NetTrackPoint[0], NetTrackPoint[1], NetTrackPoint[2]);
    } else {
        // The port's point turned into the cage's frame.
        const double* in = NetTrackPosition->GetValues(t, X);
        V3 turned;
        if (UseQuaternion) {
            const Eigen::Quaterniond q(OrientationQuaternion[0], OrientationQuaternion[1],
                                       OrientationQuaternion[2], OrientationQuaternion[3]);
            turned = q * V3(in[0], in[1], in[2]);
        } else {
            const double* m = OrientationMatrix; // by column
            turned = V3(m[0] * in[0] + m[3] * in[1] + m[6] * in[2],
                        m[1] * in[0] + m[4] * in[1] + m[7] * in[2],
                        m[2] * in[0] + m[5] * in[1] + m[8] * in[2]);
        }
        const double point[6] = {turned.x(), turned.y(), turned.z(),
                                 in[3],      in[4],      in[5] - CageOrientation};
        std::copy(point, point + 6, NetTrackPoint);
        std::copy(point, point + 6, NetTrackPointCopy);
        p = turned;
    }
    const int identity =
        NetIdentify ? static_cast<int>(std::trunc(NetIdentifyNum->GetValues(t, X)[0])) : 0;
    const auto corner = [&](int i) {
        if (i < N)
            return NodePositions[static_cast<size_t>(i)];
        double point[3];
        TopConnectionPoint(i - N, t, X, point);
        return V3(point[0], point[1], point[2]);
    };
    InspectedArea = 0.0;
    double best = 1e8;
    V3 bestCorners[4], bestCentre = V3::Zero();
    const V3 c(NetTrackPointCopy[0], NetTrackPointCopy[1], NetTrackPointCopy[2]);
    const bool marking = t >= CageNodeOutputTimeStart && t <= CageNodeOutputTimeStop;
    for (int k = 0; k < PanelCount; ++k) {
        int* panel = &Panels[9 * static_cast<size_t>(k)];
        const V3 P1 = corner(panel[1]), P2 = corner(panel[2]), P3 = corner(panel[3]),
                 P4 = corner(panel[4]);
        const double rows = panel[6], columns = panel[8];
        const auto S = [&](double f, double g) {
            const V3 E1 = P1 + f * (P4 - P1), E2 = P2 + f * (P3 - P2);
            return V3(E1 + g * (E2 - E1));
        };
        const double f0 = panel[7] / columns, f1 = (panel[7] + 1) / columns;
        const double g0 = panel[5] / rows, g1 = (panel[5] + 1) / rows;
        const V3 A = S(f0, g0), B = S(f0, g1), Cc = S(f1, g1), D = S(f1, g0);
        const V3 M = (A + B + Cc + D) / 4.0;
        const double distance = (M - (k == 0 ? p : c)).norm();
        if (distance < best) {
            best = distance;
            bestCorners[0] = A, bestCorners[1] = B, bestCorners[2] = Cc, bestCorners[3] = D;
            bestCentre = M;
        }
        if (marking) {
            const double delta = (M - c).norm();
            if (panel[0] == -1 && delta < NetTrackDistance && ObstacleNetDistance < 0.0 &&
                std::abs(ObstacleNetDistance) / NetTrackCosHalfAngle > delta)
                panel[0] = NetIdentify ? identity : 0;
            if (ObstacleNetDistance >= 0.0 && delta <= 0.45)
                panel[0] = 1000; // touched
        }
        if (panel[0] >= 0) {
            InspectedArea += PanelArea[static_cast<size_t>(k)];
            float rgba[4];
            PanelColour(panel[0], rgba);
            const Ogre::ColourValue colour(rgba[0], rgba[1], rgba[2], rgba[3]);
            int at = BothSides(*PanelSurface, 12 * k, A, B, Cc, colour);
            BothSides(*PanelSurface, at, A, Cc, D, colour);
        }
    }
    if (!NetTrackHeadingToPosition || PanelCount == 0)
        return;
    // Along the nearest panel at the wanted distance, at most NetTrackMaxMove per pass.
    const V3& M = bestCentre;
    V3 n = V3::Zero();
    for (int k = 0; k < 4; ++k) {
        const V3 face = (bestCorners[k] - M).cross(bestCorners[(k + 1) % 4] - M);
        if (face.norm() > 0.0)
            n += face.normalized();
    }
    n /= 4.0;
    n.z() = 0.0;
    if (n.norm() > 0.0)
        n.normalize();
    const V3 target = p - ((p - M).dot(n)) * n - NetTrackHeadingInitial[5] * n;
    V3 step = target - c;
    if (step.norm() > NetTrackMaxMove)
        step *= NetTrackMaxMove / step.norm();
    for (int k = 0; k < 3; ++k)
        NetTrackPointCopy[k] = c[k] + step[k];
    double heading =
        std::atan2(n.y(), n.x()) + NetTrackHeadingInitial[0] - NetTrackHeadingInitial[4];
    if (heading < 0.0)
        heading += 2.0 * kPi;
    NetTrackPointCopy[5] = heading;
    NetTrackPointCopy[3] = NetTrackPoint[3];
    NetTrackPointCopy[4] = NetTrackPoint[4];
}

void FishCage::WritePanelFile(double t) {
    const std::string path = NetPanelOutputFile + IntToString(WholeSeconds(t, StepSize)) + ".dat";
    std::ofstream file(path);
    if (!file.is_open()) {
        if (UnwritablePanelFile != NetPanelOutputFile && Logger != nullptr)
            Logger->Print("Simobject <" + OwnerName + ">: could not create the net panel file " +
                              path,
                          LogLevel::kWarning, true);
        UnwritablePanelFile = NetPanelOutputFile;
        return;
    }
    file << PanelCount << "\n";
    for (int k = 0; k < PanelCount; ++k)
        file << Panels[9 * static_cast<size_t>(k)] << "\n";
    file << InspectedArea << "\n";
}

void FishCage::RenderUpdate(double t, const double* X) {
    if (!NetLines)
        return;
    // The net stops moving in the view once its load stays small.
    if (t <= 1.0 || std::abs(NetLoadSums[2]) > 5.0)
        UpdateNetMeshes(t, X);
    if (!NetTrack)
        return;
    if (t < NetTrackTimeInterval) {
        // Out of sight, 1000 m deep.
        const V3 A(1, 1, 1000), B(1, 0, 1000), Cc(0, 0, 1000), D(0, 1, 1000);
        for (int k = 0; k < PanelCount; ++k)
            BothSides(*PanelSurface, BothSides(*PanelSurface, 12 * k, A, B, Cc), A, Cc, D);
    } else if (t >= NetTrackCount * NetTrackTimeInterval) {
        TrackPanels(t, X);
        ++NetTrackCount;
    }
    DrawGuard.Check(t, PanelSurface->Update());
    if (NetPanelOutputTimeInterval > 0.0 &&
        TimeReached(t, CageNodeOutputTimeStart + NetPanelOutputCount * NetPanelOutputTimeInterval,
                    StepSize) &&
        TimeWithin(t, CageNodeOutputTimeStop, StepSize)) {
        WritePanelFile(t);
        ++NetPanelOutputCount;
    }
}

} // namespace Fish
