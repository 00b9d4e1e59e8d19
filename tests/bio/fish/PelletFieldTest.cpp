// The pellet field on small grids through a test creator: transport, spreaders, schedule,
// eating and the movable grid.
#include "fish/PelletField.h"

#include "CDefaultEnvironment.h"
#include "CExceptions.h"
#include "CIntegratorOptions.h"
#include "CPrintDuringExec.h"
#include "IStateUpdater.h"
#include "TestCreator.h"
#include "TestSupport.h"
#include "fish/SplitDataLine.h"
#include "fish/SpreaderModel.h"

#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <thread>

using basetest::TestCreator;
using ::testing::HasSubstr;

namespace {

// Merges the defaults into the caller's map. A key already in extra keeps its value because
// emplace never overwrites, so a test names just the parameters it varies and gets a 10 x 8 x 6
// grid with 1 m cells for the rest.
std::map<std::string, std::string> GridParameters(std::map<std::string, std::string> extra) {
    const std::map<std::string, std::string> base = {{"numThreads", "4"},
                                                     {"dx", "1"},
                                                     {"imax", "10"},
                                                     {"jmax", "8"},
                                                     {"kmax", "6"},
                                                     {"feedingLevel", "1"},
                                                     {"diffKappaXY", "0"},
                                                     {"diffKappaZ", "0"},
                                                     {"cageRad", "3"},
                                                     {"cageCylDepth", "3"},
                                                     {"cageTotDepth", "5"},
                                                     {"feederCenterX", "5"},
                                                     {"feederCenterY", "4"},
                                                     {"feederType", "0"},
                                                     {"feederTilt", "1"},
                                                     {"feederAirSpeed", "20"},
                                                     {"feederAngle", "0"},
                                                     {"pelletWeight", "0.5"},
                                                     {"sinkingSpeed", "0"},
                                                     {"visParticleSize", "0.1"},
                                                     {"visParticleMultiplier", "1"},
                                                     {"visSinkingSpeedMultiplier", "1"},
                                                     {"visParticleTimeToLive", "3"},
                                                     {"visParticleColor", "ff8000"},
                                                     {"visParticleFadeRate", "0.1"},
                                                     {"visParticleQuota", "100"},
                                                     {"visAngleSpread", "0.2"}};
    for (const auto& [key, value] : base)
        extra.emplace(key, value);
    return extra;
}

// Writes state changes straight into the referenced vector, so a later read of X in the same test
// already sees them. The vector must outlive the updater, and the range first to first + count
// must lie inside it because nothing checks it here.
struct Updater final : IStateUpdater {
    explicit Updater(std::vector<double>& states_) : states(states_) {}
    void SetStates(int first, const double* values, int count) override {
        std::copy(values, values + count, states.begin() + first);
    }
    std::vector<double>& states;
};

// A field after set-up, in a uniform current when one is given.
struct Field {
    // Repeats the set-up order of a simulation: the options are published before the field is
    // constructed, the inputs are connected before the initial conditions, and FinalSetup runs on
    // the states those conditions produced. Without a current no sea environment is published at
    // all, which differs from passing "0,0,0", where one exists with still water.
    explicit Field(std::map<std::string, std::string> extra, const char* current = nullptr)
        : creator("Feed", GridParameters(std::move(extra))),
          seaCreator("Sea",
                     {{"Seadepth", "100"}, {"CurrentVelocity", current ? current : "0,0,0"}}) {
        options.stepSize = 0.1;
        creator.publishedResources["CIntegratorOptions"] = &options;
        field = std::make_unique<PelletField>("Feed", &creator);
        creator.EndConstruction();
        creator.ConnectAllConstant(0.0);
        if (current != nullptr) {
            sea = std::make_unique<CDefaultEnvironment>("Sea", &seaCreator);
            creator.publishedResources["CSeaEnvironment"] = sea.get();
        }
        X = creator.InitialStates();
        std::vector<double> values(X.size(), 0.0);
        field->InitialConditionSetup(0.0, X.data(), values.data(), &creator);
        X = values;
        field->FinalSetup(0.0, X.data(), &creator);
        dX.assign(X.size(), 0.0);
        imax = std::stoi(creator.parameters.at("imax"));
        jmax = std::stoi(creator.parameters.at("jmax"));
    }
    // Index of a cell in the state vector: i runs fastest, then j, then the layer k, which grows
    // downwards. On the default grid, cell (5, 4, 2) lies 5 + 10 * (4 + 8 * 2) = 205 states after
    // the first one.
    size_t At(int i, int j, int k) const {
        return static_cast<size_t>(field->FirstState() + i + imax * (j + jmax * k));
    }
    double& Cell(int i, int j, int k) { return X[At(i, j, k)]; }
    double Rate(int i, int j, int k) const { return dX[At(i, j, k)]; }
    // Connects an input to fixed values. The creator gets a raw pointer, so the port is kept in
    // ownedPorts for the life of the fixture; calling this again for the same port adds a new one
    // and leaves the earlier one alive.
    void Set(const std::string& port, std::vector<double> values) {
        creator.ownedPorts.push_back(std::make_unique<basetest::TestPort>(std::move(values)));
        creator.Connect(port, creator.ownedPorts.back().get());
    }
    // The amount that has left the grid is the state directly after the last cell.
    double Lost() const { return X[static_cast<size_t>(field->FirstState() + field->CellCount())]; }
    // Sums the cells and the lost amount, hence the + 1 in the bound. Eaten feed lies in later
    // states and is not part of this sum.
    double Total() const {
        double sum = 0;
        for (int c = 0; c < field->CellCount() + 1; ++c)
            sum += X[static_cast<size_t>(field->FirstState() + c)];
        return sum;
    }
    void Evaluate(double t, bool flag = true) { field->OdeFcn(t, X.data(), dX.data(), flag); }
    // Euler steps, as the engine takes them; counts what the state updates clear.
    void Run(double from, double to, double h) {
        Updater updater(X);
        // Time is computed from the step number, not added up, and the 1e-9 margin keeps rounding
        // from adding a step at the end: 0 to 60 with h = 0.1 gives 600 steps.
        for (int step = 0; from + step * h < to - 1e-9; ++step) {
            const double t = from + step * h;
            // Amounts under 1e-10 are added up before the state update, since they can't be read
            // once they are set to 0. Negative values count too, with their sign, so Total() +
            // cleared stays comparable with the feed put in.
            for (int c = 0; c < field->CellCount(); ++c) {
                const double v = X[static_cast<size_t>(field->FirstState() + c)];
                cleared += v < 1e-10 ? v : 0.0;
            }
            // The state update comes before the derivatives, so the rates are computed from the
            // cleaned amounts and the Euler step is added to those same amounts.
            field->StateUpdate(t, X.data(), &updater);
            Evaluate(t);
            for (size_t k = 0; k < X.size(); ++k)
                X[k] += h * dX[k];
        }
    }
    CIntegratorOptions options;
    // The creators and the sea are declared before the field, so they are destroyed after it. The
    // creator holds plain pointers to options and sea, which must therefore stay valid as long as
    // the field may use them.
    TestCreator creator, seaCreator;
    std::unique_ptr<CDefaultEnvironment> sea;
    std::unique_ptr<PelletField> field;
    std::vector<double> X, dX;
    int imax = 0, jmax = 0;
    double cleared = 0.0; // amounts below 1e-10 that state updates set to 0
};

// With equal amounts everywhere, what enters a cell through one face leaves through the opposite
// one, so the rates must cancel whatever the current and sinking speed are. Boundary cells are
// left out because their outer faces have no such balance.
TEST(PelletTransport, UniformFieldHasNoInteriorAdvection) {
    Field f({{"sinkingSpeed", "0.01"}}, "0.2,-0.1,0");
    for (int k = 0; k < 6; ++k)
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 10; ++i)
                f.Cell(i, j, k) = 2.0;
    for (double t : {0.0, 0.1}) { // upwind, then MUSCL
        SCOPED_TRACE(t);
        f.Evaluate(t);
        for (int k = 1; k < 5; ++k)
            for (int j = 2; j < 6; ++j)
                for (int i = 2; i < 8; ++i)
                    EXPECT_NEAR(f.Rate(i, j, k), 0.0, 1e-15);
    }
}

