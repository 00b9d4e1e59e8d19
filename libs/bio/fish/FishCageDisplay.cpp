// The net cage in the 3-D view: net lines and surfaces, connections, bottom ring or chains,
// and the surface of the inspection panels.
#include "FishCageDisplay.h"

#include "DynamicColouredMesh.h"
#include "FiniteDrawGuard.h"
#include "FishCageBottomRing.h"
#include "FishCageGeometry.h"
#include "PhysicalConstants.h"

#include <OgreManualObject.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>

namespace Fish {

namespace {

const Ogre::ColourValue kGrey(0.5f, 0.5f, 0.5f, 1.0f);
const Ogre::ColourValue kKeep = Ogre::ColourValue::ZERO; // keep the vertex's colour

Ogre::ColourValue Colour(const double rgb[3]) {
    return Ogre::ColourValue(static_cast<float>(rgb[0]), static_cast<float>(rgb[1]),
                             static_cast<float>(rgb[2]), 1.0f);
}

// The default colour leaves the vertex as it was coloured before, so the per-frame updates pass
// positions alone.
void Put(DynamicColouredMesh& mesh, int index, const V3& p,
         const Ogre::ColourValue& colour = kKeep) {
    mesh.SetVertex(index, p.x(), p.y(), p.z(), colour);
}

} // namespace

int BothSides(DynamicColouredMesh& mesh, int at, const V3& a, const V3& b, const V3& c,
              const Ogre::ColourValue& colour) {
    // The second triple runs the same corners backwards, giving the opposite winding, so back-face
    // culling always leaves one of the two triangles visible.
    const V3* order[6] = {&a, &b, &c, &c, &b, &a};
    for (const V3* p : order)
        Put(mesh, at++, *p, colour);
    return at;
}

void DrawTorus(Ogre::ManualObject* manual, double R, double r, int n, const std::string& material) {
    // The tube angle phi steps from -pi to pi in 2k steps, so both ends meet and close the tube.
    // With n = 12, k = 6 and phi moves by 30 degrees over 13 values, 26 vertices a strip. An n of
    // 1 would make k zero and divide by it below.
    const int k = n / 2;
    for (int i = 0; i < n; ++i) {
        manual->begin(material, Ogre::RenderOperation::OT_TRIANGLE_STRIP,
                      Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
        for (int m = -k; m <= k; ++m) {
            const double phi = m * kPi / k;
            for (int side = 0; side < 2; ++side) {
                // The two sides of strip i lie at neighbouring ring angles, and side 1 of the last
                // strip is at 2 pi, which closes the ring on strip 0.
                const double theta = 2.0 * kPi * (i + side) / n;
                // ManualObject starts a new vertex at each position call, and the normal and
                // colour that follow belong to it, so the position must come first.
                manual->position(static_cast<float>((R + r * std::cos(phi)) * std::cos(theta)),
                                 static_cast<float>((R + r * std::cos(phi)) * std::sin(theta)),
                                 static_cast<float>(r * std::sin(phi)));
                // The direction from the tube's centre line to the vertex; it already has unit
                // length, so it needs no scaling.
                manual->normal(static_cast<float>(std::cos(phi) * std::cos(theta)),
                               static_cast<float>(std::cos(phi) * std::sin(theta)),
                               static_cast<float>(std::sin(phi)));
                manual->colour(kGrey);
            }
        }
        manual->end();
    }
}

// Mesh sizes are fixed here from the net's and ring's counts and modes, so both must be set up
// beforehand. The Draw methods test the same modes again, and a later change would make them write
// past a mesh or use one that was not made. Net, ring and guard are held by reference and must
// outlive the display.
FishCageDisplay::FishCageDisplay(Ogre::SceneManager* scene, const FishCageGeometry& net_,
                                 const FishCageBottomRing& ring_, FiniteDrawGuard& guard_,
                                 const Colours& colours, int panelCount,
                                 const double panelColour[4])
    : net(net_), ring(ring_), guard(guard_) {
    const int T = net.TopNodeCount, C = net.NodesPerRing;
    const auto lines = Ogre::RenderOperation::OT_LINE_LIST;
    const auto triangles = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    NetLines =
        std::make_unique<DynamicColouredMesh>(scene, lines, 2 * net.EdgeCount, Colour(colours.Net));
    // Each net triangle takes six vertices for its two sides, and each top node adds 12 for the
    // two triangles of its top band.
    if (colours.NetRender)
        NetSurface = std::make_unique<DynamicColouredMesh>(
            scene, triangles, 12 * T + 6 * net.TriangleCount, Colour(colours.NetRenderColor));
    if (colours.SkirtRender && net.SkirtDepth > 0.0) {
        // The skirt covers the bands between the rings above its depth and ends half way
        // down the next band; a skirt reaching below the last wall ring covers the whole
        // wall and ends on that ring.
        const int ringsAbove = (net.SkirtNode + 1) / C, wallRings = net.WallNodeCount / C;
        // With C = 10, SkirtNode = 29 and five wall rings, ringsAbove is 3 and the skirt ends
        // inside a band. With SkirtNode = 49 it is 5, and the skirt ends on the last ring.
        SkirtEndsInBand = ringsAbove < wallRings;
        // This is the index of the last band, not the number of bands: 2 in the first case above,
        // for bands 0 to 2, and 3 in the second, whose last band joins rings 3 and 4.
        SkirtBandRings = (SkirtEndsInBand ? ringsAbove : wallRings - 1) - 1;
        // Counts triangles, two for each of the C quads in a band: 2 * 10 * 3 = 60 in the first
        // case, which take 360 vertices.
        SkirtBandQuads = 2 * C * (SkirtBandRings + 1);
        SkirtSurface = std::make_unique<DynamicColouredMesh>(
            scene, triangles, 12 * T + 6 * SkirtBandQuads, Colour(colours.SkirtRenderColor));
    }
    if (!net.ExternalTopBody && net.TopConnectionLength < 10.0)
        TopLines = std::make_unique<DynamicColouredMesh>(scene, lines, 2 * T, kGrey);
    // A force of zero or more holds the net without ring or chains, so none of their meshes are
    // made and UpdateNetMeshes skips them on the same test.
    if (ring.BottomRingForce < 0.0) {
        const Ogre::ColourValue dark(0.25f, 0.25f, 0.25f, 1.0f);
        // Two vertices for each line that DrawChains writes per chain: one line with driven ring
        // points alone, two with driven chains and ring points, three with driven chains alone.
        // The counts must follow any change there.
        int chainVertices = 0;
        if (ring.ExternalBottomRing && !ring.ExternalChain)
            chainVertices = 2 * ring.ChainCount;
        else if (ring.ExternalChain)
            chainVertices = (ring.ExternalBottomRing ? 4 : 6) * ring.ChainCount;
        if (chainVertices > 0)
            ChainLines = std::make_unique<DynamicColouredMesh>(scene, lines, chainVertices, dark);
        if (!ring.ExternalChain && !ring.ExternalBottomRing) {
            RingLines =
                std::make_unique<DynamicColouredMesh>(scene, lines, 2 * net.BottomNodeCount, kGrey);
            Ogre::ManualObject* torus = scene->createManualObject();
            // The torus is built once about the origin in the ring's body frame; afterwards only
            // RingNode moves, so its vertices are never rewritten.
            DrawTorus(torus, ring.MajorRadius, ring.MinorRadius, 2 * net.BottomNodeCount,
                      "DiffuseSpecular");
            RingNode = scene->getRootSceneNode()->createChildSceneNode();
            RingNode->attachObject(torus);
        }
    }
    // DrawTopConnections uses this mesh without a null test under the same condition, so the two
    // conditions must stay equal.
    if (net.ExternalTopConnection && net.ExternalTopConnectionNumber < T)
        TopCircleLines = std::make_unique<DynamicColouredMesh>(scene, lines, 2 * T, kGrey);
    if (panelCount > 0) {
        const Ogre::ColourValue panel(
            static_cast<float>(panelColour[0]), static_cast<float>(panelColour[1]),
            static_cast<float>(panelColour[2]), static_cast<float>(panelColour[3]));
        PanelSurface =
            std::make_unique<DynamicColouredMesh>(scene, triangles, 12 * panelCount, panel);
    }
}

// Defined here because deleting the meshes through unique_ptr needs the complete
// DynamicColouredMesh, which the header only declares.
FishCageDisplay::~FishCageDisplay() = default;

void FishCageDisplay::TopBand(DynamicColouredMesh& mesh, int at, double t, const double* X) const {
    const int T = net.TopNodeCount;
    for (int j = 0; j < T; ++j) {
        // The last node joins back to node 0, closing the band.
        const int n = (j + 1) % T;
        double a[3], b[3];
        net.TopConnectionPoint(j, t, X, a);
        net.TopConnectionPoint(n, t, X, b);
        const V3 Tj(a[0], a[1], a[2]), Tn(b[0], b[1], b[2]);
        // The quad between nodes j and n and their top points is split along the diagonal from
        // node j to Tn. Nodes 0 to T - 1 are taken as the top ring in order.
        at = BothSides(mesh, at, net.NodePositions[static_cast<size_t>(j)], Tj, Tn);
        at = BothSides(mesh, at, net.NodePositions[static_cast<size_t>(j)], Tn,
                       net.NodePositions[static_cast<size_t>(n)]);
    }
}

// Node positions and ring points come from the last evaluation while the bottom nodes are read
// from X, so the lines meet only if that evaluation was at the same t and X.
void FishCageDisplay::UpdateNetMeshes(double t, const double* X) {
    // In the steps below the draw call stands before "&& drawn", so that one failed mesh does not
    // stop the others from being updated.
    bool drawn = DrawNetLines();
    if (NetSurface)
        drawn = DrawNetSurface(t, X) && drawn;
    if (SkirtSurface)
        drawn = DrawSkirtSurface(t, X) && drawn;
    if (!net.ExternalTopBody)
        drawn = DrawTopConnections(t, X) && drawn;
    if (ring.BottomRingForce < 0.0) {
        if (ChainLines)
            drawn = DrawChains(X) && drawn;
        if (RingLines)
            drawn = DrawBottomRing(t, X) && drawn;
    }
    guard.Check(t, drawn);
}

const V3& FishCageDisplay::NodeAt(int i) const {
    return net.NodePositions[static_cast<size_t>(i)];
}

V3 FishCageDisplay::RingPoint(int k) const {
    return V3(&ring.RingPoints[3 * static_cast<size_t>(k)]);
}

V3 FishCageDisplay::BottomNodeState(const double* X, int w) const {
    // BottomNodes maps w to a net node, whose three coordinates lie together in X: with
    // NetPositionIndex 13 and node 5 they are X[28] to X[30].
    const int i = net.BottomNodes[static_cast<size_t>(w)];
    return V3(X[net.NetPositionIndex + 3 * i], X[net.NetPositionIndex + 3 * i + 1],
              X[net.NetPositionIndex + 3 * i + 2]);
}

bool FishCageDisplay::DrawNetLines() {
    for (int e = 0; e < net.EdgeCount; ++e) {
        // An edge packs its two node indices into one value, 16 bits each: 0x00050003 joins nodes
        // 3 and 5. Node indices therefore cannot exceed 65535.
        Put(*NetLines, 2 * e,
            NodeAt(static_cast<int>(net.Edges[static_cast<size_t>(e)] & 0xFFFFu)));
        Put(*NetLines, 2 * e + 1,
            NodeAt(static_cast<int>(net.Edges[static_cast<size_t>(e)] >> 16)));
    }
    return NetLines->Update();
}

bool FishCageDisplay::DrawNetSurface(double t, const double* X) {
    int at = 0;
    for (int k = 0; k < net.TriangleCount; ++k) {
        const int* tri = &net.Triangles[3 * static_cast<size_t>(k)];
        at = BothSides(*NetSurface, at, NodeAt(tri[2]), NodeAt(tri[0]), NodeAt(tri[1]));
    }
    // The band continues at the vertex after the net's triangles, which fills the mesh to its full
    // size.
    TopBand(*NetSurface, at, t, X);
    return NetSurface->Update();
}

bool FishCageDisplay::DrawSkirtSurface(double t, const double* X) {
    const int C = net.NodesPerRing;
    int at = 0;
    // The bound is inclusive because SkirtBandRings is the last band's index.
    for (int j = 0; j <= SkirtBandRings; ++j)
        for (int i = 0; i < C; ++i) {
            const int i1 = (i + 1) % C;
            // Wall nodes are numbered ring by ring from the top, C to a ring, so adding C gives
            // the node below.
            const V3 &ul = NodeAt(j * C + i), &ur = NodeAt(j * C + i1);
            // Copies, since the lower corners may be moved to the middle of the band.
            V3 ll = NodeAt((j + 1) * C + i), lr = NodeAt((j + 1) * C + i1);
            if (j == SkirtBandRings && SkirtEndsInBand) {
                // The skirt ends half way down its last band.
                ll = 0.5 * (ul + ll);
                lr = 0.5 * (ur + lr);
            }
            at = BothSides(*SkirtSurface, at, ll, ul, ur);
            at = BothSides(*SkirtSurface, at, ll, ur, lr);
        }
    TopBand(*SkirtSurface, at, t, X);
    return SkirtSurface->Update();
}

bool FishCageDisplay::DrawTopConnections(double t, const double* X) {
    const int T = net.TopNodeCount;
    const bool circle = net.ExternalTopConnection && net.ExternalTopConnectionNumber < T;
    for (int k = 0; k < T; ++k) {
        V3 top;
        if (circle) {
            top = net.TopPoints[static_cast<size_t>(k)];
            Put(*TopCircleLines, 2 * k, top);
            // The last pass reads TopPoints[T], so the array needs T + 1 points, and the circle
            // closes only if the last repeats the first.
            Put(*TopCircleLines, 2 * k + 1, net.TopPoints[static_cast<size_t>(k + 1)]);
        } else {
            double point[3];
            net.TopConnectionPoint(k, t, X, point);
            top = V3(point[0], point[1], point[2]);
        }
        // The mesh is missing for long connections, while the top circle is still drawn.
        if (TopLines) {
            Put(*TopLines, 2 * k, NodeAt(net.TopNodes[static_cast<size_t>(k)]));
            Put(*TopLines, 2 * k + 1, top);
        }
    }
    bool drawn = true;
    if (TopLines)
        drawn = TopLines->Update() && drawn;
    if (TopCircleLines)
        drawn = TopCircleLines->Update() && drawn;
    return drawn;
}

bool FishCageDisplay::DrawChains(const double* X) {
    const int C = net.NodesPerRing;
    int at = 0;
    for (int k = 0; k < ring.ChainCount; ++k) {
        const V3 work(&ring.ChainWork[3 * static_cast<size_t>(k)]);
        if (ring.ExternalChain && ring.ExternalBottomRing) {
            // With a depth index the chain ends on a wall node instead of the ring point: for C =
            // 24, k = 2 and index 4 that is node 6 + 96 = 102. Chains here sit at every third node
            // round the ring.
            const V3 end = ring.ExternalChainDepthIndex >= 0
                               ? NodeAt(3 * k + ring.ExternalChainDepthIndex * C)
                               : RingPoint(k);
            Put(*ChainLines, at++, work);
            Put(*ChainLines, at++, end);
            Put(*ChainLines, at++, RingPoint(k));
            Put(*ChainLines, at++, BottomNodeState(X, 3 * k));
        } else if (ring.ExternalChain) {
            // Here each bottom node has its own chain. The three lines run from the chain's
            // outside end to its ring point, from the net to that point, and on to the next ring
            // point, wrapping round at the last chain.
            Put(*ChainLines, at++, work);
            Put(*ChainLines, at++, RingPoint(k));
            Put(*ChainLines, at++, BottomNodeState(X, k));
            Put(*ChainLines, at++, RingPoint(k));
            Put(*ChainLines, at++, RingPoint(k));
            Put(*ChainLines, at++, RingPoint((k + 1) % ring.ChainCount));
        } else {
            Put(*ChainLines, at++, BottomNodeState(X, 3 * k));
            Put(*ChainLines, at++, RingPoint(k));
        }
    }
    return ChainLines->Update();
}

// A skipped pose returns true, so UpdateNetMeshes does not count it as a failed mesh; the links
// keep their previous positions along with the torus.
bool FishCageDisplay::DrawBottomRing(double t, const double* X) {
    // A pose that cannot be drawn skips this frame's ring update.
    if (!guard.Check(t, {ring.Position[0], ring.Position[1], ring.Position[2], ring.Orientation[0],
                         ring.Orientation[1], ring.Orientation[2], ring.Orientation[3]}))
        return true;
    RingNode->setPosition(static_cast<float>(ring.Position[0]),
                          static_cast<float>(ring.Position[1]),
                          static_cast<float>(ring.Position[2]));
    // Ogre's quaternion takes w first, while Orientation stores it last, hence index 3 before 0, 1
    // and 2.
    RingNode->setOrientation(
        static_cast<float>(ring.Orientation[3]), static_cast<float>(ring.Orientation[0]),
        static_cast<float>(ring.Orientation[1]), static_cast<float>(ring.Orientation[2]));
    for (int w = 0; w < net.BottomNodeCount; ++w) {
        Put(*RingLines, 2 * w, RingPoint(w));
        Put(*RingLines, 2 * w + 1, BottomNodeState(X, w));
    }
    return RingLines->Update();
}

} // namespace Fish
