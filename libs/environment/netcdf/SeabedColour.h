#pragma once

class Random15;

struct SeabedRgba {
    float r, g, b, a;
};

// Vertex colour of the sea-bed mesh at depth z [m, positive down; below 0 a height above the
// water] in a grid whose largest depth is largestDepth: browns under water varying with depth,
// then sand, vegetation, rock and snow with height, the bands blurred by random draws.
SeabedRgba SeabedColour(double z, double largestDepth, Random15& random);
