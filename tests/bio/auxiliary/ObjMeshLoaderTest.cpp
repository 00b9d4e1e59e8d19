// The Wavefront OBJ/MTL reader on small files written by the test: face forms, references,
// naming, material files and assignment, line ends, skipped faces and errors, and the ear
// clipping of convex and concave faces.
#include "auxiliary/ObjMeshLoader.h"

#include "TestSupport.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using Indices = std::vector<uint32_t>;

// Holds the loader itself, so a check can look at the meshes, the flat vertex and index lists, the
// materials and the messages after the scratch files have served their purpose.
struct Loaded {
    bool ok = false;
    ObjMeshLoader loader;
    std::string out; // the loader's messages, "detail: " or "notice: " before each line
};

// Writes the files (name, text) into a scratch folder and loads the first, an OBJ file.
Loaded Load(const std::vector<std::pair<std::string, std::string>>& files) {
    testsupport::ScratchDir dir("obj_loader");
    for (const auto& [name, text] : files) {
        const std::string path = dir.File(name);
        const size_t slash = name.rfind('/');
        // A name with a slash needs its folder first: for "models/boat/ship.obj" the last slash is
        // at 11, so "models/boat" is created before the file is written.
        if (slash != std::string::npos)
            std::system(("mkdir -p " + dir.File(name.substr(0, slash))).c_str());
        testsupport::WriteFile(path, text);
    }
    Loaded result;
    testsupport::CoutCapture capture;
    // The receiver must be set before the load, because messages arrive while the file is read. It
    // appends to result by reference, so it is valid only while this local lives.
    result.loader.log = [&result](ObjMeshLoader::Message kind, const std::string& text) {
        result.out +=
            (kind == ObjMeshLoader::Message::Detail ? "detail: " : "notice: ") + text + "\n";
    };
    // The list must not be empty. An ObjLoadError is not caught here, so it fails the calling
    // test; only a refusal comes back as ok = false.
    result.ok = result.loader.LoadObjFile(dir.File(files[0].first));
    // The receiver refers to the local result and would dangle in the returned copy, so it is
    // removed first.
    result.loader.log = nullptr;
    // Everything goes to the receiver, one line each; nothing to the console.
    EXPECT_EQ(capture.Text(), "");
    return result;
}

Loaded LoadObj(const std::string& text) {
    return Load({{"m.obj", text}});
}

const char* const kSquare = "v 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n";

ObjVector3 V(float x, float y, float z) {
    return ObjVector3{x, y, z};
}

// An ASSERT inside check leaves only that lambda; the loop over the cases goes on with the next
// one.
struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;
    std::function<void(const Loaded&)> check;
};

