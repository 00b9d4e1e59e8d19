#include "FishContext.h"

#include <algorithm>
#include <cmath>

namespace Fish {

void FishContext::BuildTemperatureTable(FishParameters& p) {
    Parameters = &p;
    const double* d = p.TemperatureDependenceParams;
    const double TA = d[0], TL = d[1], TH = d[2], TAL = d[3], TAH = d[4];
    const double Tref = p.ReferenceTemperature + 273.0;
    const double atReference =
        1.0 + std::exp(TAL / Tref - TAL / TL) + std::exp(TAH / TH - TAH / Tref);
    for (int i = 0; i < 30; ++i) {
        const double T = i + 273.0;
        TemperatureCorrection[i] =
            std::exp(TA / Tref - TA / T) * atReference /
            (1.0 + std::exp(TAL / T - TAL / TL) + std::exp(TAH / TH - TAH / T));
    }
}

std::array<double, 3> FishContext::EnergyStatesFromWeight(double W) const {
    const FishParameters& p = *Parameters;
    // Body length [m] of a fish of that weight (the exponent is 0.333 on purpose).
    const double lambda = std::pow(W / 1000.0 / 11.2, 0.333);
    const double V = std::pow(100.0 * p.ShapeCoefficient * lambda, 3.0);
    const double E = 0.65 * (W / p.WetWeightToDryWeightRatio - V / p.DryWeightToVolumeRatio) /
                     (p.L_E / p.LipidEnergy + p.P_E / p.ProteinEnergy);
    return {V, E, 0.0};
}

double FishContext::TemperatureFactor(double T) const {
    const int i = static_cast<int>(T);
    return TemperatureCorrection[std::clamp(i, 0, 29)];
}

double FishContext::EnergyBudgetRates(double G, double E, double, double L, double T, double q,
                                      double, double out[3]) {
    const FishParameters& p = *Parameters;
    const double Ls = 100.0 * p.ShapeCoefficient * L; // structural length [cm]
    const double Vs = Ls * Ls * Ls;                   // [cm^3]
    const double c = TemperatureFactor(T);
    const double pM = c * p.p_dot_M_ * Vs; // somatic maintenance [J/d]
    const double e = E / Vs;               // reserve density [J/cm^3]
    const double kappa = p.Kappa();
    double pC = e * (p.E_G_ * c * p.v_dot * Ls * Ls + pM) / (kappa * e + p.E_G_); // mobilisation
    double r = (kappa * pC - pM) / p.E_G_;                                        // growth [cm^3/d]
    if (r <= 0.0) {
        // Starvation: the reserve pays for maintenance alone and the allocation fraction
        // follows, for every fish from now on.
        pC = c * p.p_dot_J_ * std::min(Vs, p.V_p) + pM;
        Parameters->SetKappa(pM / pC);
        r = 0.0;
    }
    const double a = T > 1.0 ? 0.38 * T + 2.0 : 1.0; // evacuation factor
    const double g = a * p.a1_G * G;                 // gut evacuation [per d]
    const double feedEnergy = p.LipidFraction * p.LipidEnergy +
                              p.ProteinFraction * p.ProteinEnergy +
                              p.CarbohydrateFraction * p.CarbohydrateEnergy; // [J/g]
    out[0] = q - g / 86400.0;
    out[1] = (g * p.k_as * feedEnergy - pC) / 86400.0;
    out[2] = r / 86400.0;
    return out[0];
}

} // namespace Fish
