#pragma once

// The coefficients of Norrbin's manoeuvring model for one ship: main dimensions, the
// non-dimensional hull, rudder, propeller and engine coefficients (bis system) with their
// shallow-water terms. Nine ships: the lb-series 20000, 100000, 200000 and 500000 dwt (sets
// 0 to 3), the geosim-series 240, 274, 304 and 332 m (4 to 7) and "bernica" (8); three rudder
// sizes, 0 small, 1 medium, 2 large.
struct NorrbinCoefficients {
    double volume; // displaced volume [m^3]
    double L;      // length [m]
    double T;      // draught [m]
    double m11, Xuu, Xvr, Xvv, Xccdd, Xccbd, Xuuz, Xvrz, Xvvzz, t;
    double m22, Yur, Yuv, Yvv, Yccd, Yccbbd, YT, Yurz, Yz, Yccbbdz;
    double m33, Nur, Nuv, Nvr, Nccd, Nccbbd, NT, Nurz, Nuvz, Nvrz, Nccbbdz;
    double Tuu, Tun, Tnn, cun, cnn;
    double Jm, Qf, Quu, Qun, Qnn, Qn, Km;
};

constexpr int kNorrbinDataSets = 9;
constexpr int kNorrbinRudderSizes = 3;

// The coefficients of data set 0 ... 8 with the rudder size 0 ... 2.
NorrbinCoefficients NorrbinDataSet(int dataSet, int rudderSize);
