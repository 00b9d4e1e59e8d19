#pragma once

// The constants that model equations build in where no parameter sets them, in SI units.
// A value that an object reads from its parameters, or keeps as a member of its own, stays
// there: these are only the fixed ones. World axes everywhere: z points down, still water
// at z = 0.

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// Acceleration of gravity, along +z [m/s^2].
constexpr double kGravity = 9.81;
// Density of sea water [kg/m^3].
constexpr double kSeaWaterDensity = 1025.0;
// Kinematic viscosity of sea water, about 20 degrees Celsius [m^2/s].
constexpr double kWaterViscosity = 1.005e-6;
