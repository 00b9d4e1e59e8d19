#pragma once

#include <cmath>

// Drag coefficients of a long circular cylinder (a cable element) in a flow at an angle to
// its axis, both against the Reynolds number Re of the cross flow: one value for the normal
// and the tangential part below Re 1e6; above it the normal coefficient follows the flow's
// angle, through the sine crossSpeed / sqrt(speed2), and the tangential one is 0.1. Re is
// formed by the caller, which chooses the velocity and diameter it stands for. Inline: cable
// models ask for it per element in their derivatives.
struct CylinderDrag {
    double normal;     // Cn [-]
    double tangential; // Ct [-]
};

// The range of Re where most cable elements in a current lie, and the one coefficient there
// from the root of Re: callers that run many elements take this range in a straight pass.
constexpr double kCylinderDragMidLow = 2515.0;
constexpr double kCylinderDragMidHigh = 1e6;
inline double CylinderDragMidRange(double rootRe) {
    return 1.15 - 5.05 / (rootRe - 31.6);
}

// The root of Re in the range 2515 <= Re < 1e6. Both are the square root but may differ
// in the last bit: each cable keeps the form its results were made with.
enum class ReynoldsRoot { Sqrt, Pow };

inline CylinderDrag CylinderDragCoefficients(double Re, double crossSpeed, double speed2,
                                             ReynoldsRoot root = ReynoldsRoot::Sqrt) {
    double c;
    if (Re < 14.0) {
        c = 8.85 / (std::pow(Re, 0.85) + 0.01646) + 1.3;
    } else if (Re < kCylinderDragMidLow) {
        c = 2.35 / (std::pow(Re, 0.38) - 1.67) + 0.75;
    } else if (Re < kCylinderDragMidHigh) {
        c = CylinderDragMidRange(root == ReynoldsRoot::Sqrt ? std::sqrt(Re) : std::pow(Re, 0.5));
    } else {
        // Nearly along the axis (below about 5 degrees) the normal drag falls with the angle;
        // a flow exactly along it, or a NaN, has none.
        const double sine = crossSpeed / std::sqrt(speed2);
        return {sine >= 0.087 ? 0.3 : (sine > 0.0 ? 0.068 / sine : 0.0), 0.1};
    }
    return {c, c};
}
