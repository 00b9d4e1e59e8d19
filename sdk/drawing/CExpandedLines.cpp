/*
 * Turns a polyline into a tube of triangles in an Ogre manual object. The constructor allocates
 * the ring arrays and one mesh section with placeholder vertices; setPoint only stores a point and
 * marks the tube dirty. update does the work: computeRings places a ring around each point,
 * twistOffset finds how neighbouring rings match up, and the section is then rewritten segment by
 * segment.
 */
#include "CExpandedLines.h"

#include "FiniteDrawGuard.h"
#include "PhysicalConstants.h"

#include <OgreException.h>
#include <OgreManualObject.h>
#include <OgreMatrix3.h>
#include <OgreQuaternion.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreStringConverter.h>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

// Manual objects need names unique within their scene manager, and tubes of several
// objects and runs share the one scene manager "main" of a process.
std::string NextMeshName() {
    // Atomic, so that tubes created at the same time on different threads still get different
    // numbers.
    static std::atomic<int> counter{0};
    return "Cable" + std::to_string(counter.fetch_add(1));
}

} // namespace

CExpandedLines::CExpandedLines(int pointCount, Ogre::Root* root, Ogre::SceneNode* node,
                               const std::string& materialName, double scale,
                               const std::vector<double>& radii)
    : mPointCount(pointCount), mScale(scale), mRadii(radii), mRoot(root), mNode(node),
      mMaterialName(materialName) {
    // Thrown before anything is created in the scene, so a refused tube leaves nothing behind
    // there. Surplus radii are accepted and not used.
    if (pointCount < 0 || radii.size() < static_cast<size_t>(pointCount))
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                    "A tube of " + Ogre::StringConverter::toString(pointCount) +
                        " points needs one radius per point, got " +
                        Ogre::StringConverter::toString(radii.size()),
                    "CExpandedLines::CExpandedLines");
    mMeshName = NextMeshName();
    const size_t n = static_cast<size_t>(mPointCount);
    const size_t m = static_cast<size_t>(mRingSize);
    mPoints.assign(n, Ogre::Vector3::ZERO);
    mArcLengths.assign(n * m, 0.0);
    mRingPositions.assign(n * m, Ogre::Vector3::ZERO);
    mRingNormals.assign(n * m, Ogre::Vector3::ZERO);
    // One offset per pair of neighbouring rings, hence none for fewer than two points.
    mTwistOffsets.assign(n > 1 ? n - 1 : 0, 0);

    Ogre::SceneManager* scene = mRoot->getSceneManager("main");
    mMesh = scene->createManualObject(mMeshName);
    mMesh->setDynamic(true);
    const uint32_t rings = static_cast<uint32_t>(mPointCount);
    const uint32_t ring = static_cast<uint32_t>(mRingSize);
    mMesh->estimateVertexCount(rings * ring);
    if (mPointCount >= 2) {
        mMesh->estimateIndexCount((4 * rings - 4) * ring);
        mMesh->begin(mMaterialName, Ogre::RenderOperation::OT_TRIANGLE_LIST, Ogre::RGN_DEFAULT);
        // Reserves room for the rebuild: update writes 6 * (n - 1) * m vertices, so for 3 points
        // and rings of 10 that is 120 against the 180 laid down here. The elements of each vertex
        // come in the same order as in update. All positions coincide, so nothing shows until the
        // first successful update.
        for (size_t i = 0; i < 6 * n * m; ++i) {
            mMesh->position(0.0f, 0.0f, 0.0f);
            mMesh->normal(1.0f, 0.0f, 0.0f);
            mMesh->textureCoord(0.0f, 0.0f);
        }
        for (uint32_t j = 0; j + 1 < rings; ++j) {
            for (uint32_t k = 0; k < ring; ++k) {
                // The modulo joins the last vertex of a ring to the first: with ten vertices, k =
                // 9 gives next = 0.
                const uint32_t next = (k + 1) % ring;
                mMesh->index(j * ring + k);
                mMesh->index(j * ring + next);
                mMesh->index((j + 1) * ring + k);
                mMesh->index((j + 1) * ring + k);
                mMesh->index(j * ring + next);
                mMesh->index((j + 1) * ring + next);
            }
        }
        mMesh->end();
    }
    mNode->attachObject(mMesh);
}

CExpandedLines::~CExpandedLines() = default;

void CExpandedLines::setPoint(int index, float x, float y, float z) {
    if (index < 0 || index >= mPointCount)
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                    "Point index " + Ogre::StringConverter::toString(index) + " is beyond the " +
                        Ogre::StringConverter::toString(mPointCount) + " points of the tube " +
                        mMeshName,
                    "CExpandedLines::setPoint");
    mPoints[static_cast<size_t>(index)] = Ogre::Vector3(x, y, z);
    mDirty = true;
}