// With 1 m cells a flux equals speed times amount, so the expected rates can be worked out by
// hand. The cell holding 1.0 loses 0.02 by sinking and 0.001 by diffusion to each vertical
// neighbour, 0.022 in all; the cell below gains 0.021 and the one above 0.001.
TEST(PelletTransport, StillWaterSinksAndTheBottomLosesAtTheSinkingSpeed) {
    Field f({{"sinkingSpeed", "0.02"}, {"diffKappaZ", "0.001"}}, "0,0,0");
    f.Cell(4, 3, 2) = 1.0;
    f.Cell(7, 6, 5) = 3.0; // in the bottom layer
    f.Evaluate(0.0);
    for (int k = 0; k < 6; ++k)
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 10; ++i) {
                const double r = f.Rate(i, j, k);
                // Skips the cells that may change: the first source with its neighbours above and
                // below, and the bottom source with the one above it. Elsewhere the rate must be
                // exactly 0, not just small.
                if ((i == 4 && j == 3 && k >= 1 && k <= 3) || (i == 7 && j == 6 && k >= 4))
                    continue;
                EXPECT_EQ(r, 0.0) << i << j << k; // nothing sideways
            }
    EXPECT_NEAR(f.Rate(4, 3, 3), 0.02 + 0.001, 1e-15); // sinking and diffusion
    EXPECT_NEAR(f.Rate(4, 3, 1), 0.001, 1e-15);        // diffusion only
    EXPECT_NEAR(f.Rate(4, 3, 2), -0.02 - 0.002, 1e-15);
    // The bottom face passes both sinking and diffusion, the latter as if the water below held no
    // feed: 3.0 * 0.021 = 0.063 per second goes to the lost amount.
    EXPECT_NEAR(f.dX[f.field->FirstState() + f.field->CellCount()], 3.0 * (0.02 + 0.001), 1e-15);
    f.Run(0.0, 50.0, 0.5);
    EXPECT_NEAR(f.Total() + f.cleared, 4.0, 1e-12); // cells plus lost
}

