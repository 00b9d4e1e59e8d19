// The pellet field's derivative: advection by the current and the sinking speed (finite
// volumes, MUSCL with the superbee limiter and a Courant correction; first-order upwind
// without a time interval), diffusion and the feed source, on depth slabs of threads.
#include "CEnvironment.h"
#include "ISignalPort.h"
#include "PelletField.h"
#include "StringUtils.h"

#include <algorithm>
#include <cmath>

namespace {

// The argument nearer zero when both have the same sign, 0 when the signs differ. Superbee thereby
// flattens a cell that is a local maximum or minimum, which keeps the reconstruction from adding
// new extremes.
double Minmod(double p, double q) {
    if (p * q < 0.0)
        return 0.0;
    return std::abs(p) < std::abs(q) ? p : q;
}

// The counterpart of Minmod that returns the argument farther from zero, so Superbee gets the
// steeper of its two limited candidates.
double Maxmod(double p, double q) {
    if (p * q < 0.0)
        return 0.0;
    return std::abs(p) > std::abs(q) ? p : q;
}

// The superbee slope of a cell from its left and right differences per unit length.
double Superbee(double L, double R) {
    // With L = 1 and R = 3 the candidates are Minmod(2, 3) = 2 and Minmod(1, 6) = 1, and the slope
    // is 2. With L = -1 and R = 3 both are 0 and the cell counts as flat.
    return Maxmod(Minmod(2.0 * L, R), Minmod(L, 2.0 * R));
}

} // namespace

// Net rate of change of cell C0 along one axis: inflow through its lower face minus outflow
// through its upper face. The outflow of a cell uses the same stencil and formula as the inflow of
// its upper neighbour, so what leaves one cell enters the next and interior faces cancel in a sum
// over the grid. Keep the in and out branches in step, or mass is created or lost at the faces.
double PelletField::MusclFlux(double dt, double dx, double Cm2, double Cm1, double C0, double Cp1,
                              double Cp2, double uIn, double uOut) {
    // Without a positive interval there is no Courant correction to form, so each face carries the
    // plain amount of the cell upstream of it.
    if (dt <= 0.0) {
        const double in = uIn > 0.0 ? uIn / dx * Cm1 : (uIn < 0.0 ? uIn / dx * C0 : 0.0);
        const double out = uOut > 0.0 ? uOut / dx * C0 : (uOut < 0.0 ? uOut / dx * Cp1 : 0.0);
        return in - out;
    }
    const auto slope = [dx](double a, double b, double c) {
        return Superbee((b - a) / dx, (c - b) / dx);
    };
    double in = 0.0, out = 0.0;
    // The face value is the mean of the sloped upstream cell over the stretch uIn * dt that
    // crosses the face. With dx = 1, dt = 0.5, uIn = 1 and amounts 0, 1, 2 the slope is 1 and the
    // value 1 + 0.5 * 1 / 2 = 1.25. When the flow crosses a full cell in dt the correction
    // vanishes.
    if (uIn > 0.0)
        in = (Cm1 + (dx - uIn * dt) * slope(Cm2, Cm1, C0) / 2.0) * uIn / dx;
    else if (uIn < 0.0)
        in = (C0 - (dx + uIn * dt) * slope(Cm1, C0, Cp1) / 2.0) * uIn / dx;
    // For negative uOut the upstream cell is Cp1, which is why its slope needs Cp2, two cells away
    // from C0.
    if (uOut > 0.0)
        out = (C0 + (dx - uOut * dt) * slope(Cm1, C0, Cp1) / 2.0) * uOut / dx;
    else if (uOut < 0.0)
        out = (Cp1 - (dx + uOut * dt) * slope(C0, Cp1, Cp2) / 2.0) * uOut / dx;
    return in - out;
}