// Needs at least two points, which update ensures before the call. The radii are taken per point,
// so the tube can taper.
void CExpandedLines::computeRings() {
    const int n = mPointCount, m = mRingSize;
    for (int j = 0; j < n; ++j) {
        Ogre::Vector3 d;
        if (j == 0) {
            d = mPoints[1] - mPoints[0];
        } else if (j == n - 1) {
            d = mPoints[j] - mPoints[j - 1];
        } else {
            // A zero-length segment has no direction: it is added as it is.
            d = (mPoints[j] - mPoints[j - 1]).normalisedCopy() +
                (mPoints[j + 1] - mPoints[j]).normalisedCopy();
        }
        d.normalise();
        Ogre::Vector3 v = d.perpendicular();
        v *= static_cast<float>(mRadii[static_cast<size_t>(j)] * mScale);
        Ogre::Matrix3 rotation;
        // The axis must have unit length for this to be a pure rotation. With ten vertices each
        // step turns v by 36 degrees.
        Ogre::Quaternion(Ogre::Radian(static_cast<float>(kTwoPi / m)), d)
            .ToRotationMatrix(rotation);
        for (int k = 0; k < m; ++k) {
            mRingPositions[static_cast<size_t>(j * m + k)] = mPoints[j] + v;
            mRingNormals[static_cast<size_t>(j * m + k)] = v;
            v = rotation * v;
        }
    }
    for (int k = 0; k < m; ++k)
        mArcLengths[static_cast<size_t>(k)] = 0.0;
    for (int j = 1; j < n; ++j) {
        // All vertices of a ring share one arc length, so reading the first of the previous ring
        // is enough. Points at 0, 3 and 7 along a line give 0, 3 and 7.
        const double arc = mArcLengths[static_cast<size_t>((j - 1) * m)] +
                           static_cast<double>(mPoints[j - 1].distance(mPoints[j]));
        for (int k = 0; k < m; ++k)
            mArcLengths[static_cast<size_t>(j * m + k)] = arc;
    }
}

// Each ring starts at whatever perpendicular Ogre picks for its direction, so equal indices on
// neighbouring rings need not face each other, and joining them directly could twist the tube.
// This tries every cyclic shift and keeps the one with the smallest sum of squared distances. If
// the next ring starts two steps further round, the result is 8, because b[(l + 8) % 10] then
// meets a[l].
int CExpandedLines::twistOffset(int ring) const {
    const int m = mRingSize;
    const Ogre::Vector3* a = &mRingPositions[static_cast<size_t>(ring * m)];
    const Ogre::Vector3* b = &mRingPositions[static_cast<size_t>((ring + 1) * m)];
    int best = 0;
    double bestSum = std::numeric_limits<double>::infinity();
    for (int k = 0; k < m; ++k) {
        double sum = 0.0;
        for (int l = 0; l < m; ++l) {
            const double distance = static_cast<double>(a[l].distance(b[(l + k) % m]));
            sum += distance * distance;
        }
        // The strict comparison keeps the smallest shift on a tie.
        if (sum < bestSum) {
            bestSum = sum;
            best = k;
        }
    }
    return best;
}

bool CExpandedLines::update() {
    if (!mDirty)
        return true;
    // Such a tube has no mesh section, so beginUpdate(0) below would have nothing to open.
    if (mPointCount < 2) {
        mDirty = false;
        return true;
    }
    for (const Ogre::Vector3& p : mPoints)
        if (!FiniteDrawGuard::Drawable(p.ptr(), 3))
            return false;
    computeRings();
    // Finite points can still give a vertex out of range once the scaled radius is added. Both
    // checks come before beginUpdate, which resets the section, and both leave mDirty set for
    // another try.
    for (const Ogre::Vector3& p : mRingPositions)
        if (!FiniteDrawGuard::Drawable(p.ptr(), 3))
            return false;
    const int m = mRingSize;
    mMesh->beginUpdate(0);
    for (int j = 0; j + 1 < mPointCount; ++j) {
        const int offset = twistOffset(j);
        mTwistOffsets[static_cast<size_t>(j)] = offset;
        // v runs along the tube in units of the ring's radius; a ring of radius 0 (a
        // cone's tip) keeps v at 0 rather than dividing by zero.
        const double radius = mRadii[static_cast<size_t>(j)];
        // Both rings of a segment are divided by the unscaled radius of ring j. At arc length 6
        // with radii 2 and then 3, v ends one segment at 3 and starts the next at 2.
        auto emit = [&](int ringIndex, int q) {
            const size_t i = static_cast<size_t>(ringIndex * m + q);
            mMesh->position(mRingPositions[i]);
            mMesh->normal(mRingNormals[i]);
            const double u = kTwoPi * q / m * mScale;
            const double v = radius != 0.0 ? mArcLengths[i] / radius : 0.0;
            mMesh->textureCoord(static_cast<float>(u), static_cast<float>(v));
        };
        for (int t = 0; t < m; ++t) {
            const int a = t, b = (t + 1) % m;
            // With offset 8 and t = 3 the quad joins vertices 3 and 4 of this ring to 1 and 2 of
            // the next. Its two triangles share the edge from b to c.
            const int c = (t + offset) % m, d = (t + offset + 1) % m;
            emit(j, a);
            emit(j, b);
            emit(j + 1, c);
            emit(j + 1, c);
            emit(j, b);
            emit(j + 1, d);
        }
    }
    mMesh->end();
    mDirty = false;
    return true;
}