TEST(PelletTransport, APulseMovesWithTheCurrent) {
    // One row of cells, a current of 0.1 m/s along x, no sinking or diffusion.
    Field f({{"imax", "20"}, {"numThreads", "1"}}, "0.1,0,0");
    // Every row of the top layer gets the same 1, 2, 1 pulse, so there is no difference across y
    // and row 4 can stand for all of them. Its centroid starts at (1 + 4 + 3) / 4 = 2.
    for (int j = 0; j < 8; ++j)
        for (int i = 1; i <= 3; ++i)
            f.Cell(i, j, 0) = i == 2 ? 2.0 : 1.0;
    const auto centroid = [&f]() {
        double m = 0, s = 0;
        for (int i = 0; i < 20; ++i) {
            m += f.Cell(i, 4, 0);
            s += f.Cell(i, 4, 0) * i;
        }
        return s / m;
    };
    const double before = centroid(), total = f.Total();
    // At 0.1 m/s the pulse moves 4 m in 40 s, to around i = 6, so it stays far from the outflow
    // end at i = 19 and the centroid isn't distorted by losses there.
    f.Run(0.0, 40.0, 0.25);
    double highest = 0, lowest = 1;
    for (int i = 0; i < 20; ++i) {
        highest = std::max(highest, f.Cell(i, 4, 0));
        lowest = std::min(lowest, f.Cell(i, 4, 0));
    }
    EXPECT_NEAR(f.Total() + f.cleared, total, 1e-12);
    EXPECT_LE(highest, 2.0 + 1e-12); // no new extremum
    EXPECT_GE(lowest, -1e-12);
    EXPECT_NEAR(centroid() - before, 0.1 * 40.0, 1.0); // 4 m, within a cell
}