const Case kCases[] = {
    {"triangle",
     {{"m.obj", "v 0 0 0\nv 2 0 0\nv 0 3 0\nf 1 2 3\n"}},
     [](const Loaded& l) {
         ASSERT_EQ(l.loader.meshes.size(), 1u);
         // With P0 = (0,0,0), P1 = (2,0,0) and P2 = (0,3,0), the normal is (-2,0,0) × (-2,3,0) =
         // (0,0,-6). A face that is counterclockwise from +z therefore gets a normal towards -z.
         const ObjMesh& mesh = l.loader.meshes[0];
         EXPECT_EQ(mesh.name, "");
         EXPECT_EQ(mesh.indices, (Indices{0, 1, 2}));
         // (P0 - P1) × (P2 - P1), not normalised.
         EXPECT_EQ(mesh.vertices[2].normal, V(0, 0, -6));
         EXPECT_EQ(l.loader.indices, (Indices{0, 1, 2}));
     }},
    {"quad and vertices never shared",
     {{"m.obj", std::string(kSquare) + "f 1 2 3 4\nf 1 2 3\n"}},
     [](const Loaded& l) {
         ASSERT_EQ(l.loader.meshes.size(), 1u);
         // The quad adds four vertices and the triangle three more, although it repeats positions
         // 1 to 3. Its indices therefore start at 4.
         EXPECT_EQ(l.loader.meshes[0].vertices.size(), 7u);
         EXPECT_EQ(l.loader.meshes[0].indices, (Indices{0, 1, 3, 1, 2, 3, 4, 5, 6}));
         EXPECT_EQ(l.loader.vertices.size(), 7u);
     }},
    {"convex pentagon",
     {{"m.obj", std::string(kSquare) + "v 0.5 1.5 1\nf 1 2 3 5 4\n"}},
     [](const Loaded& l) {
         // Indices count the face's own vertices, not the file's positions: index 3 is the fourth
         // element, position 5. Each cut takes the first remaining corner, so every triangle ends
         // at vertex 4.
         EXPECT_EQ(l.loader.meshes.at(0).indices, (Indices{0, 1, 4, 1, 2, 4, 2, 3, 4}));
     }},
    {"negative references",
     {{"m.obj", "v 9 9 9\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 5 5 5\n"}},
     [](const Loaded& l) {
         // Negative references count back from the positions read so far. With four read, -3 is
         // position 2 and -1 is position 4; the "v" line after the face has no influence.
         const auto& v = l.loader.meshes.at(0).vertices;
         EXPECT_EQ(v.at(0).position, V(0, 0, 0));
         EXPECT_EQ(v.at(2).position, V(0, 1, 0));
     }},
    {"v//vn and v/vt",
     {{"m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0.75\nvt 1 1\nvn 0 0 -1\n"
                "f 1//1 2//1 3//1\nf 1/1 2/2 3/1\n"}},
     [](const Loaded& l) {
         // Vertices 0 to 2 belong to the first face and 3 to 5 to the second. Vertex 4 is "2/2"
         // and takes the second "vt"; vertex 0 names none and keeps 0.
         const auto& v = l.loader.meshes.at(0).vertices;
         EXPECT_EQ(v.at(0).normal, V(0, 0, -1));
         EXPECT_EQ(v.at(0).textureCoordinate.x, 0);
         EXPECT_EQ(v.at(4).textureCoordinate.x, 1);
         EXPECT_EQ(v.at(3).textureCoordinate.y, 0.75f);
         // Without "vn" the normal is computed: (P0 - P1) × (P2 - P1) = (-1, 0, 0) × (-1, 1, 0).
         EXPECT_EQ(v.at(5).normal, V(0, 0, -1));
     }},
    {"a tab joins two elements",
     {{"m.obj", std::string(kSquare) + "f 1 2\t3 4\n"}},
     [](const Loaded& l) {
         // Only blanks separate elements, so "2\t3" is one element and reads as 2. The face
         // becomes positions 1, 2 and 4, three vertices instead of four.
         const auto& v = l.loader.meshes.at(0).vertices;
         ASSERT_EQ(v.size(), 3u);
         EXPECT_EQ(v[1].position, V(1, 0, 1));
         EXPECT_EQ(v[2].position, V(0, 1, 1));
     }},
    {"o and g naming",
     {{"m.obj", std::string(kSquare) + "o Hull\nf 1 2 3\ng Deck\nf 1 3 4\ngfoo bar\nf 1 2 4\n"}},
     [](const Loaded& l) {
         ASSERT_EQ(l.loader.meshes.size(), 3u);
         EXPECT_EQ(l.loader.meshes[0].name, "Hull");
         EXPECT_EQ(l.loader.meshes[1].name, "Deck");
         // Any word starting with g closes a mesh that has faces, and the text after the word
         // names the next one. Before the first face the same line gives "unnamed", as the next
         // case shows.
         EXPECT_EQ(l.loader.meshes[2].name, "bar");
     }},
    {"a g-word before any face",
     {{"m.obj", std::string(kSquare) + "gfoo bar\nf 1 2 3\n"}},
     [](const Loaded& l) { EXPECT_EQ(l.loader.meshes.at(0).name, "unnamed"); }},
    {"usemtl split and materials by position",
     {{"m.obj", std::string("mtllib m.mtl\n") + kSquare +
                    "o Ship\nusemtl Paint\nf 1 2 3\nusemtl Steel\nf 1 3 4\n"},
      {"m.mtl", "newmtl Steel\nKd 0.5 0.5 0.5\nnewmtl Paint\nKd 1 0 0\nNs 10\nillum 2\n"}},
     [](const Loaded& l) {
         ASSERT_EQ(l.loader.meshes.size(), 2u);
         // The second "usemtl" closes the faces read so far as "Ship_2", and the faces after it
         // keep the plain name. The MTL file lists Steel before Paint, so pairing meshes with
         // materials in MTL order would fail here.
         EXPECT_EQ(l.loader.meshes[0].name, "Ship_2");
         EXPECT_EQ(l.loader.meshes[1].name, "Ship");
         EXPECT_EQ(l.loader.meshes[0].material.name, "Paint");
         EXPECT_EQ(l.loader.meshes[0].material.Kd, V(1, 0, 0));
         EXPECT_EQ(l.loader.meshes[0].material.illum, 2);
         EXPECT_EQ(l.loader.meshes[1].material.name, "Steel");
     }},
    // One line per mesh with its own counts (a quad is two triangles), then the totals.
    {"counts",
     {{"m.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                "vn 0 0 1\no Lid\nf 1 2 3 4\nf 5 6 7 8\no Walls\nf 1 2 6 5\nf 2 3 7 6\n"
                "f 3 4 8 7\nf 4 1 5 8\n"}},
     [](const Loaded& l) {
         // The whole output is compared, so one extra message fails the case. The folder in this
         // path has to match the name that Load gives its scratch folder.
         const std::string file = "OBJ file \"" + std::filesystem::current_path().string() +
                                  "/scratch_obj_loader/m.obj\"";
         EXPECT_EQ(l.out, "detail: " + file +
                              ": mesh \"Lid\" of 8 face vertices and 4 triangles\n" + "detail: " +
                              file + ": mesh \"Walls\" of 16 face vertices and 8 triangles\n" +
                              "detail: " + file +
                              ": 8 positions, 0 texture coordinates, 1 normals, 2 meshes, 12 "
                              "triangles\n");
     }},
    {"mtllib beside the OBJ file",
     {{"models/boat/ship.obj", std::string("mtllib ship.mtl\n") + kSquare + "usemtl A\nf 1 2 3\n"},
      {"models/boat/ship.mtl", "newmtl A\nKa 0.1 0.2 0.3\n"}},
     [](const Loaded& l) {
         // The MTL name is resolved against the folder of the OBJ file, not the working directory,
         // where no ship.mtl exists.
         EXPECT_NE(l.out.find("/models/boat/ship.obj\": materials from \""), std::string::npos)
             << l.out;
         EXPECT_NE(l.out.find("models/boat/ship.mtl\"\n"), std::string::npos) << l.out;
         EXPECT_EQ(l.loader.meshes.at(0).material.Ka, V(0.1f, 0.2f, 0.3f));
     }},
    {"newmtl names and Kd lines",
     {{"m.obj", std::string("mtllib m.mtl\n") + kSquare + "f 1 2 3\n"},
      {"m.mtl", "newmtl\nKd 1 1 1\nnewmtl \nKd 0.5 0.5\nnewmtl Blue\nKd 0  0 1\n"
                "Kd 0 0.5 1\nmap_Kd blue.png\nbump b.png\n"}},
     [](const Loaded& l) {
         // No face uses these materials, yet all three are listed. A "newmtl" without a name, with
         // or without a trailing blank, still starts a new material, so the "Kd" after it does not
         // change the one before.
         const auto& m = l.loader.materials;
         ASSERT_EQ(m.size(), 3u);
         EXPECT_EQ(m[0].name, "none");
         EXPECT_EQ(m[0].Kd, V(1, 1, 1));
         EXPECT_EQ(m[1].name, "none");
         EXPECT_EQ(m[1].Kd, V(0, 0, 0)); // two values: ignored
         EXPECT_EQ(m[2].name, "Blue");
         EXPECT_EQ(m[2].Kd, V(0, 0.5f, 1)); // the doubled blank was ignored
         EXPECT_EQ(m[2].map_Kd, "blue.png");
         EXPECT_EQ(m[2].map_bump, "b.png");
     }},
    // Faces left out, each with one line naming its line number; the others stay.
    {"faces that name no vertex",
     {{"m.obj", std::string(kSquare) + "f 1 0 2\nf 1 2 9\nf 1  2 3\nf 1 2\nf 1/1/1/1 2 3\n"
                                       "vn 0 0 1\nf 1//1 2//2 3//1\nf 1 2 3\n"}},
     [](const Loaded& l) {
         ASSERT_EQ(l.loader.meshes.size(), 1u);
         EXPECT_EQ(l.loader.meshes[0].indices, (Indices{0, 1, 2}));
         for (int line : {5, 6, 7, 8, 9, 11})
             EXPECT_NE(l.out.find(", line " + std::to_string(line) + ": face skipped, "),
                       std::string::npos)
                 << line << "\n"
                 << l.out;
     }},
    // A position repeated within a face: every triangle still has three indices.
    {"a repeated position",
     {{"m.obj", std::string(kSquare) + "f 1 2 3 1 4\n"}},
     [](const Loaded& l) {
         // The number of triangles is left open for such a face; only whole triangles and indices
         // within its five vertices are required.
         const Indices& i = l.loader.meshes.at(0).indices;
         EXPECT_EQ(i.size() % 3, 0u);
         for (uint32_t k : i)
             EXPECT_LT(k, 5u);
     }},
};

