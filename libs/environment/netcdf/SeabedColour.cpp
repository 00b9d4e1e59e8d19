/*
 * Picks an opaque colour for one mesh vertex from its depth, using random draws to mix
 * neighbouring bands. A call takes one, three or four draws from the caller's generator, so a mesh
 * is reproducible only with the same seed and the same order of vertices.
 */
#include "SeabedColour.h"

#include "Random15.h"

#include <cmath>

namespace {

SeabedRgba VegetationColour(Random15& random) {
    const float b = static_cast<float>(0.1 * random.Uniform());
    const float g = static_cast<float>(0.6 + 0.3 * random.Uniform());
    const float r = static_cast<float>(0.1 * random.Uniform());
    return {r, g, b, 1.0f};
}

SeabedRgba SnowColour(Random15& random) {
    const float b = static_cast<float>(0.8 + 0.2 * random.Uniform());
    const float g = static_cast<float>(0.8 + 0.1 * random.Uniform());
    const float r = static_cast<float>(0.8 + 0.1 * random.Uniform());
    return {r, g, b, 1.0f};
}

// Blue is derived downwards and red upwards from green, which keeps red >= green >= blue and the
// tone brownish.
SeabedRgba RockColour(Random15& random) {
    const double g = 0.3 + 0.3 * random.Uniform();
    const double b = g - 0.3 * random.Uniform();
    const double r = g + 0.3 * random.Uniform();
    return {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1.0f};
}

} // namespace

SeabedRgba SeabedColour(double z, double largestDepth, Random15& random) {
    if (z > 0.0) {
        const double v = z / largestDepth;
        const double u = random.Uniform();
        // The remainders repeat with depth and so draw stripes: v = 0.5 gives red 0.7 - 0.1 = 0.6
        // and green 0.3 + 0.02 = 0.32.
        return {static_cast<float>(0.7 - std::fmod(v, 0.2)),
                static_cast<float>(0.3 + std::fmod(v, 0.08)),
                static_cast<float>(0.1 + std::fmod(v, 0.03) + 0.15 * u), 1.0f};
    }
    if (z > -50.0) {
        // The chance of sand falls linearly with height: 80% at 10 m, none near 50 m.
        if (50.0 * random.Uniform() > -z) {
            // Sand.
            const float b = static_cast<float>(0.1 * random.Uniform());
            const float g = static_cast<float>(0.8 + 0.1 * random.Uniform());
            const float r = static_cast<float>(0.8 + 0.1 * random.Uniform());
            return {r, g, b, 1.0f};
        }
        return VegetationColour(random);
    }
    if (z > -600.0)
        return 300.0 + 300.0 * random.Uniform() > -z ? VegetationColour(random)
                                                     : RockColour(random);
    if (z > -1000.0)
        return 600.0 + 400.0 * random.Uniform() > -z ? RockColour(random) : SnowColour(random);
    return SnowColour(random);
}