TEST(PelletTransport, DerivativesDoNotDependOnTheThreadCount) {
    std::vector<double> first;
    // 20 and 50 threads are more than the grid has cells in any one direction, so splits with more
    // threads than rows or layers are covered as well.
    for (const char* threads : {"1", "4", "20", "50"}) {
        SCOPED_TRACE(threads);
        Field f({{"numThreads", threads},
                 {"diffKappaXY", "0.01"},
                 {"diffKappaZ", "0.002"},
                 {"sinkingSpeed", "0.03"},
                 {"feedingRate", "0.2"}},
                "0.15,0.05,0.01");
        // An uneven pattern, for example 4 * 0.37 = 1.48 becoming 0.18, so that swapped or doubled
        // cells would show up in the rates.
        for (int c = 0; c < f.field->CellCount(); ++c)
            f.X[static_cast<size_t>(f.field->FirstState() + c)] = std::fmod(c * 0.37, 1.3);
        f.Evaluate(0.0);
        f.Evaluate(0.1);
        // The single-thread run sets the reference. The comparison is exact, so no result may
        // depend on the order in which threads add their parts.
        if (first.empty())
            first = f.dX;
        else
            EXPECT_EQ(f.dX, first);
    }
}

TEST(PelletFeeding, MassBalanceWithSourceCurrentSinkingAndDiffusion) {
    Field f({{"feedingRate", "0.3"},
             {"diffKappaXY", "0.01"},
             {"diffKappaZ", "0.002"},
             {"sinkingSpeed", "0.05"}},
            "0.1,0.05,0");
    f.Run(0.0, 60.0, 0.1);
    // A source of 0.3 per second over 60 s gives 18. The check on Lost() shows that feed did reach
    // the boundary, so the balance covers outflow too.
    EXPECT_NEAR(f.Total() + f.cleared, 0.3 * 60.0, 1e-12);
    EXPECT_GT(f.Lost(), 0.0);
}

TEST(PelletSpreaders, WeightsOfTheThreeModels) {
    TestCreator log("Feed");
    SpreaderModel model(&log);
    EXPECT_TRUE(log.Logged("Simobject <Feed>: Initializing SpreaderModel\n"));
    std::vector<double> w;
    for (int type : {0, 1})
        for (int ci : {0, 4, 9}) {
            model.Distribute(w, 10, 10, ci, 3, 0.5, type, type == 0, 15.0, 30.0);
            EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), 1.0, 1e-12);
            // The weights are stored with the first index slowest, ci * 10 + 3, which is the
            // opposite of the order Field::At uses for the cells. The feeder positions 0 and 9 lie
            // on the edge, where the weights must still sum to 1.
            EXPECT_EQ(w[static_cast<size_t>(ci * 10 + 3)], 0.0); // not in the feeder cell
        }
    // Tank: equal weights strictly inside half the grid's length.
    SpreaderModel::TankSpread(w, 10, 10, 5, 5, 1.0);
    // Here the feeder's own cell does get a weight and serves as the reference. 69 cells lie
    // strictly within 5 m of (5, 5), so each one holds 1/69; the cell at exactly 5 m gets nothing.
    const double inside = w[55];
    EXPECT_EQ(w[5], 0.0); // (0, 5): exactly 5 m away
    int count = 0;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            const bool in = std::hypot(i - 5, j - 5) < 5.0;
            count += in;
            EXPECT_EQ(w[static_cast<size_t>(i * 10 + j)], in ? inside : 0.0);
        }
    EXPECT_NEAR(inside * count, 1.0, 1e-12);
    // O2 proxy: the feeder row's two end cells; nothing with the feeder outside the grid.
    SpreaderModel::O2ProxySpread(w, 10, 10, 3, 1.0);
    EXPECT_EQ(w[30], 0.5);
    EXPECT_EQ(w[39], 0.5);
    SpreaderModel::O2ProxySpread(w, 10, 10, 12, 1.0);
    EXPECT_EQ(std::accumulate(w.begin(), w.end(), 0.0), 0.0);
}