// Fills faceVelocity with three components per node, i running fastest, then j, then k. There is
// one more node than cells along each axis, so every cell finds both of its faces. TransportSlab's
// node lookup relies on this very order.
void PelletField::SampleFaceVelocities(double T, const double* X) {
    // Node (i, j, k) samples the current at its faces' world position; the tank samples at
    // its own points.
    const double x0 = CageCentre[0] - (imax / 2) * dx, y0 = CageCentre[1] - (jmax / 2) * dx;
    size_t at = 0;
    for (int k = 0; k <= kmax; ++k)
        for (int j = 0; j <= jmax; ++j)
            for (int i = 0; i <= imax; ++i, at += 3) {
                double u[3] = {0.05, 0.02, 0.0}; // without a sea environment
                if (environment != nullptr) {
                    const Vec3 point = useTankFeeding
                                           ? Vec3{i * dx - cageRad, j * dx - cageRad, k * dx}
                                           : Vec3{x0 + i * dx, y0 + (j + 0.5) * dx, (k + 0.5) * dx};
                    Vec3 v{};
                    environment->GetCurrentVelocity(T, X, point, v);
                    // The reduction factor applies to the horizontal components only; the vertical
                    // one passes unchanged.
                    u[0] = v.x * CurrentReduction;
                    u[1] = v.y * CurrentReduction;
                    u[2] = v.z;
                }
                std::copy(u, u + 3, &faceVelocity[at]);
            }
}

// Computes advection and diffusion for the whole grid. SampleFaceVelocities must have run for the
// same T, because the slabs only read faceVelocity.
void PelletField::Transport(double T, const double* X) {
    // The interval since the previous call, not the integrator's step. A negative previousTime
    // marks that there was none; that case, like a repeated T, gives a dt that selects the upwind
    // branch of MusclFlux.
    const double dt = previousTime >= 0.0 ? T - previousTime : 0.0;
    previousTime = T;
    const int threads = numThreads;
    // Each thread owns a slab of depth layers and writes only their rates.
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int s = 0; s < threads; ++s)
        TransportSlab(s * kmax / threads, (s + 1) * kmax / threads, dt, X);
}

// Handles the layers firstLayer up to but not including endLayer. With 10 layers and 4 threads the
// slabs are 0-2, 2-5, 5-7 and 7-10, so none is skipped or done twice. It reads X beyond the slab's
// edges, which needs no lock since X is constant here.
void PelletField::TransportSlab(int firstLayer, int endLayer, double dt, const double* X) {
    const int rowNodes = imax + 1, layerNodes = (imax + 1) * (jmax + 1);
    const auto node = [&](int i, int j, int k) {
        return &faceVelocity[3 * static_cast<size_t>(i + rowNodes * j + layerNodes * k)];
    };
    const double dx2 = dx * dx;
    for (int k = firstLayer; k < endLayer; ++k)
        for (int j = 0; j < jmax; ++j)
            for (int i = 0; i < imax; ++i) {
                // The stencils reach two cells to either side, so Amount is also asked for indices
                // outside the grid, from -2 to two past the last cell.
                const double C = Amount(X, i, j, k);
                double a = MusclFlux(dt, dx, Amount(X, i - 2, j, k), Amount(X, i - 1, j, k), C,
                                     Amount(X, i + 1, j, k), Amount(X, i + 2, j, k),
                                     node(i, j, k)[0], node(i + 1, j, k)[0]);
                a += MusclFlux(dt, dx, Amount(X, i, j - 2, k), Amount(X, i, j - 1, k), C,
                               Amount(X, i, j + 1, k), Amount(X, i, j + 2, k), node(i, j, k)[1],
                               node(i, j + 1, k)[1]);
                // Layers are counted downwards, so the sinking speed adds to the vertical current,
                // and a rising current stronger than it reverses the upwind side.
                a +=
                    MusclFlux(dt, dx, Amount(X, i, j, k - 2), Amount(X, i, j, k - 1), C,
                              Amount(X, i, j, k + 1), Amount(X, i, j, k + 2),
                              sinkingSpeed + node(i, j, k)[2], sinkingSpeed + node(i, j, k + 1)[2]);
                // No diffusion through the surface; the other boundaries count as empty.
                const double above = k == 0 ? C : Amount(X, i, j, k - 1);
                // Second differences in the three directions, with separate coefficients for the
                // horizontal and the vertical. In the top layer above equals C, which leaves only
                // the exchange with the layer below.
                const double d = ((Amount(X, i + 1, j, k) + Amount(X, i - 1, j, k) +
                                   Amount(X, i, j + 1, k) + Amount(X, i, j - 1, k) - 4.0 * C) *
                                      diffKappaXY +
                                  (Amount(X, i, j, k + 1) + above - 2.0 * C) * diffKappaZ) /
                                 dx2;
                const size_t c = static_cast<size_t>(Index(i, j, k));
                advection[c] = a;
                diffusion[c] = d;
            }
}

