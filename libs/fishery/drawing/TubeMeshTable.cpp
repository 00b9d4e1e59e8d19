/*
 * Turns a centre line into the vertex, normal and texture arrays of a tube and feeds them to an
 * Ogre manual object. Build sizes the arrays and fixes the indices, so it comes before everything
 * else, and BeginMesh then creates the section that UpdateMesh refills. For each new shape the
 * segments are written in rising order, because each one continues from the ring and texture
 * coordinate the previous one left.
 */
#include "drawing/TubeMeshTable.h"

#include "FiniteDrawGuard.h"
#include "PhysicalConstants.h"
#include "VectorHelpers.h"
#include "math/FisheryMath.h"

#include <OgreManualObject.h>
#include <cmath>

void TubeMeshTable::Build(int sides_, int segments_, double diameter_) {
    sides = sides_;
    segments = segments_;
    diameter = diameter_;
    // The last angle is a full turn, so point n lies on point 0 but carries its own texture u.
    // With 8 sides there are 9 points, and u runs from 0 to 2 pi / 5.
    angleStep = 2.0 * kPi / sides;
    ringPoints = sides + 1;
    angles.resize(static_cast<size_t>(ringPoints));
    sines.resize(angles.size());
    cosines.resize(angles.size());
    textureU.resize(angles.size());
    for (int k = 0; k < ringPoints; ++k) {
        angles[static_cast<size_t>(k)] = k * angleStep;
        sines[static_cast<size_t>(k)] = std::sin(angles[static_cast<size_t>(k)]);
        cosines[static_cast<size_t>(k)] = std::cos(angles[static_cast<size_t>(k)]);
        textureU[static_cast<size_t>(k)] = angles[static_cast<size_t>(k)] / 5.0;
    }
    textureRepeat = 5.0 * kPi * diameter;
    const size_t vertices = static_cast<size_t>((segments + 1) * ringPoints);
    positions.assign(3 * vertices, 0.0);
    normals.assign(3 * vertices, 0.0);
    textureV.assign(static_cast<size_t>(segments + 1), 0.0);
    indexCount = 2 * ringPoints * segments;
    indices.clear();
    indices.reserve(static_cast<size_t>(indexCount));
    // Rings are joined without a strip restart. With 9 points per ring, segment 0 ends in 8, 17
    // and segment 1 starts with 9, 18; vertices 17 and 9 coincide at the seam, so the two linking
    // triangles have no area.
    for (int j = 0; j < segments; ++j)
        for (int k = 0; k < ringPoints; ++k) {
            indices.push_back(static_cast<unsigned>(k + j * ringPoints));
            indices.push_back(static_cast<unsigned>(k + (j + 1) * ringPoints));
        }
}

void TubeMeshTable::StraightTube(const double* P, const double* K, double L) {
    double t[3];
    SubtractArrays(K, P, t, 3);
    Normalize3(t);
    Segment(0, P, K, t, L);
}

// L affects only the texture, so it may differ from the distance between P and K without changing
// the shape.
void TubeMeshTable::Segment(int j, const double* P, const double* K, const double* t, double L) {
    // The reference axis must not be parallel to the line: chosen on |t_x|, so that a line
    // along -x gets y as well (x would collapse the ring onto the centre line).
    double r[3], a[3], b[3];
    const double magnitude[3] = {std::fabs(t[0]), t[1], t[2]};
    fishery::PickReferenceAxis(magnitude, 3, r);
    CrossProduct(t, r, a);
    Normalize3(a);
    CrossProduct(t, a, b);
    Normalize3(b);
    // a and b are perpendicular to t and to each other, so scaling both by the radius makes s a +
    // c b trace a circle of that radius around the centre line.
    ScaleArray(a, diameter / 2.0, 3);
    ScaleArray(b, diameter / 2.0, 3);
    textureV[static_cast<size_t>(j + 1)] =
        textureV[static_cast<size_t>(j)] + 3.0 * L / (5.0 * kPi * diameter);
    for (int k = 0; k < ringPoints; ++k) {
        const double s = sines[static_cast<size_t>(k)], c = cosines[static_cast<size_t>(k)];
        const size_t start = 3 * static_cast<size_t>(j * ringPoints + k);
        const size_t end = start + 3 * static_cast<size_t>(ringPoints);
        for (int i = 0; i < 3; ++i) {
            const double n = s * a[i] + c * b[i];
            // For j > 0 the start ring is the end ring of the segment before it, and sharing it
            // keeps the tube closed at a bend. P is then not read.
            if (j == 0) {
                normals[start + i] = n;
                positions[start + i] = P[i] + n;
            }
            normals[end + i] = n;
            positions[end + i] = K[i] + n;
        }
    }
}

void TubeMeshTable::BeginMesh(Ogre::ManualObject& object, const char* material) const {
    const size_t vertices = positions.size() / 3;
    object.estimateVertexCount(vertices);
    object.estimateIndexCount(static_cast<size_t>(indexCount));
    object.begin(material, Ogre::RenderOperation::OT_TRIANGLE_STRIP);
    // These vertices only reserve the section's size and layout; UpdateMesh later emits the same
    // number, with the same attributes in the same order.
    for (size_t v = 0; v < vertices; ++v) {
        object.position(0, 0, 0);
        object.normal(1, 0, 0);
        object.textureCoord(0, 0);
    }
    for (unsigned index : indices)
        object.index(index);
    object.end();
}

bool TubeMeshTable::UpdateMesh(Ogre::ManualObject& object) const {
    // Tested before beginUpdate, so a refusal leaves no half-written section. textureU needs no
    // test because only Build sets it.
    if (!FiniteDrawGuard::Drawable(positions.data(), positions.size()) ||
        !FiniteDrawGuard::Drawable(normals.data(), normals.size()) ||
        !FiniteDrawGuard::Drawable(textureV.data(), textureV.size()))
        return false;
    // Index 0 means the tube has to be the object's first section.
    object.beginUpdate(0);
    for (int j = 0; j <= segments; ++j)
        for (int k = 0; k < ringPoints; ++k) {
            const size_t v = 3 * static_cast<size_t>(j * ringPoints + k);
            object.position(static_cast<Ogre::Real>(positions[v]),
                            static_cast<Ogre::Real>(positions[v + 1]),
                            static_cast<Ogre::Real>(positions[v + 2]));
            object.normal(static_cast<Ogre::Real>(normals[v]),
                          static_cast<Ogre::Real>(normals[v + 1]),
                          static_cast<Ogre::Real>(normals[v + 2]));
            object.textureCoord(static_cast<Ogre::Real>(textureU[static_cast<size_t>(k)]),
                                static_cast<Ogre::Real>(textureV[static_cast<size_t>(j)]));
        }
    for (unsigned index : indices)
        object.index(index);
    object.end();
    return true;
}
