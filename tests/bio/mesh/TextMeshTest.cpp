/*
 * Feeds short texts to ReadTextMesh through files in the working folder and checks the flat vertex
 * and index arrays, or the error, that come back. Write saves a text and returns the file name, so
 * that writing and reading fit in one expression. One table holds layouts that must be accepted,
 * the other files that must be refused with an exact message and an empty mesh. Cases of a table
 * overwrite the same file, so they have to run one after another.
 */
#include "mesh/TextMesh.h"

#include "CPrintDuringExec.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(name) << text;
    return name;
}

TEST(TextMesh, ReadsTheFormat) {
    struct Case {
        const char* name;
        const char* text;
        // Flat x, y, z triples, with three indices for each triangle in the next field; the counts
        // are checked as a third of these sizes.
        std::vector<double> vertices;
        std::vector<int32_t> triangles;
    };
    // In the misread case the 2 of "2.0" is taken as the separator and ".0" is read as y = 0, and
    // the same happens to 3.0. The triangle (0, 1, 1) shows that repeated indices are accepted
    // here.
    const Case cases[] = {
        {"one triangle",
         "3\n0,0,0\n1,0,0\n0,1,0\n1\n0,1,2\n",
         {0, 0, 0, 1, 0, 0, 0, 1, 0},
         {0, 1, 2}},
        {"blanks around separators",
         "2\n0 , 0 , 0\n 1.5 ,-2,\t3e1\n1\n0 , 1 ,1\n",
         {0, 0, 0, 1.5, -2, 30},
         {0, 1, 1}},
        // The separator takes the first character of the next number.
        {"blanks alone between numbers misread", "1\n1.0 2.0 3.0\n0\n", {1, 0, 0}, {}},
        {"empty counts", "0\n0\n", {}, {}},
        {"records over lines and trailing lines ignored",
         "2 0,0,0 1,\n1,\n1\n1\n0,1,0\nx y z\n1,2",
         {0, 0, 0, 1, 1, 1},
         {0, 1, 0}},
        {"any single non-blank separator",
         "2\n1;2;3\n4/5|6\n1\n1;0/1\n",
         {1, 2, 3, 4, 5, 6},
         {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextMeshResult r = ReadTextMesh(Write("mesh.txt", c.text));
        ASSERT_TRUE(r.Ok()) << r.error;
        EXPECT_EQ(c.vertices, r.mesh.vertices);
        EXPECT_EQ(c.triangles, r.mesh.triangles);
        EXPECT_EQ(static_cast<int>(c.vertices.size() / 3), r.mesh.VertexCount());
        EXPECT_EQ(static_cast<int>(c.triangles.size() / 3), r.mesh.TriangleCount());
    }
}

TEST(TextMesh, ErrorsNameTheFileAndTheRecord) {
    struct Case {
        const char* name;
        const char* text; // null: no such file
        std::string error;
    };
    // Records are counted from 1 but vertex indices from 0, so "0,3,1" is triangle 2 of 2 and
    // names vertex 3. The huge count has to fail at the first absent record, vertex 2.
    const Case cases[] = {
        // A file that cannot be opened is named as resolved, in the working folder.
        {"missing file", nullptr,
         "Text mesh file \"" + ShownPath("absent.txt") + "\": cannot be opened"},
        {"ends early", "3\n0,0,0\n1,0,0\n",
         "Text mesh file \"bad.txt\": vertex 3 of 3 is missing or malformed"},
        {"malformed number", "2\n0,0,0\n1,a,0\n0\n",
         "Text mesh file \"bad.txt\": vertex 2 of 2 is missing or malformed"},
        {"no vertex count", "",
         "Text mesh file \"bad.txt\": the vertex count is missing or malformed"},
        {"negative count", "-1\n",
         "Text mesh file \"bad.txt\": the vertex count is missing or malformed"},
        {"missing triangles", "1\n0,0,0\n2\n0,0,0\n",
         "Text mesh file \"bad.txt\": triangle 2 of 2 is missing or malformed"},
        {"index outside the vertices", "3\n0,0,0\n1,0,0\n0,1,0\n2\n0,1,2\n0,3,1\n",
         "Text mesh file \"bad.txt\": triangle 2 of 2 names vertex 3, outside 0 to 2"},
        {"huge count, short file", "2000000000\n0,0,0\n",
         "Text mesh file \"bad.txt\": vertex 2 of 2000000000 is missing or malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The missing file has a name of its own, because bad.txt may still be there from an
        // earlier case.
        const std::string file = c.text != nullptr ? Write("bad.txt", c.text) : "absent.txt";
        const TextMeshResult r = ReadTextMesh(file);
        EXPECT_EQ(c.error, r.error);
        // The mesh must be empty even when the error comes after some vertices or triangles were
        // read well.
        EXPECT_EQ(0, r.mesh.VertexCount());
        EXPECT_EQ(0, r.mesh.TriangleCount());
    }
}

} // namespace