TEST(ObjMeshLoader, FileCases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        const Loaded l = Load(c.files);
        ASSERT_TRUE(l.ok) << l.out;
        c.check(l);
    }
}

// A file with CR LF line ends reads as the same file with LF ends.
TEST(ObjMeshLoader, CrLfReadsAsLf) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        auto files = c.files;
        // The MTL files are converted too. The same checks then show that no CR stays at the end
        // of a name, number or file reference, and that line numbers do not shift.
        for (auto& [name, text] : files) {
            std::string crlf;
            for (char ch : text)
                crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
            text = crlf;
        }
        const Loaded l = Load(files);
        ASSERT_TRUE(l.ok);
        c.check(l);
    }
}

TEST(ObjMeshLoader, RefusedFilesAndErrors) {
    ObjMeshLoader loader;
    EXPECT_FALSE(loader.LoadObjFile("a"));
    EXPECT_FALSE(loader.LoadObjFile("missing.obj"));
    EXPECT_FALSE(loader.LoadMtlFile("missing.mtl"));
    EXPECT_FALSE(loader.LoadMtlFile("m.txt"));
    // Positions without a single face are refused by the return value, not by an exception.
    EXPECT_FALSE(LoadObj(std::string(kSquare) + "o Empty\n").ok);
    testsupport::ScratchDir dir("obj_loader_errors");
    testsupport::WriteFile(dir.File("m.OBJ"), std::string(kSquare) + "f 1 2 3\n");
    // The content is valid, so this refusal comes from the extension, which is matched with its
    // case.
    EXPECT_FALSE(loader.LoadObjFile(dir.File("m.OBJ")));
    struct Error {
        const char* text;
        const char* says;
    };
    // A malformed number throws, even in a face, while a well-formed reference to nothing only
    // skips the face. 1e99 would fit a double but exceeds the float maximum of about 3.4e38.
    const Error errors[] = {
        {"v 0 0 0\nv 1 2\n", "line 2: a \"v\" line needs 3 numbers, it has 2"},
        {"vt 0\n", "line 1: a \"vt\" line needs 2 numbers, it has 1"},
        {"v 0 0 0\nvn 1 x 0\n", "line 2: no number in \"x\""},
        {"v 0 0 0\nv 0 0 1e99\n", "line 2: the number \"1e99\" is beyond the float range"},
        {"v 0 0 0\nv nan nan nan\n", "line 2: the number \"nan\" is not finite"},
        {"vn 0 -inf 0\n", "line 1: the number \"-inf\" is not finite"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 a 3\n", "line 4: no number in \"a\""},
    };
    for (const Error& e : errors) {
        testsupport::WriteFile(dir.File("bad.obj"), e.text);
        try {
            loader.LoadObjFile(dir.File("bad.obj"));
            // Reached when no exception came, whether the load returned true or false.
            ADD_FAILURE() << e.says;
        } catch (const ObjLoadError& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find("OBJ file \"" + dir.File("bad.obj") + "\", " + e.says),
                      std::string::npos)
                << what;
        }
    }
}

