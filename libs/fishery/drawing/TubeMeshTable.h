#pragma once

#include <vector>

namespace Ogre {
class ManualObject;
}

// The tables of a line drawn as a tube: rings of n + 1 points (the seam point doubled for
// the texture) around the centre line at m + 1 stations, joined into one triangle strip.
// The angles, texture coordinates and strip indices stay fixed; the user refills the
// vertex and normal arrays each frame. Vertex (ring j, point k) is at (j (n + 1) + k) * 3.
struct TubeMeshTable {
    void Build(int sides, int segments, double diameter);
    // The rings of a straight tube from P to K (one segment) of line length L [m]; the ring
    // is spanned by t x r and t x (t x r), r the y axis for a line mostly along +-x and the
    // x axis otherwise.
    void StraightTube(const double* P, const double* K, double L);
    // The rings of segment j from P to K along the unit direction t, of line length L:
    // ring j is written only for j = 0, ring j + 1 always, and its texture v follows on
    // from ring j by 3 L / (5 pi d).
    void Segment(int j, const double* P, const double* K, const double* t, double L);
    // Sizes the manual object's section for the table and emits zero vertices (normal x,
    // texture (0, 0)) and the indices.
    void BeginMesh(Ogre::ManualObject& object, const char* material) const;
    // Re-emits the section from the vertex and normal arrays. While a vertex, normal or
    // texture coordinate is not finite in single precision (Ogre aborts on such a bounding
    // box) the section keeps its last shape and the result is false.
    bool UpdateMesh(Ogre::ManualObject& object) const;

    int sides = 0;
    int segments = 0;
    double angleStep = 0.0;
    int ringPoints = 0;
    std::vector<double> angles;
    std::vector<double> sines;
    std::vector<double> cosines;
    double textureRepeat = 0.0; // [m]
    std::vector<double> positions;
    std::vector<double> normals;
    std::vector<double> textureU;
    std::vector<double> textureV;
    double diameter = 0.0; // [m]
    int indexCount = 0;
    std::vector<unsigned> indices;
};
