#pragma once

#include "PhysicalConstants.h"

#include <cstdint>
#include <random>
#include <vector>

// A sea state as the spectrum generator takes it.
struct SpectrumInput {
    double Hs;             // significant wave height [m]
    double T1;             // mean wave period [s]
    double mainDirection;  // direction of propagation of the sea [rad, from x towards y]
    double spreadingPower; // exponent p of the cos^p directional spreading
    bool longCrested;      // every component travels in the main direction
    double lowerLimit;     // lower end of the band [2 pi / T1]
    double upperLimit;     // upper end of the band [2 pi / T1]
};

// Discrete wave components of a JONSWAP or ISSC sea (the ITTC forms in the mean period T1):
// N jittered frequency bands between the limits, directions drawn by rejection from the
// spreading function, random phases and a_j = sqrt(2 S(w_j) dw_j). Every random number comes
// from one mt19937 stream in a fixed order (directions, inner band edges, phases), so one
// seed and one sea state always give the same sea. Everything happens in the constructor.
class WaveSpectrumGenerator {
public:
    enum SpectrumType { kJonswap = 0, kIssc = 1 };

    // Throws std::invalid_argument when the upper limit is not above the lower one, since the
    // bands would have zero or negative widths.
    WaveSpectrumGenerator(int spectrumType, const SpectrumInput& input, int componentCount,
                          std::uint32_t seed);

    const std::vector<double>& GetFrequencies() const { return frequencies; }
    const std::vector<double>& GetAmplitudes() const { return amplitudes; }
    const std::vector<double>& GetDirections() const { return directions; }
    const std::vector<double>& GetPhases() const { return phases; }
    const std::vector<double>& GetWaveNumbers() const { return waveNumbers; }
    const std::vector<double>& GetBandWidths() const { return bandWidths; }

    // Spectral density S(w) [m^2 s] of the selected spectrum at w [rad/s].
    double Density(double omega) const;

private:
    // One uniform deviate on [0, 1) from two consecutive engine outputs, first one low.
    double Uniform();
    void GenerateDirections();
    void GenerateBands();

    double Hs, T1;                     // [m], [s]
    double spreadingPower;             // [-]
    bool longCrested;                  //
    double mainDirection;              // [rad]
    double density = kSeaWaterDensity; // [kg/m^3]; not used by the generation
    double gravity = kGravity;         // [m/s^2]
    double lowerLimit;                 // [2 pi / T1]
    double upperLimit;                 // [2 pi / T1]
    int spectrumType;                  // SpectrumType
    std::vector<double> amplitudes;    // [m]
    std::vector<double> phases;        // [rad], in [0, 2 pi)
    std::vector<double> frequencies;   // band centres [rad/s], ascending
    std::vector<double> bandWidths;    // [rad/s]
    std::vector<double> waveNumbers;   // [rad/m]
    std::vector<double> directions;    // [rad]
    int componentCount;
    std::mt19937 engine;
};