// Sets currentRate from one of three sources: the variable-rate signal, which takes precedence,
// then the schedule, and otherwise the value it already holds.
void PelletField::UpdateFeedingRate(double T, const double* X) {
    if (boolVariableFeedingRate) {
        // Negative signal values count as no feeding, so the source can never remove pellets.
        currentRate = std::max(0.0, variableRate->GetValues(T, X)[0]);
        return;
    }
    if (periods.empty())
        return; // the constant feedingRate
    const double s = T + scheduleOffset;
    currentRate = 0.0;
    // The first period that contains s wins. Start is included and end excluded, so back-to-back
    // periods never both match. An amount of 60 over 30 s gives a rate of 2.
    for (const FeedingPeriod& p : periods)
        if (p.start <= s && s < p.start + p.duration) {
            currentRate = p.duration > 0.0 ? p.amount / p.duration : 0.0;
            // The flag limits the message to the first scheduled feeding of the run.
            if (!feedingStarted) {
                feedingStarted = true;
                runLog.Info("Feeding started: " + DoubleToString(p.start, 4));
            }
            break;
        }
}

// Transport comes first, then the feeding rate, then the source built from that rate, and last the
// sum written to dXdT.
void PelletField::OdeFcn(double T, const double* X, double* dXdT, bool flag) {
    // Returning here also leaves previousTime alone, so the next update's dt spans the whole gap
    // since the last one.
    if (!Working(T)) {
        // Between updates the field keeps the rates of its last update.
        std::copy(lastDerivatives.begin(), lastDerivatives.end(), dXdT + firstState);
        return;
    }
    if (boolDynCageTopPos) {
        const double* top = dynamicTop->GetValues(T, X);
        topPosition[0] = top[0];
        topPosition[1] = top[1];
    }
    SampleFaceVelocities(T, X);
    Transport(T, X);
    if (T == 0.0 || T >= lastDayLogged + 86400.0) {
        lastDayLogged = T;
        runLog.Info("Feed model: T = " + IntToString(static_cast<int32_t>(T / 86400.0)) +
                    " d \r\n");
    }
    UpdateFeedingRate(T, X);

    std::fill(source.begin(), source.end(), 0.0);
    int oi = 0, oj = 0;
    if (boolDynCageTopPos && !boolMovableGrid) {
        // Shifts the spread by whole cells to follow the cage top. With dx = 2 an offset of 3
        // gives 1 cell and one of -0.5 gives -1; a plain cast would truncate the latter to 0.
        oi = static_cast<int>(std::floor((topPosition[0] - CageCentre[0]) / dx));
        oj = static_cast<int>(std::floor((topPosition[1] - CageCentre[1]) / dx));
    }
    for (int i = 0; i < imax; ++i)
        for (int j = 0; j < jmax; ++j) {
            // Shares that the shift moves off the grid are dropped, so the source may then add
            // less than currentRate.
            const int ti = i + oi, tj = j + oj;
            if (ti >= 0 && ti < imax && tj >= 0 && tj < jmax)
                source[static_cast<size_t>(Index(ti, tj, feedingLevel))] +=
                    weights[static_cast<size_t>(i * jmax + j)] * currentRate;
        }
    // Interior exchanges cancel in A, so -A is what crosses the grid's edge. The feed source stays
    // out of both sums, otherwise feeding would count as negative loss.
    double A = 0.0, B = 0.0;
    for (int c = 0; c < n; ++c) {
        const size_t u = static_cast<size_t>(c);
        const double transport = advection[u] + diffusion[u];
        dXdT[firstState + c] = transport + source[u];
        A += transport;
        if (cageMask[u] != 0)
            B += transport;
    }
    dXdT[firstState + n] = -A;     // left through the grid's boundary
    dXdT[firstState + n + 1] = -B; // left the cage's cells
    dXdT[firstState + n + 2] = 0.0;
    // Kept for the calls between updates, including the three extra rates behind the cells.
    std::copy(dXdT + firstState, dXdT + firstState + n + 3, lastDerivatives.begin());
    cageTotalValid.store(false, std::memory_order_release);
    if (flag)
        ++updateCounter;
}
