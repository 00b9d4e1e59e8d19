/*
 * Draws a set of moving nodes as coloured lines or triangles. The constructor makes one position
 * port per node, RenderInit turns the node count into a list of index pairs or triples and sizes
 * the mesh from it, and RenderUpdate copies the positions and writes the vertices in that list's
 * order. The list and the mesh must stay matched, because the mesh is sized for exactly one vertex
 * per listed index.
 */
#include "CVisualDB.h"

#include "DynamicColouredMesh.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

#include <Ogre.h>
#include <algorithm>

namespace Visualization {

CVisualDB::CVisualDB(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    // A negative count is checked as 0 and then acts like 0: no ports are made, and the index
    // lists stay empty.
    creator->GetIntDefault("NumberOfNodes", &N, 0);
    // Each node is an input port and a vertex of the drawn lines; far beyond any display.
    RequireCount(*creator, "NumberOfNodes", std::max(N, 0), 0, 100000);
    if (N > 0) {
        // Both vectors get their final size before the ports are registered, because registration
        // takes the address of an element and a later reallocation would move it.
        nodes.assign(size_t(N), {0.0, 0.0, 0.0});
        ports.assign(size_t(N), nullptr);
        for (int i = 1; i <= N; ++i)
            creator->RegisterInputPort("InPos_" + IntToString(i), 3, &ports[size_t(i - 1)]);
    }
}

CVisualDB::~CVisualDB() = default;

std::vector<std::array<int, 2>> CVisualDB::FanLines(int N) {
    std::vector<std::array<int, 2>> lines;
    if (N > 1) {
        for (int i = 1; i <= N - 1; ++i)
            lines.push_back({0, i});
        for (int j = 1; j <= N - 2; ++j)
            lines.push_back({j, j + 1});
        lines.push_back({N - 1, 1});
    }
    return lines;
}

// N = 4 gives (0, 1, 2), (0, 2, 3) and (0, 3, 1), so N - 1 triangles before the extra ones.
std::vector<std::array<int, 3>> CVisualDB::FanTriangles(int N) {
    std::vector<std::array<int, 3>> triangles;
    // A fan around node 0 that closes back to node 1.
    for (int i = 1; i <= N - 1; ++i)
        triangles.push_back({0, i, i == N - 1 ? 1 : i + 1});
    // The extra triangles name nodes up to 8, so they need at least nine nodes to stay within the
    // node array.
    if (N > 8) {
        const std::array<int, 3> extra[8] = {{0, 1, 3}, {1, 2, 3}, {0, 5, 7}, {5, 6, 7},
                                             {0, 3, 5}, {3, 4, 5}, {0, 7, 1}, {7, 8, 1}};
        triangles.insert(triangles.end(), extra, extra + 8);
    }
    return triangles;
}

void CVisualDB::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    creator->GetIntDefault("RenderType", &renderType, 0);
    creator->GetStringDefault("RenderMaterial", &material, "DiffuseSpecular");
    const double red[4] = {1, 0, 0, 0};
    creator->GetDoubleArray("RenderColor", colour, 4, red);
    scene = root->getSceneManager("main");
    const Ogre::ColourValue c{float(colour[0]), float(colour[1]), float(colour[2]), 1.0f};
    if (renderType != 0) {
        triangles = FanTriangles(N);
        mesh = std::make_unique<DynamicColouredMesh>(scene, Ogre::RenderOperation::OT_TRIANGLE_LIST,
                                                     3 * int(triangles.size()), c);
    } else {
        lines = FanLines(N);
        mesh = std::make_unique<DynamicColouredMesh>(scene, Ogre::RenderOperation::OT_LINE_LIST,
                                                     2 * int(lines.size()), c);
    }
}

void CVisualDB::RenderUpdate(double T, const double* X) {
    for (int i = 0; i < N; ++i) {
        // Positions are copied once per frame, so a node shared by several lines or triangles does
        // not read its port again.
        const double* p = ports[size_t(i)]->GetValues(T, X);
        nodes[size_t(i)] = {p[0], p[1], p[2]};
    }
    const Ogre::ColourValue keep = Ogre::ColourValue::ZERO;
    int vertex = 0;
    // Shared nodes are written again for each line or triangle that uses them: N = 4 fills 12 line
    // vertices or 9 triangle vertices.
    auto put = [&](int node) {
        const std::array<double, 3>& p = nodes[size_t(node)];
        mesh->SetVertex(vertex++, p[0], p[1], p[2], keep);
    };
    if (renderType != 0)
        for (const auto& t : triangles)
            for (int node : t)
                put(node);
    else
        for (const auto& l : lines)
            for (int node : l)
                put(node);
    drawGuard.Check(T, mesh->Update());
}

} // namespace Visualization