TEST(PelletEating, FromTheCellOrItsNeighbours) {
    Field f({});
    Updater updater(f.X);
    const int n = f.field->CellCount();
    // The eaten amount is read from the second state after the lost one.
    const auto eaten = [&]() { return f.X[static_cast<size_t>(f.field->FirstState() + n + 2)]; };
    // The cell holds exactly one pellet: emptied, neighbours untouched.
    f.Cell(5, 4, 2) = 0.5;
    f.Cell(6, 4, 2) = 0.7;
    // With the grid centred on the origin, x and y are shifted by half the grid: 0.2 + 5 and 0.3 +
    // 4 fall in column 5 and row 4, and the depth 2.5 in layer 2.
    const double inCell[3] = {0.2, 0.3, 2.5};
    EXPECT_EQ(f.field->EatPellet(inCell, f.X.data(), &updater), 0.5);
    EXPECT_EQ(f.Cell(5, 4, 2), 0.0);
    EXPECT_EQ(f.Cell(6, 4, 2), 0.7);
    // An empty cell whose neighbours hold 0.3 and 0.2: both emptied.
    f.Cell(6, 4, 2) = 0.3;
    // This neighbour touches the fish's cell only at an edge, so diagonal neighbours count too.
    // 0.3 + 0.2 makes just one pellet of 0.5, which needs both cells.
    f.Cell(4, 5, 2) = 0.2;
    EXPECT_EQ(f.field->EatPellet(inCell, f.X.data(), &updater), 0.5);
    EXPECT_NEAR(f.Cell(6, 4, 2), 0.0, 1e-15);
    EXPECT_NEAR(f.Cell(4, 5, 2), 0.0, 1e-15);
    EXPECT_EQ(eaten(), 1.0);
    EXPECT_EQ(f.field->EatPellet(inCell, f.X.data(), &updater), 0.0); // nothing left
    // A fish just outside the grid eats from the neighbours inside it.
    f.Cell(9, 0, 0) = 0.6;
    // The row must be rounded down, not towards zero: -4.5 + 4 = -0.5 belongs to row -1. Cell (9,
    // 0, 0) is then a diagonal neighbour and goes from 0.6 to 0.1.
    const double outside[3] = {5.3, -4.5, 0.5}; // cell (10, -1, 0)
    EXPECT_EQ(f.field->EatPellet(outside, f.X.data(), &updater), 0.5);
    EXPECT_NEAR(f.Cell(9, 0, 0), 0.1, 1e-15);
    // Four calls were made, but the one that found nothing returned 0 and isn't counted.
    EXPECT_EQ(f.field->EatenPellets(), 3);
    EXPECT_EQ(f.creator.Read(*f.field, "Ingestion", 0.0, f.X.data()),
              (std::vector<double>{1.5, 1.5, 1.0}));
}

TEST(PelletField, QueriesAndTheMovableGrid) {
    Field f({{"boolMovableGrid", "1"}, {"boolDynCageTopPos", "1"}, {"CageCentre", "2,1"}});
    f.Cell(3, 4, 1) = 5.0;
    f.Cell(3, 4, 0) = 1.0;
    f.Cell(4, 4, 1) = 2.0;
    double g[3];
    const double p[3] = {0.5, 1.2, 1.5}; // cell (3, 4, 1)
    EXPECT_EQ(f.field->ConcentrationAndGradient(p, f.X.data(), g), 5.0);
    // The gradient comes back with length 1. Differences across the cell are (2 - 0) / 2 = 1 along
    // x and (0 - 1) / 2 = -0.5 along depth, which scale to 2 and -1 over the root of 5.
    EXPECT_NEAR(g[0], 2 / std::sqrt(5.0), 1e-12); // towards more feed: +x and up
    EXPECT_NEAR(g[2], -1 / std::sqrt(5.0), 1e-12);
    const double top[3] = {0.5, 1.2, 0.5};
    f.field->ConcentrationAndGradient(top, f.X.data(), g);
    EXPECT_EQ(g[2], 0.0); // growing downwards at the surface: no vertical part
    EXPECT_NEAR(f.field->TotalInCage(f.X.data()), 8.0, 1e-12);

    // The cage top moves one cell in +x: every amount stays at its world position, the
    // first column is lost and the last one is empty.
    f.Cell(0, 2, 3) = 7.0;
    f.Cell(9, 2, 3) = 9.0;
    f.Set("DynCageTopCentrePos", {3.0, 1.0, 0.0});
    f.Evaluate(0.0);
    Updater updater(f.X);
    testsupport::CoutCapture capture;
    f.field->StateUpdate(0.1, f.X.data(), &updater);
    EXPECT_THAT(capture.Text(), HasSubstr("PelletField: State updater for grid is hit!"));
    EXPECT_EQ(f.field->Centre()[0], 3.0f);
    // The same world point now falls in column 2 instead of 3, since 0.5 - 3 + 5 = 2.5, and still
    // reads 5.0. The amounts moved one column down in index, as 9.0 did from 9 to 8.
    EXPECT_EQ(f.field->CellValueAt(p, f.X.data()), 5.0);
    EXPECT_EQ(f.Cell(8, 2, 3), 9.0);
    EXPECT_EQ(f.Cell(9, 2, 3), 0.0);
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(f.Cell(i, 2, 3), 7.0);
}

