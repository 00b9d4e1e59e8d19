#pragma once

// Shell meshes written as node and mesh files, and the model text of a shell "S" with every
// input connected.

#include <Eigen/Core>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace shelltest {

struct Mesh {
    std::vector<Eigen::Vector3d> nodes;
    std::vector<std::array<int, 3>> triangles;
    std::vector<int> top, bottom;
    int bottomNode = 0;
};

// An nx x ny grid of nodes spaced (dx, dy) in the plane spanned by u and v from origin;
// node (i, j) is number j nx + i, every cell two triangles.
inline Mesh Grid(int nx, int ny, double dx, double dy, const Eigen::Vector3d& origin,
                 const Eigen::Vector3d& u, const Eigen::Vector3d& v) {
    Mesh mesh;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            mesh.nodes.push_back(origin + i * dx * u + j * dy * v);
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            const int a = j * nx + i, b = a + 1, c = a + nx + 1, d = a + nx;
            mesh.triangles.push_back({a, b, c});
            mesh.triangles.push_back({a, c, d});
        }
    return mesh;
}

// A closed cube of side 2, its faces wound outwards, its top face (nodes 0 to 3) at topZ
// and held; the bottom node is 7.
inline Mesh Cube(double topZ) {
    Mesh cube;
    for (int i = 0; i < 8; ++i)
        cube.nodes.push_back(
            Eigen::Vector3d(2 * (i & 1), 2 * ((i >> 1) & 1), topZ + 2 * ((i >> 2) & 1)));
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
        cube.triangles.push_back({f[0], f[1], f[2]});
        cube.triangles.push_back({f[0], f[2], f[3]});
    }
    cube.top = {0, 1, 2, 3};
    cube.bottomNode = 7;
    return cube;
}

inline std::string Number(double x) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", x);
    return buffer;
}

inline std::string Triple(const Eigen::Vector3d& v) {
    return Number(v.x()) + "," + Number(v.y()) + "," + Number(v.z());
}

inline void WriteFiles(const Mesh& mesh, const std::string& nodeFile = "nodes.txt",
                       const std::string& meshFile = "mesh.txt") {
    std::ofstream nodes(nodeFile);
    nodes << mesh.nodes.size() << "\n";
    for (const auto& p : mesh.nodes)
        nodes << Number(p.x()) << ", " << Number(p.y()) << ", " << Number(p.z()) << "\n";
    nodes << mesh.top.size() << "\n";
    for (int i : mesh.top)
        nodes << i << "\n";
    nodes << mesh.bottom.size() << "\n";
    for (int i : mesh.bottom)
        nodes << i << "\n";
    nodes << mesh.bottomNode << "\n";
    std::ofstream tris(meshFile);
    tris << mesh.triangles.size() << "\n";
    for (const auto& t : mesh.triangles)
        tris << t[0] << "," << t[1] << "," << t[2] << "\n";
}

// A shell "S" reading nodes.txt and mesh.txt, with the given further attributes.
inline std::string Shell(const std::string& attributes) {
    return "<Lib LibName=\"dezEvu.dll\" SimObject=\"Membrane/RFShell\" Name=\"S\" "
           "NodeFile=\"nodes.txt\" MeshFile=\"mesh.txt\" OutputFolder=\"out/\" "
           "Location=\"0,0,0\" Dimension=\"1,1,1,1\" " +
           attributes + "/>";
}

// Every input of S: the top nodes held where the mesh puts them (or at the given places),
// and the point forces (zero unless given, by port name).
inline std::string Connections(const Mesh& mesh,
                               const std::map<std::string, Eigen::Vector3d>& forces = {},
                               const std::map<int, Eigen::Vector3d>& topAt = {}) {
    auto force = [&](const std::string& port) {
        const auto it = forces.find(port);
        return it == forces.end() ? std::string("0,0,0") : Triple(it->second);
    };
    std::string text = "<Connection S.Force_B=\"" + force("Force_B") + "\" S.BotInForceM=\"" +
                       force("BotInForceM") + "\"/>";
    for (size_t i = 0; i < mesh.top.size(); ++i) {
        const auto it = topAt.find(int(i));
        const Eigen::Vector3d p = it == topAt.end() ? mesh.nodes[size_t(mesh.top[i])] : it->second;
        const std::string k = std::to_string(i + 1);
        text +=
            "<Connection S.TopInPos" + k + "=\"" + Triple(p) + "\" S.TopInVel" + k + "=\"0,0,0\"/>";
    }
    for (size_t j = 0; j < mesh.bottom.size(); ++j) {
        const std::string port = "BotInForce" + std::to_string(j + 1);
        text += "<Connection S." + port + "=\"" + force(port) + "\"/>";
    }
    return text;
}

} // namespace shelltest
