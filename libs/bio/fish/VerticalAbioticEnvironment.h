#pragma once

#include "RunTimeLog.h"
#include "SimObject.h"

#include <array>
#include <atomic>
#include <istream>
#include <string>
#include <unordered_map>
#include <vector>

// What a query of the water column returns. The value at the point, four entries the
// column never writes (callers clear the record before each query), and the differences
// to the neighbouring layers: upper = layer at or above the point minus the value, lower =
// layer below minus the value.
struct AbioticSample {
    double value;
    double horizontal[4];
    double upperDifference;
    double lowerDifference;
};

// The water column of a fish farm ("Environment/VerticalAbioticEnvironment"):
// temperature, light and any other measured quantity as tables over depth (z, positive
// down) and time, plus artificial light sources. Published as the shared resource
// "VerticalAbioticEnvironment"; it has no states and no ports, and loads everything in
// its constructor, from a table file or from an hourly data set of daily temperature files
// with a light table computed from the sun's elevation.
//
// StateUpdate interpolates one profile per data type in time at the start of an accepted
// step, at most once per second of simulated time, so that every evaluation within a step
// sees the same profiles. The fish query the profiles from their own threads: the profiles
// are kept twice, StateUpdate fills the spare set and publishes it with one atomic index,
// so a query never sees a half written profile. The engine runs StateUpdate between
// evaluations, so the set a query reads is not rewritten before the query ends.
class VerticalAbioticEnvironment : public SimObject {
public:
    VerticalAbioticEnvironment(std::string name_, ISimObjectCreator* creator);
    ~VerticalAbioticEnvironment() override;

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double, const double*) override {}
    // The value of a data type at p = (x, y, depth), with the differences to the layers
    // above and below; "Light" adds the artificial light. A point on a layer, above the
    // first or below the last writes the value only.
    virtual void getValueAndGradient(std::string type, const double p[3], AbioticSample& out) const;
    // The intensity of the artificial light sources at p; several sources add up.
    virtual double GetArtificialLight(const double p[3]) const;

    // Fills the "Light" table of the hourly layout from the surface light intensity
    // (PAR) of the sun's elevation, read from folder + "PAR_light_intensities.txt", for
    // the days of the year firstDay ... lastDay at the latitude [deg], with exponential
    // attenuation [1/m] over depth; a surface value below floorIntensity gets it added.
    void ComputeLightTable(double latitude, double attenuation, double floorIntensity, int firstDay,
                           int lastDay, std::vector<double>& table, const std::string& folder);

    // Read-only views for tests and the display.
    int DepthLayers() const { return nd; }
    int TimeColumns() const { return nt; }
    double DepthStep() const { return dz; } // [m]
    double TimeStep() const { return dt; }  // [s]
    const std::vector<double>& DepthAxis() const { return depths; }
    // 1-based, 0 for a type the column does not hold.
    int TypeIndex(const std::string& type) const;
    // Table of a type: layer i, time column j at [i * TimeColumns() + j].
    const std::vector<double>& Table(int index) const { return tables[size_t(index - 1)]; }
    double Profile(int index, int layer) const;
    double LastUpdateTime() const { return lastUpdateTime; }
    const std::vector<std::array<double, 3>>& LightSources() const { return sources; }

private:
    // Loading (each raises through the creator).
    void LoadTableFile(ISimObjectCreator* creator, const std::string& files, bool isPath,
                       const std::string& folder);
    void LoadHourlyDataSet(ISimObjectCreator* creator, std::string files,
                           const std::string& folder);
    void ReadStartTime(ISimObjectCreator* creator);
    void ReadLightSources(ISimObjectCreator* creator);
    // Parsers; they throw standard exceptions that the loaders turn into messages.
    void ParseTableFile(std::istream& in);
    void ParseDailyFile(std::istream& in, int day);
    void CompleteLayers(int day);
    [[noreturn]] void RaiseQueryError(const std::string& what) const;

    std::unordered_map<std::string, int> dataTypes; // name -> 1-based index
    double dz = 0.0;                                // depth step [m]
    double dt = 0.0;                                // time step [s]
    int nd = 0;                                     // depth layers
    int nt = 0;                                     // time columns
    std::vector<double> depths;                     // depth of each layer [m]
    double firstHeaderDepth = 0.0;                  // of the daily files [m]
    std::vector<std::vector<double>> tables;        // per type: nd x nt, layer-major
    std::vector<double> profiles[2];                // per set: types x nd
    std::atomic<int> published{0};                  // the set queries read
    double lastUpdateTime = 0.0;                    // [s]
    std::vector<std::array<double, 3>> sources;     // light source positions [m]
    double lightAttenuation = 0.45;                 // [1/m]
    double lightSourceRadius = 0.0478;              // [m]
    double baseLightIntensity = 1266.0;
    Fish::RunTimeLog log;
};