// The engine runs a step's state update before its derivatives: a grid whose cage top stands
// at its centre stays where it is from the first step on, and follows the top as it moves.
TEST(PelletField, MovableGridReadsTheCageTopInTheStateUpdate) {
    Field f({{"boolMovableGrid", "1"}, {"boolDynCageTopPos", "1"}, {"CageCentre", "12,-7"}});
    f.Set("DynCageTopCentrePos", {12.0, -7.0, 0.0});
    f.Cell(3, 4, 1) = 5.0;
    Updater updater(f.X);
    testsupport::CoutCapture capture;
    f.field->StateUpdate(0.0, f.X.data(), &updater);
    // The message printed on a move is the sign of a shift, so empty output shows that the grid
    // took the cage top as its present centre and moved nothing.
    EXPECT_EQ(capture.Text(), "") << "the grid moved";
    EXPECT_EQ(f.field->Centre()[0], 12.0f);
    EXPECT_EQ(f.field->Centre()[1], -7.0f);
    EXPECT_EQ(f.Cell(3, 4, 1), 5.0);
    // One cell in -y before any derivative evaluation.
    f.Set("DynCageTopCentrePos", {12.0, -8.0, 0.0});
    f.field->StateUpdate(0.1, f.X.data(), &updater);
    EXPECT_EQ(f.field->Centre()[1], -8.0f);
    // A centre moved by -1 in y raises the row of a fixed world point by one, so the amount goes
    // from row 4 to row 5 and leaves row 4 empty.
    EXPECT_EQ(f.Cell(3, 5, 1), 5.0);
    EXPECT_EQ(f.Cell(3, 4, 1), 0.0);
}

