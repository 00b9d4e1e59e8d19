// The water column during a run: the time update of the profiles, the queries of the fish
// and the drawing of the light sources.
#include "VerticalAbioticEnvironment.h"

#include "StringUtils.h"

#include <Ogre.h>
#include <algorithm>
#include <cmath>

// Interpolates each table between the two time columns around T into the spare profile set, then
// makes that set the current one.
void VerticalAbioticEnvironment::StateUpdate(double T, const double*, IStateUpdater*) {
    // The profiles follow the latest step's time, at most once per simulated second.
    if (!(T - lastUpdateTime >= 1.0))
        return;
    const double last = nt - 1;
    // Times before the first or after the last column are held at that column. With dt = 3600, T =
    // 5400 lies between columns 1 and 2 and w = 1800 / 3600 = 0.5.
    const double a = std::clamp(std::floor(T / dt), 0.0, last);
    const double b = std::clamp(std::ceil(T / dt), 0.0, last);
    const size_t ja = size_t(a), jb = size_t(b);
    // On a single column the quotient would be 0 / 0, hence the separate case here and in the
    // loop.
    const double w = ja == jb ? 0.0 : (T - a * dt) / (b * dt - a * dt);
    // Relaxed order is enough because this method is the one that changes the index during a run.
    const int spare = 1 - published.load(std::memory_order_relaxed);
    double* out = profiles[spare].data();
    for (size_t k = 0; k < tables.size(); ++k) {
        const double* table = tables[k].data();
        for (int i = 0; i < nd; ++i) {
            const double* row = table + size_t(i) * size_t(nt);
            out[k * size_t(nd) + size_t(i)] =
                ja == jb ? row[ja] : (1.0 - w) * row[ja] + w * row[jb];
        }
    }
    // The release store must follow the last write to out. It pairs with the acquire loads of the
    // queries, which then see the complete profile.
    published.store(spare, std::memory_order_release);
    lastUpdateTime = T;
}

// Interpolates linearly between the layers around the depth and measures both differences from
// that value.
void VerticalAbioticEnvironment::getValueAndGradient(std::string type, const double p[3],
                                                     AbioticSample& out) const {
    const auto found = dataTypes.find(type);
    if (found == dataTypes.end()) {
        log.Info("Non-existing data type: \"" + type + "\". Returning value and gradient of 0");
        out.value = out.upperDifference = out.lowerDifference = 0.0;
        return;
    }
    const double z = p[2];
    const double u = (z - depths[0]) / dz;
    // A NaN would pass through the clamp, and its cast to an index is undefined.
    if (std::isnan(u))
        RaiseQueryError("the depth of the point is not a number");
    const double last = nd - 1;
    const size_t c = size_t(std::clamp(std::floor(u), 0.0, last));
    const size_t m = size_t(std::clamp(std::ceil(u), 0.0, last));
    const double* profile = profiles[published.load(std::memory_order_acquire)].data() +
                            size_t(found->second - 1) * size_t(nd);
    if (c == m) {
        out.value = profile[c];
        return;
    }
    double up = profile[c], low = profile[m];
    // With the first depth 0.5 and dz = 0.5, a depth of 1.2 lies at u = 1.4, between layers 1 and
    // 2, and w = 0.2 / 0.5 = 0.4.
    const double w = (z - depths[0] - dz * c) / (dz * m - dz * c);
    double value = (1.0 - w) * up + w * low;
    const bool light = type == "Light";
    if (light && !sources.empty()) {
        const double above[3] = {p[0], p[1], depths[0] + c * dz};
        const double below[3] = {p[0], p[1], depths[0] + m * dz};
        // The lamps are evaluated at both layers and at the point itself, not interpolated, so the
        // differences include the lamps' own gradient.
        up += GetArtificialLight(above);
        low += GetArtificialLight(below);
        value += GetArtificialLight(p);
    }
    out.value = value;
    out.upperDifference = up - value;
    out.lowerDifference = low - value;
    // In darkness the fish still find which way is up.
    if (light && out.value == 0.0 && out.upperDifference == 0.0 && out.lowerDifference == 0.0) {
        out.upperDifference = 1.0;
        out.lowerDifference = -1.0;
    }
}

double VerticalAbioticEnvironment::GetArtificialLight(const double p[3]) const {
    // A lamp of radius R shines I0 at its surface; beyond it the light falls off with the
    // square of the distance and is absorbed by the water (alpha [1/m]).
    const double alpha = lightAttenuation, R = lightSourceRadius, I0 = baseLightIntensity;
    double sum = 0.0;
    for (const auto& s : sources) {
        const double d = std::sqrt((p[0] - s[0]) * (p[0] - s[0]) + (p[1] - s[1]) * (p[1] - s[1]) +
                                   (p[2] - s[2]) * (p[2] - s[2]));
        if (alpha > 0.0) {
            const double r = d - R + 1.0;
            sum += d <= R ? I0 : I0 * std::exp(-alpha * (d - R)) / (12.566370614359172 * r * r);
        } else {
            // Without a positive alpha, radius and spreading play no part: 0 gives I0 at every
            // distance, and -0.1 gives I0 * exp(-1) at 10 m.
            sum += I0 * std::exp(alpha * d);
        }
    }
    return sum;
}

int VerticalAbioticEnvironment::TypeIndex(const std::string& type) const {
    const auto found = dataTypes.find(type);
    return found == dataTypes.end() ? 0 : found->second;
}

// The layer counts from 0 but the type index from 1, and neither is checked. The 0 that TypeIndex
// returns for an unknown type must not be passed on.
double VerticalAbioticEnvironment::Profile(int index, int layer) const {
    return profiles[published.load(std::memory_order_acquire)]
                   [size_t(index - 1) * size_t(nd) + size_t(layer)];
}

void VerticalAbioticEnvironment::RaiseQueryError(const std::string& what) const {
    log.Fail("Error in getValueAndGradient: " + what);
}

// Draws one sphere per light source, placed once.
void VerticalAbioticEnvironment::RenderInit(Ogre::Root* root, ISimObjectCreator*) {
    Ogre::SceneManager* scene = root->getSceneManager("main");
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string number = IntToString(static_cast<int32_t>(i));
        // Ogre demands unique node and entity names, so each carries the object's name and the
        // source's number.
        Ogre::SceneNode* node = scene->getRootSceneNode()->createChildSceneNode(
            name + "FollowNode" + number, Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
        Ogre::Entity* sphere = scene->createEntity(name + "LightSource" + number, "kvSphere.mesh");
        sphere->setMaterialName("Simple/White");
        node->attachObject(sphere);
        // A fixed display size, independent of lightSourceRadius.
        node->setScale(0.3f, 0.3f, 0.3f);
        const auto& s = sources[i];
        node->setPosition(static_cast<float>(s[0]), static_cast<float>(s[1]),
                          static_cast<float>(s[2]));
    }
}