// Twice the signed area of a polygon in the x-y plane.
double Area2(const std::vector<ObjVertex>& p) {
    // Sums x1·y2 - x2·y1 over the edges, the last one wrapping to the first corner.
    // Counterclockwise is positive: the unit square gives 0 + 1 + 1 + 0 = 2.
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const ObjVector3& u = p[i].position;
        const ObjVector3& v = p[(i + 1) % p.size()].position;
        a += double(u.x) * v.y - double(v.x) * u.y;
    }
    return a;
}

bool InsidePolygon(const std::vector<ObjVertex>& p, double x, double y) {
    bool inside = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        const ObjVector3& a = p[i].position;
        const ObjVector3& b = p[j].position;
        // Counts the edges that a ray towards +x crosses; an odd count means inside. A horizontal
        // edge fails the first test, so the division never has a zero divisor, and a corner at
        // height y is not counted twice.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

std::vector<ObjVertex> Polygon(const std::vector<std::pair<float, float>>& corners, float z) {
    std::vector<ObjVertex> face;
    for (const auto& [x, y] : corners) {
        ObjVertex v;
        v.position = {x, y, z};
        face.push_back(v);
    }
    return face;
}

// Concave faces in a plane away from the origin, in both windings: the triangles lie inside
// the face and cover it.
TEST(ObjMeshLoader, ConcaveFacesAreCutInside) {
    std::vector<std::pair<float, float>> star;
    for (int k = 0; k < 10; ++k) {
        // Ten corners, 36 degrees apart around (1, 2), alternate between radius 4 and 1.5. The
        // line between two neighbouring tips passes at 4·cos 36° ≈ 3.24 from the centre, so each
        // inner corner is reflex.
        const double a = k * std::acos(-1.0) / 5, r = k % 2 == 0 ? 4 : 1.5;
        star.emplace_back(float(1 + r * std::cos(a)), float(2 + r * std::sin(a)));
    }
    const std::vector<std::pair<float, float>> shapes[] = {
        {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, // L
        {{1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 1}}, // L, starting at its reflex corner
        star,
    };
    for (const auto& shape : shapes)
        for (bool reversed : {false, true}) {
            auto corners = shape;
            if (reversed)
                std::reverse(corners.begin(), corners.end());
            const std::vector<ObjVertex> face = Polygon(corners, 3);
            const Indices t = ObjMeshLoader::TriangulatePolygon(face);
            // A simple polygon of n corners gives n - 2 triangles: 12 indices for the L, 24 for
            // the star. The loop below reads three at a time and depends on this.
            ASSERT_EQ(t.size(), 3 * (face.size() - 2));
            double covered = 0;
            for (size_t k = 0; k < t.size(); k += 3) {
                const std::vector<ObjVertex> tri = {face[t[k]], face[t[k + 1]], face[t[k + 2]]};
                // A triangle across the notch of the L, (2,1), (1,1), (1,2), gives -1 against +6
                // for the face, so the sign check catches it.
                const double area = Area2(tri);
                // Increasing indices keep the face's winding.
                EXPECT_GT(area * Area2(face), 0) << "triangle " << k / 3;
                covered += area;
                // The centroid lies strictly inside its triangle, so the inside test is not asked
                // about a point on a shared edge.
                double cx = 0, cy = 0;
                for (const ObjVertex& v : tri) {
                    cx += v.position.x / 3.0;
                    cy += v.position.y / 3.0;
                }
                EXPECT_TRUE(InsidePolygon(face, cx, cy)) << cx << ", " << cy;
            }
            // Both sides are signed, so the comparison also holds for the reversed, clockwise
            // faces.
            EXPECT_NEAR(covered, Area2(face), 1e-5);
        }
}

// Random faces, self-crossing, folded and repeated ones included: the cutting ends with
// whole triangles of the face's vertices.
TEST(ObjMeshLoader, EveryFaceEndsItsCutting) {
    // The fixed seed repeats the same faces on every run, so a failing trial can be reproduced.
    std::mt19937 random(7);
    // A grid of only 7 by 7 points makes repeated and collinear corners frequent.
    std::uniform_int_distribution<int> coordinate(-3, 3);
    std::uniform_int_distribution<size_t> size(3, 12);
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<ObjVertex> face(size(random));
        // The integer division turns z into -1 for -3, 1 for 3 and 0 for the rest, so many faces
        // are flat and others leave the plane.
        for (ObjVertex& v : face)
            v.position = {float(coordinate(random)), float(coordinate(random)),
                          float(coordinate(random) / 3)};
        // If some face left no ear to cut and the loop did not give up, this call would hang. The
        // count n - 2 is not demanded, since degenerate faces may yield fewer triangles.
        const Indices t = ObjMeshLoader::TriangulatePolygon(face);
        ASSERT_EQ(t.size() % 3, 0u);
        for (uint32_t k : t)
            ASSERT_LT(k, face.size());
    }
}

} // namespace