TEST(SplitDataLine, Cases) {
    struct Case {
        const char* text;
        const char* delimiters;
        std::vector<std::string> fields;
    };
    // The results fit a split that ends a field at a delimiter character and then skips as many
    // characters as the delimiter string has. In "a,b" the skip of two passes over b. Two tabs in
    // a row give an empty field, but a tab at the end gives none.
    const Case cases[] = {
        {"1, 2, 3", ", ", {"1", "2", "3"}},
        {"a,b", ", ", {"a"}},
        {"x\t\ty", "\t", {"x", "", "y"}},
        {"x\t", "\t", {"x"}},
        {"", "\t", {}},
        {"\ty", "\t", {"", "y"}},
        {"abc", "", {"abc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitDataLine(c.text, c.delimiters), c.fields) << c.text;
    // The comma is at position 2 and the skip leads to 4, beyond the length of 3, so taking the
    // next field throws.
    EXPECT_THROW(SplitDataLine("ab,", ", "), std::out_of_range);
}

// Builds a complete fixture, so errors from construction and from set-up are both caught. The text
// returned when nothing is thrown makes a missing error fail the comparison; other exception types
// pass through.
std::string FieldError(std::map<std::string, std::string> extra) {
    try {
        Field f(std::move(extra));
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "no error";
}

TEST(PelletSchedule, FeedDataFileAndStartDate) {
    // The header holds the day in columns 27-28, the month in 30-31, the year in 33-36.
    const std::string header = std::string("Feeding plan of cage 4    ") + "15.06.2020 (local)";
    // The first line gives the number of periods to read. After the header and three more lines
    // come rows of start, duration and amount separated by tabs. The blank line between rows must
    // be skipped without being counted, and the file has CRLF line ends.
    testsupport::WriteFile("plan.txt", "2\r\n" + header +
                                           "\r\nA\r\nB\r\nC\r\n3600\t1800\t9\r\n\r\n"
                                           "7200\t600\t3\r\n10800\t60\t1\r\n");
    Field f(
        {{"FeedDataInputFile", "plan.txt"}, {"InputFilePath", "./"}, {"StartDate", "2020-06-15"}});
    const double day = PelletField::DaySeconds(2020, 6, 15);
    EXPECT_EQ(day, 18428.0 * 86400);
    // Periods are held in seconds on the calendar clock, and the offset brings simulation time
    // onto it. Plan and start date share a day here, so simulation time 3600 is the start of the
    // first period.
    EXPECT_EQ(f.field->ScheduleOffset(), day);
    ASSERT_EQ(f.field->Periods().size(), 2u); // N = 2 of three lines
    EXPECT_EQ(f.field->Periods()[0].start, day + 3600);
    EXPECT_EQ(f.field->Periods()[1].amount, 3.0);
    EXPECT_TRUE(f.creator.Logged("Simobject <Feed>: File with feed data: plan.txt opened for "
                                 "parsing...."));
    struct Step {
        double t, rate;
    };
    // The rate is amount over duration, and a period includes its start but not its end: 9 / 1800
    // from 3600 until just before 5400. At 10830 the rate is 0 because the third row was not read.
    const Step steps[] = {{3599.9, 0.0}, {3600, 9.0 / 1800}, {5399, 9.0 / 1800},
                          {5400, 0.0},   {7300, 3.0 / 600},  {10830, 0.0}};
    for (const Step& step : steps) {
        f.Evaluate(step.t);
        EXPECT_DOUBLE_EQ(f.field->FeedingRate(), step.rate) << step.t;
    }
    // A date that is no calendar date: the schedule clock is the simulation time.
    Field invalid(
        {{"FeedDataInputFile", "plan.txt"}, {"InputFilePath", "./"}, {"StartDate", "2021-02-30"}});
    EXPECT_EQ(invalid.field->ScheduleOffset(), 0.0);
    EXPECT_THAT(
        FieldError(
            {{"FeedDataInputFile", "plan.txt"}, {"InputFilePath", "./"}, {"StartDate", "2020-6"}}),
        HasSubstr("Simobject <Feed>: conversion of date string 2020-6 to Gregorian "
                  "date failed with error: "));
    EXPECT_EQ(FieldError({{"FeedDataInputFile", "none.txt"},
                          {"InputFilePath", "./"},
                          {"StartDate", "2020-06-15"}}),
              "Simobject <Feed>: could not open feed data file " + ShownPath("./none.txt"));
    // This header has 23 characters and ends before column 27, where the date is expected, so it
    // must be reported with the file's name.
    testsupport::WriteFile("short.txt", "1\nFeeding plan 15.06.2020\n");
    EXPECT_THAT(FieldError({{"FeedDataInputFile", "short.txt"},
                            {"InputFilePath", "./"},
                            {"StartDate", "2020-06-15"}}),
                HasSubstr("feed data file ./short.txt: the header line"));
    EXPECT_EQ(FieldError({{"feederType", "2"}}),
              "Simobject <Feed>, Parameter <feederType>: must be 0 or 1, got 2");
}

TEST(PelletSchedule, ManualPeriodsVariableRateAndUpdateInterval) {
    Field manual({{"NFeedingPeriods", "2"},
                  {"FeedingPeriodStartTimes", "10,20"},
                  {"FeedingPeriodDurations", "5,0"},
                  {"FeedingPeriodAmounts", "30,8"},
                  {"SuperIndividualBasedNumber", "3"}});
    EXPECT_TRUE(manual.creator.Logged("Simobject <Feed>: 2 feeding periods manually specified..."));
    manual.Evaluate(12.0);
    // The amount is shared over the super-individual number and then over the duration: 30 / 3 / 5
    // = 2. At 20.5 the second period has a duration of 0, which must give a rate of 0 and not a
    // division by it.
    EXPECT_DOUBLE_EQ(manual.field->FeedingRate(), 30.0 / 3 / 5);
    manual.Evaluate(20.5);
    EXPECT_EQ(manual.field->FeedingRate(), 0.0); // no duration
    Field variable({{"boolVariableFeedingRate", "1"}, {"feedingRate", "7"}});
    // The connected input takes the place of the fixed rate of 7, and a negative value is raised
    // to 0.
    variable.Set("VariableFeedingRate", {-2.0});
    variable.Evaluate(0.0);
    EXPECT_EQ(variable.field->FeedingRate(), 0.0);
    variable.Set("VariableFeedingRate", {2.5});
    variable.Evaluate(0.1);
    EXPECT_EQ(variable.field->FeedingRate(), 2.5);
    // Updating once per second under a step of 0.1 s: between updates the last rates hold.
    Field slow({{"UpdateStepSize", "1"}, {"feedingRate", "1"}}, "0.1,0,0");
    slow.Cell(3, 3, 1) = 1.0;
    slow.Evaluate(0.0);
    // A copy is needed because the next evaluation is handed the same dX vector.
    const std::vector<double> first = slow.dX;
    slow.Cell(3, 3, 1) = 5.0;
    slow.Evaluate(0.5);
    EXPECT_EQ(slow.dX, first);
    // The engine reaches 1 s by adding its step up: ten steps of 0.1 read 0.9999999999999999.
    double t = 0.0;
    for (int k = 0; k < 10; ++k)
        t += 0.1;
    // Guards the premise of the next check: the sum must really fall short of 1. The update is
    // still due at that time, so the interval test has to allow for rounding.
    ASSERT_LT(t, 1.0);
    slow.Evaluate(t);
    EXPECT_NE(slow.dX, first);
}

} // namespace

namespace {

// The fish ask for the feed in the cage from several threads while the field's derivative
// evaluations clear the cached sum: every answer is the sum (also run under
// ThreadSanitizer).
TEST(PelletField, TotalInCageFromThreadsDuringEvaluations) {
    Field f(std::map<std::string, std::string>{{"numThreads", "1"}}); // transport on this thread
    f.Cell(5, 4, 1) = 2.0;
    f.Cell(4, 4, 2) = 3.0;
    f.Cell(0, 0, 5) = 9.0; // outside the cage
    // The reference is taken before any thread starts. It is 2.0 + 3.0; the corner cell's 9.0 must
    // stay out of it.
    const double expected = f.field->TotalInCage(f.X.data());
    ASSERT_EQ(expected, 5.0);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, reads{0};
    std::vector<std::thread> fishThreads;
    // The threads only read X, and the evaluations write to dX, so the amounts stay constant
    // throughout and any differing answer comes from the cached sum. Mismatches are counted in an
    // atomic and checked after the threads end.
    for (int k = 0; k < 3; ++k)
        fishThreads.emplace_back([&] {
            while (!done.load()) {
                if (f.field->TotalInCage(f.X.data()) != expected)
                    ++wrong;
                ++reads;
            }
        });
    // Runs until there have been at least 200 evaluations and 1000 reads, so the two overlap even
    // when the threads start late.
    for (int e = 0; e < 200 || reads.load() < 1000; ++e)
        f.Evaluate(0.1 * e, false);
    // The flag must be set before joining, because the readers loop until they see it. Joining
    // comes before the final check and before the field they refer to is destroyed.
    done = true;
    for (std::thread& t : fishThreads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
