#pragma once

#include "FiniteDrawGuard.h"

#include <OgreManualObject.h>
#include <cmath>
#include <string>
#include <vector>

class ISimObjectCreator;

// The segment forces of the example cables on point i from its neighbour j (global frame,
// z down): a spring that carries tension only, a damper along the segment acting taut or
// slack, and the quadratic drag of the point's half of the segment.
namespace cablesegment {

struct Segment {
    double e[3];   // unit vector from i to j; zero for coincident points
    double length; // |p_j - p_i| [m]
};

inline Segment Between(const double* pi, const double* pj) {
    Segment s;
    const double d[3] = {pj[0] - pi[0], pj[1] - pi[1], pj[2] - pi[2]};
    const double d2 = d[2] * d[2] + (d[0] * d[0] + d[1] * d[1]);
    s.length = std::sqrt(d2);
    for (int k = 0; k < 3; ++k)
        s.e[k] = d2 > 0.0 ? d[k] / s.length : d[k];
    return s;
}

// k (|d| - l0) e when the segment is longer than l0, else nothing.
inline void AddSpring(const Segment& s, double k, double l0, double* f) {
    if (l0 > s.length)
        return;
    for (int i = 0; i < 3; ++i)
        f[i] += k * (s.length - l0) * s.e[i];
}

// c ((v_j - v_i) . e) e.
inline void AddDamper(const Segment& s, double c, const double* vi, const double* vj, double* f) {
    const double rate =
        (vj[0] - vi[0]) * s.e[0] + (vj[1] - vi[1]) * s.e[1] + (vj[2] - vi[2]) * s.e[2];
    for (int i = 0; i < 3; ++i)
        f[i] += c * rate * s.e[i];
}

// -1/2 rho D (|d|/2) |w| (Cn w_n + Ct w_t) for the point's velocity w through the water.
inline void AddDrag(const Segment& s, double rho, double D, double Cn, double Ct, const double* vi,
                    const double* current, double* f) {
    const double w[3] = {vi[0] - current[0], vi[1] - current[1], vi[2] - current[2]};
    const double t = w[0] * s.e[0] + w[1] * s.e[1] + w[2] * s.e[2];
    const double speed = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    const double scale = -0.5 * rho * D * (0.5 * s.length) * speed;
    for (int i = 0; i < 3; ++i) {
        const double wt = t * s.e[i];
        f[i] += scale * (Cn * (w[i] - wt) + Ct * wt);
    }
}

// The derived constants of an example cable of diameter D [m], density rho [kg/m^3], length
// L [m] and modulus E [Pa] on N internal points: the whole mass on the internal points,
// critical damping of one point on one segment, weight less buoyancy in water of 1000 kg/m^3.
struct LineConstants {
    double D;  // diameter [m]
    double L;  // unstretched length [m]
    double M;  // cable mass [kg]
    double l0; // segment rest length [m]
    double m;  // point mass [kg]
    double k;  // segment axial stiffness [N/m]
    double c;  // segment damping [N s/m]
    double W;  // point weight in water [N]
};
LineConstants ExampleLine(double D, double rho, double L, double E, int N);

// The names under which an example object reads its cable's diameter [m], density [kg/m^3],
// length [m] and modulus [GPa].
struct LineParameterNames {
    const char* diameter;
    const char* density;
    const char* length;
    const char* modulus;
};

// Reads an example cable under the names given and its "InternalPoints" N (at least 1: mass
// sharing, the initial shape and the drawing all need a point between the ends), registers
// the states "Position<p>" and "Velocity<p>" of the points p = 1 ... N (entry p - 1 of
// position and velocity), and gives the cable's constants.
LineConstants ReadExampleLine(ISimObjectCreator* creator, const LineParameterNames& names, int& N,
                              std::vector<int>& position, std::vector<int>& velocity);

// The rates of the internal points 1 ... N (states entry p - 1 for point p): each point
// moves with its velocity under its weight W and the forces add(i, j, f) of its segments to
// both neighbours.
template <class AddSegment>
void InternalPointRates(int N, const LineConstants& line, const std::vector<int>& position,
                        const std::vector<int>& velocity, const double* X, double* dXdT,
                        AddSegment add) {
    for (int i = 1; i <= N; ++i) {
        double f[3] = {0.0, 0.0, line.W};
        add(i, i + 1, f);
        add(i, i - 1, f);
        const double* v = X + velocity[i - 1];
        for (int j = 0; j < 3; ++j) {
            dXdT[position[i - 1] + j] = v[j];
            dXdT[velocity[i - 1] + j] = f[j] / line.m;
        }
    }
}

// A white line list of the given number of segments in the material, all at the origin.
Ogre::ManualObject* MakeSegmentLines(Ogre::SceneManager* scene, const std::string& material,
                                     int segments);
// Moves segment s of the lines to run from point(s) to point(s + 1) [m]. While a point is
// not finite in single precision the lines keep their last shape and the result is false.
template <class Point>
bool UpdateSegmentLines(Ogre::ManualObject* line, int segments, Point point) {
    for (int s = 0; s <= segments; ++s)
        if (!FiniteDrawGuard::Drawable(point(s), 3))
            return false;
    line->beginUpdate(0);
    auto vertex = [line](const double* p) {
        line->position(static_cast<float>(p[0]), static_cast<float>(p[1]),
                       static_cast<float>(p[2]));
        line->colour(Ogre::ColourValue::White);
    };
    for (int s = 0; s < segments; ++s) {
        vertex(point(s));
        vertex(point(s + 1));
    }
    line->end();
    return true;
}

} // namespace cablesegment
