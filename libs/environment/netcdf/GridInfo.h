#pragma once

// Sizes of a site grid: nodes along x, y, layers and time steps, and the node spacing [m].
struct GridInfo {
    int nx = 0, ny = 0, nz = 0, nt = 0;
    double dx = 0.0, dy = 0.0;

    // Gives every dry cell (depth exactly -1) of the nx ny depth grid (x fastest) a synthetic
    // land height: a slope rising from the nearest water, random plateaus on large land
    // areas, noise and smoothing. Heights are negative depths [m]; wet cells are kept.
    void FillMissingDepths(double* depths) const;
};
