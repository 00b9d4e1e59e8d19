// Writes the textures of the sea-environment materials into the given folder: the six faces
// of the sky cube and the ocean and sea-bed tiles, as uncompressed TGA images, computed
// from formulas so that the resource folder needs no image files of its own.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Rgb {
    double r, g, b; // 0..1
};

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

uint8_t Byte(double v) {
    const double c = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
    return static_cast<uint8_t>(std::lround(c * 255.0));
}

// u, v in [0, 1), v = 0 on the top row.
bool WriteTga(const std::string& path, int size, const std::function<Rgb(double, double)>& pixel) {
    std::vector<uint8_t> data(18, 0);
    data[2] = 2; // uncompressed true colour
    data[12] = static_cast<uint8_t>(size & 0xff);
    data[13] = static_cast<uint8_t>(size >> 8);
    data[14] = data[12];
    data[15] = data[13];
    data[16] = 24;
    data[17] = 0x20; // first row is the top row
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const Rgb c = pixel((x + 0.5) / size, (y + 0.5) / size);
            data.push_back(Byte(c.b));
            data.push_back(Byte(c.g));
            data.push_back(Byte(c.r));
        }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

// A smooth, tileable pattern in [0, 1] from a few sine waves over the unit square.
double Ripple(double u, double v, int a, int b, int c) {
    constexpr double kTwoPi = 6.283185307179586;
    return 0.5 + 0.25 * std::sin(kTwoPi * (a * u + b * v)) +
           0.25 * std::sin(kTwoPi * (c * u - a * v) + 1.3);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <output folder>\n";
        return 2;
    }
    const std::string dir = argv[1];
    const Rgb zenith{0.30, 0.55, 0.90}, horizon{0.85, 0.90, 0.96}, ground{0.35, 0.40, 0.45};
    // Side faces: sky above the middle row, fading to pale at the horizon; below it, haze.
    auto side = [&](double, double v) {
        return v < 0.5 ? Mix(zenith, horizon, std::pow(v / 0.5, 2.0)) : Mix(horizon, ground, 0.6);
    };
    bool ok = true;
    for (const char* face : {"fr", "bk", "lf", "rt"})
        ok = WriteTga(dir + "/korvo_sky_" + face + ".tga", 64, side) && ok;
    ok = WriteTga(dir + "/korvo_sky_up.tga", 16, [&](double, double) { return zenith; }) && ok;
    ok = WriteTga(dir + "/korvo_sky_dn.tga", 16, [&](double, double) { return ground; }) && ok;
    ok = WriteTga(
             dir + "/korvo_ocean.tga", 64,
             [&](double u, double v) {
                 return Mix(Rgb{0.02, 0.20, 0.35}, Rgb{0.10, 0.35, 0.50}, Ripple(u, v, 3, 2, 5));
             }) &&
         ok;
    ok = WriteTga(
             dir + "/korvo_seabed.tga", 64,
             [&](double u, double v) {
                 return Mix(Rgb{0.45, 0.36, 0.22}, Rgb{0.62, 0.52, 0.34}, Ripple(u, v, 5, 7, 3));
             }) &&
         ok;
    if (!ok) {
        std::cerr << "could not write the textures into " << dir << "\n";
        return 1;
    }
    return 0;
}
