#pragma once

#include "drawing/TubeMeshTable.h"

#include <string>
#include <vector>

namespace Ogre {
class ManualObject;
class SceneManager;
class SceneNode;
} // namespace Ogre

// The geometry of a massless knot where one to three lines of given lengths meet and take
// a pull F. The knot is placed where the lines hang taut towards F: one line hanging
// straight when the others reach that point, else two lines meeting on the circle of
// their two spheres, else the point at every line's length. The pull is split into line
// forces, each pointing from its attachment point towards the knot, none above Fmax.
// Also draws the lines as steel-wire tubes.
class CCrowfootMath {
public:
    virtual ~CCrowfootMath();

    int AddLine();
    // A null point is the origin.
    void SetLinePos(const double* point, int index);
    void SetLineLength(double length, int index);
    void GetLineForce(int index, double* out);
    double GetLineTension(int index);
    // Places the knot for the pull F and computes the line forces.
    void Solve(const double* F, double* knot);

    virtual void CreateLineMeshes(Ogre::SceneManager* scene, const std::string& objectName);
    // points: the attachment points, three doubles per line. False when a line could not
    // be drawn: it keeps its last shape.
    virtual bool UpdateLineMeshes(const double* points, const double* knot);

    int LineCount() const { return static_cast<int>(lines.size()); }
    static constexpr double kFmax = 1e7; // [N]

private:
    struct Line {
        double point[3]; // attachment point, world [m]
        double length;   // [m]
    };

    bool EnsureLineIndexOk(int index) const;
    void Hang(int line, const double* F, const double* point, double* knot);
    bool Reaches(int line, const double* point) const;
    void TwoSpherePoint(int i, int j, const double* u, double* out) const;
    void Share(int i, int j, const double* F, const double* knot);
    void ThreeSpherePoint(const double* F, const double* u, double* knot);

    std::vector<Line> lines;
    std::vector<double> forces; // 3 per line [N]

    // Drawing.
    int sides = 5;
    int segments = 1;
    double tubeDiameter = 0.1; // [m]
    std::string material = "Trawl/SteelWire";
    std::vector<TubeMeshTable> tubes;
    std::vector<Ogre::ManualObject*> meshes; // owned by the scene manager
    Ogre::SceneNode* node = nullptr;         // owned by the scene manager
};
