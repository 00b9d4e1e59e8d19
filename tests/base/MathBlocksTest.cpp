/*
 * Runs the math blocks through the factory, from construction to outputs and states. Blocks
 * without memory and construction errors are table driven: a row gives the key and parameters,
 * then the expected values or the full error text. The derivative, integrator and low pass blocks
 * have their own tests, because their results depend on earlier calls or on an integrated state.
 * Several of those place foreign states in front of the block's own, to show that it stays within
 * its slice of the vector.
 */
#include "BlockTestSupport.h"
#include "CExceptions.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>

using namespace basetest;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kPi = 3.141592653589793;

struct Input {
    const char* port;
    std::vector<double> values;
};

// The size of each values list is also the width that the block must have given that port.
struct PureCase {
    const char* what;
    const char* key;
    Params params;
    std::vector<Input> inputs; // exactly the ports the block must register
    std::vector<double> out;
};

// Some rows depend on the order of tests inside a block. With Max 0 and Min 1, the input 0 gives 0
// because the upper limit is tested first and includes equality, while -1 misses it and is raised
// to 1. For ArcTan2, In1 is y and In2 is x, so 1 and -1 give 3 pi / 4. For root, In2 is the
// degree: 27 to the power 1/3 is 3. NaN passes through absolute and saturation, but sign turns it
// into 0.
const PureCase kPure[] = {
    {"absolute clears the sign bit",
     "Math/Absolute",
     {{"PortWidth", "4"}},
     {{"In", {-2.5, -0.0, kNaN, 3}}},
     {2.5, 0.0, kNaN, 3}},
    {"bias from Quan alone",
     "Math/Bias",
     {{"PortWidth", "2"}, {"Quan", "1.5"}},
     {{"In", {1, 2}}},
     {2.5, 3.5}},
    {"Bias wins over Quan",
     "Math/Bias",
     {{"PortWidth", "2"}, {"Quan", "100"}, {"Bias", "1,2"}},
     {{"In", {1, 2}}},
     {2, 4}},
    {"divide by zero gives inf and NaN",
     "Math/Divide",
     {{"PortWidth", "3"}},
     {{"In1", {1, 1, 0}}, {"In2", {2, 0, 0}}},
     {0.5, kInf, kNaN}},
    {"one gain for all",
     "Math/Gain",
     {{"PortWidth", "3"}, {"Gain", "2"}},
     {{"In", {1, -2, 3}}},
     {2, -4, 6}},
    {"gains with commas",
     "Math/Gain",
     {{"PortWidth", "3"}, {"Gain", "1,2,3"}},
     {{"In", {1, 1, 1}}},
     {1, 2, 3}},
    {"gains with blanks",
     "Math/Gain",
     {{"PortWidth", "3"}, {"Gain", "1 2 3"}},
     {{"In", {1, 1, 1}}},
     {1, 2, 3}},
    {"gains with both",
     "Math/Gain",
     {{"PortWidth", "3"}, {"Gain", " 1, 2 ,3 "}},
     {{"In", {1, 1, 1}}},
     {1, 2, 3}},
    {"saturation limits may be infinite",
     "Math/Saturation",
     {{"PortWidth", "2"}, {"Max", "inf"}, {"Min", "-inf,0"}},
     {{"In", {1e300, -2}}},
     {1e300, 0}},
    {"gain of default width", "Math/Gain", {{"Gain", "-3"}}, {{"In", {2}}}, {-6}},
    {"saturation",
     "Math/Saturation",
     {{"PortWidth", "4"}, {"Max", "1"}, {"Min", "-1"}},
     {{"In", {2, -3, 0.5, kNaN}}},
     {1, -1, 0.5, kNaN}},
    {"saturation per element",
     "Math/Saturation",
     {{"PortWidth", "2"}, {"Max", "1, 10"}, {"Min", "0 5"}},
     {{"In", {7, 7}}},
     {1, 7}},
    {"saturation with Min above Max",
     "Math/Saturation",
     {{"PortWidth", "4"}, {"Max", "0"}, {"Min", "1"}},
     {{"In", {0, 5, -1, -0.5}}},
     {0, 0, 1, 1}},
    {"sign", "Math/Sign", {{"PortWidth", "5"}}, {{"In", {-0.0, 3, -2, kNaN, 0}}}, {0, 1, -1, 0, 0}},
    {"sum in order",
     "Math/Sum",
     {{"NumInput", "3"}, {"PortWidth", "2"}},
     {{"In1", {1, 2}}, {"In2", {10, 20}}, {"In3", {100, 200}}},
     {111, 222}},
    {"sum of no inputs", "Math/Sum", {{"NumInput", "0"}, {"PortWidth", "2"}}, {}, {0, 0}},
    {"elementwise product",
     "Math/Product",
     {{"PortWidth", "3"}, {"ProdType", "Elementwise"}},
     {{"In1", {1, 2, 3}}, {"In2", {4, 5, 6}}},
     {4, 10, 18}},
    {"cross product",
     "Math/Product",
     {{"PortWidth", "3"}, {"ProdType", "Cross"}},
     {{"In1", {1, 2, 3}}, {"In2", {4, 5, 6}}},
     {-3, 6, -3}},
    {"dot product is one value",
     "Math/Product",
     {{"PortWidth", "3"}, {"ProdType", "Dot"}},
     {{"In1", {1, 2, 3}}, {"In2", {4, 5, 6}}},
     {32}},
    {"scalar product",
     "Math/Product",
     {{"PortWidth", "3"}, {"ProdType", "Scalar"}},
     {{"In1", {2}}, {"In2", {1, 2, 3}}},
     {2, 4, 6}},
    {"sin", "Math/Trigonometric", {{"TrigoFunc", "Sin"}}, {{"In", {kPi / 6}}}, {0.5}},
    {"arctan2 in mixed case",
     "Math/Trigonometric",
     {{"TrigoFunc", "ArcTan2"}},
     {{"In1", {1}}, {"In2", {-1}}},
     {3 * kPi / 4}},
    {"arccos",
     "Math/Trigonometric",
     {{"TrigonometricFunction", "ARCCOS"}},
     {{"In", {0}}},
     {kPi / 2}},
    {"TrigoFunc wins",
     "Math/Trigonometric",
     {{"TrigoFunc", "cos"}, {"TrigonometricFunction", "sin"}},
     {{"In", {0}}},
     {1}},
    {"repro",
     "Math/Trigonometric",
     {{"PortWidth", "2"}, {"TrigoFunc", "repro"}},
     {{"In", {4, 0}}},
     {0.25, kInf}},
    {"exp", "Math/Mathfunction", {{"MathType", "EXP"}}, {{"In", {1}}}, {std::exp(1.0)}},
    {"log of 0", "Math/Mathfunction", {{"MathType", "log"}}, {{"In", {0}}}, {-kInf}},
    {"log10", "Math/Mathfunction", {{"MathType", "Log10"}}, {{"In", {1000}}}, {3}},
    {"sqrt of a negative",
     "Math/Mathfunction",
     {{"PortWidth", "2"}, {"MathType", "sqrt"}},
     {{"In", {9, -1}}},
     {3, kNaN}},
    {"pow", "Math/Mathfunction", {{"MathType", "Pow"}}, {{"In1", {2}}, {"In2", {10}}}, {1024}},
    {"root", "Math/Mathfunction", {{"MathType", "root"}}, {{"In1", {27}}, {"In2", {3}}}, {3}},
    {"vector norm", "Math/VectorNorm", {{"PortWidth", "3"}}, {{"In", {3, 4, 12}}}, {13}},
};

TEST(MathBlocks, OutputsOfThePureBlocks) {
    for (const auto& c : kPure) {
        SCOPED_TRACE(c.what);
        Built b(c.key, c.params);
        std::vector<TestPort> ports;
        // The creator is given the address of each port, so the vector must not reallocate while
        // it grows.
        ports.reserve(c.inputs.size());
        // Equal counts here, together with every listed name being found below, mean that the
        // block registered no further input.
        ASSERT_EQ(c.inputs.size(), b.creator.inputs.size());
        for (const auto& input : c.inputs) {
            ASSERT_EQ(1u, b.creator.inputs.count(input.port)) << input.port;
            EXPECT_EQ(static_cast<int>(input.values.size()), b.creator.inputs.at(input.port).width);
            ports.emplace_back(input.values);
            b.creator.Connect(input.port, &ports.back());
        }
        ASSERT_EQ(1u, b.creator.outputs.size());
        // ExpectValues is needed for the special values: it matches NaN with NaN and tells 0 from
        // -0, so the absolute value and the sign of -0.0 must both be a positive zero.
        ExpectValues(c.out, b.creator.Read(*b.object, "Out", 0.0), 1e-14);
        // A second evaluation from the same inputs gives the same values.
        ExpectValues(c.out, b.creator.Read(*b.object, "Out", 0.0), 1e-14);
    }
}

struct ErrorCase {
    const char* key;
    Params params;
    const char* message;
};

// Messages are compared in full, so changing a word of one in a block breaks its row. Where
// several things could be reported, the row fixes which comes first: a saturation with two values
// for both limits at width 3 complains about Max, and a trigonometric block without a kind names
// TrigonometricFunction, the second name it looks up. A missing Bias at width 2 is reported as a
// wrong number of values, while a missing Gain is reported as not found.
const ErrorCase kErrors[] = {
    {"Math/Gain",
     {{"PortWidth", "3"}, {"Gain", "1,2"}},
     "Simobject <B>, Parameter <Gain>: Number of values must be 1 or match <PortWidth>"},
    // A list is read whole: text in it is an error, never the end of the list.
    {"Math/Gain",
     {{"PortWidth", "2"}, {"Gain", "none"}},
     "Simobject <B>, Parameter <Gain>: the value 'none' holds 'none', which is not a number"},
    {"Math/Gain",
     {{"PortWidth", "2"}, {"Gain", "4 x 5"}},
     "Simobject <B>, Parameter <Gain>: the value '4 x 5' holds 'x', which is not a number"},
    {"Math/Gain",
     {{"PortWidth", "3"}, {"Gain", "nan,0.5,0"}},
     "Simobject <B>, Parameter <Gain>: the value 'nan,0.5,0' holds 'nan', which is not a "
     "number"},
    {"Math/Bias",
     {{"Bias", "1e999x"}},
     "Simobject <B>, Parameter <Bias>: the value '1e999x' holds '1e999x', which is not a "
     "number"},
    {"Math/Gain", {{"PortWidth", "2"}}, "Simobject <B>, Parameter <Gain>: requested but not found"},
    {"Math/Gain",
     {{"PortWidth", "-2"}, {"Gain", "1"}},
     "Simobject <B>, Parameter <PortWidth>: Must be 0 or more, got -2"},
    {"Math/Bias",
     {{"PortWidth", "2"}},
     "Simobject <B>, Parameter <Bias>: Number of values must be 1 or match <PortWidth>"},
    {"Math/Saturation",
     {{"PortWidth", "3"}, {"Max", "1,2"}, {"Min", "1,2"}},
     "Simobject <B>, Parameter <Max>: Number of values must be 1 or match <PortWidth>"},
    {"Math/Saturation",
     {{"PortWidth", "3"}, {"Max", "1"}, {"Min", "1,2"}},
     "Simobject <B>, Parameter <Min>: Number of values must be 1 or match <PortWidth>"},
    {"Math/Saturation", {{"Max", "1"}}, "Simobject <B>, Parameter <Min>: requested but not found"},
    {"Math/Mathfunction",
     {{"MathType", "cube"}},
     "Simobject <B>: The input for the kind of math function must be: Exp, Pow, Log, Root, "
     "Sqrt, Log10 "},
    {"Math/Product",
     {{"PortWidth", "2"}, {"ProdType", "Cross"}},
     "Simobject <B>: The input for cross product must be have <PortWidth> of size 3."},
    {"Math/Product",
     {{"PortWidth", "3"}, {"ProdType", "dot"}},
     "Simobject <B>, Parameter <ProdType>: The input for the kind of product must be: "
     "Elementwise, Cross, Scalar or Dot."},
    {"Math/Trigonometric",
     {{"TrigoFunc", "sec"}},
     "Simobject <B>: The input for the trigonometric function must be: Sin, Arcsin, Cos, Arcos, "
     "Tan, Arctan, Arctan2, Repro"},
    {"Math/Trigonometric",
     {},
     "Simobject <B>, Parameter <TrigonometricFunction>: requested but not found"},
    {"Math/Sum",
     {{"NumInput", "2"}},
     "Simobject <B>, Parameter <PortWidth>: requested but not found"},
    {"Math/Sum",
     {{"NumInput", "-1"}, {"PortWidth", "1"}},
     "Simobject <B>, Parameter <NumInput>: Must be 0 or more, got -1"},
    {"Math/LowPass",
     {{"PortWidth", "3"}, {"ConvergenceRatio", "1,2"}},
     "Simobject <B>, Parameter <ConvergenceRatio>: Number of values must be 1 or match "
     "<PortWidth>"},
    {"Math/LowPass",
     {{"PortWidth", "2"}, {"ConvergenceRatio", "1,2,3"}},
     "Simobject <B>, Parameter <ConvergenceRatio>: Number of values must be 1 or match "
     "<PortWidth>"},
    {"Math/LowPass",
     {},
     "Simobject <B>, Parameter <ConvergenceRatio>: requested parameter of size:0"},
    {"Math/Integrator",
     {{"PortWidth", "-1"}},
     "Simobject <B>, Parameter <PortWidth>: Must be 0 or more, got -1"},
};

TEST(MathBlocks, ConstructionErrors) {
    for (const auto& c : kErrors) {
        // Many rows share a key, so the expected message in the failure output is what identifies
        // the row.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.message, ConstructionError(c.key, c.params));
    }
}

TEST(MathBlocks, CrossProductWidthIsCheckedBeforeAnyPort) {
    // The kind is spelled correctly, which leaves the width 4 as the cause of the error.
    TestCreator creator("B", {{"PortWidth", "4"}, {"ProdType", "Cross"}});
    EXPECT_THROW(getSimObject("Math/Product", "B", &creator), CExceptions);
    // A check placed after the port registration would still throw, but would leave entries here.
    EXPECT_TRUE(creator.registrations.empty());
}

TEST(MathBlocks, KindNamesOfProductAreCaseSensitiveOthersNot) {
    // "Elementwise" with a capital is accepted in the table above, so the case of one letter makes
    // the difference.
    EXPECT_NE("(no error)", ConstructionError("Math/Product", {{"ProdType", "elementwise"}}));
    EXPECT_EQ("(no error)", ConstructionError("Math/Mathfunction", {{"MathType", "sQrT"}}));
    EXPECT_EQ("(no error)", ConstructionError("Math/Trigonometric", {{"TrigoFunc", "TAN"}}));
}

TEST(MathBlocks, DerivativeIsTheQuotientAgainstTheStepStart) {
    // The rows form one sequence on a single block, so their order matters. For step starts the
    // out value is not looked at.
    struct Event {
        bool stepStart; // StateUpdate at t, else a read of "Out" at t
        double t, x, out;
    };
    // Before any step the output is 0. A read after the latest step start takes the quotient
    // against it, whatever the order of the reads (stages out of time order, a step taken
    // again); a read at or before it against the step start before.
    const Event events[] = {
        {false, 0.0, 5.0, 0.0}, {true, 0.0, 5.0, 0.0},    {false, 0.0, 5.0, 0.0},
        {false, 0.5, 6.0, 2.0}, {false, 0.25, 4.0, -4.0}, {false, 0.5, 6.0, 2.0},
        {true, 1.0, 7.0, 0.0},  {false, 1.0, 7.0, 2.0},   {false, 1.5, 8.0, 2.0},
        {false, 0.5, 5.0, 0.0}, {false, 1.25, 9.0, 8.0},
    };
    Built b("Math/Derivative", {});
    TestPort port({0.0});
    b.creator.Connect("In", &port);
    // After the start at t = 0 with x = 5, reading 6 at 0.5 gives 1 / 0.5 = 2, and 4 at 0.25 gives
    // -1 / 0.25 = -4. After the start at 1 with x = 7, a read at 1 still goes back to t = 0: (7 -
    // 5) / 1 = 2. The read at 1.25 uses the new start: (9 - 7) / 0.25 = 8.
    for (const auto& e : events) {
        SCOPED_TRACE(std::string(e.stepStart ? "step start " : "read ") + std::to_string(e.t));
        // The input must change before the call, since the block takes it from the port during the
        // update or the read.
        port.values[0] = e.x;
        if (e.stepStart)
            b.object->RunStateUpdate(e.t, nullptr, nullptr);
        else
            ExpectValues({e.out}, b.creator.Read(*b.object, "Out", e.t));
    }
}

TEST(MathBlocks, IntegratorRegistersInOutThenStateAndOptionalIc) {
    Built plain("Math/Integrator", {{"PortWidth", "2"}});
    EXPECT_EQ((std::vector<std::string>{"in:In", "out:Out", "state:State"}),
              plain.creator.registrations);
    // Without the IC port the state has a default start of 0 for each element.
    ExpectValues({0, 0}, plain.creator.InitialStates());

    Built fromPort("Math/Integrator", {{"PortWidth", "2"}, {"ICFromPort", "true"}});
    EXPECT_EQ((std::vector<std::string>{"in:In", "out:Out", "state:State", "in:IC"}),
              fromPort.creator.registrations);
    // With the IC port no default is registered; one would make the state look set and the port
    // would not be used.
    EXPECT_FALSE(fromPort.creator.states.at("State").hasInitial);
}

TEST(MathBlocks, IntegratorOfCosineIsSine) {
    // Two foreign states in front of the block's own check that it uses its own slice.
    Built b("Math/Integrator", {}, 2);
    // The input is a function of time, so the half-step stages of Rk4 see the cosine at their own
    // time instead of a value held over the step.
    TestPort cosine(1, [](double t, const double*, double* out) { out[0] = std::cos(t); });
    b.creator.Connect("In", &cosine);
    // The block owns index 2 alone; 42 and -7 belong to others.
    std::vector<double> x = {42.0, -7.0, 0.0};
    Rk4(*b.object, x, 0.0, 2.0, 200);
    EXPECT_NEAR(std::sin(2.0), x[2], 1e-9);
    // Exact equality is right here: the slopes of foreign states start at 0 in Rk4 and stay 0
    // unless the block writes outside its slice.
    EXPECT_EQ(42.0, x[0]);
    // The output is the state itself, taken from the vector that is passed in.
    ExpectValues({x[2]}, b.creator.Read(*b.object, "Out", 2.0, x.data()));
}

TEST(MathBlocks, IntegratorTakesIcOnlyWhenTheModelLeftItUnset) {
    // NaN marks a state that the model has not set, and also a slot in values that nothing has
    // written. The first element decides for the whole block: in {9, 1, NaN} the 1 counts as set,
    // so the NaN after it is not filled from IC either.
    const double n = kNaN;
    struct Case {
        const char* what;
        std::vector<double> x0, expected;
    };
    const Case cases[] = {
        {"unset: from IC", {9, n, n}, {n, 5, 6}},
        {"first element set: nothing written", {9, 1, n}, {n, n, n}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag is given as "1" here and as "true" above; both switch the port on. The block
        // starts at index 1, behind the 9.
        Built b("Math/Integrator", {{"PortWidth", "2"}, {"ICFromPort", "1"}}, 1);
        TestPort ic({5, 6});
        b.creator.Connect("IC", &ic);
        b.creator.EndConstruction();
        // Filled with NaN so that a slot the block leaves alone can be told from one it writes.
        std::vector<double> values(3, n);
        b.object->InitialConditionSetup(0.0, c.x0.data(), values.data(), &b.creator);
        ExpectValues(c.expected, values);
    }
}

TEST(MathBlocks, LowPassFollowsFirstOrderLag) {
    // Per-element ratios [1/s]: y = u (1 - exp(-r t)) from rest.
    Built b("Math/LowPass", {{"PortWidth", "2"}, {"ConvergenceRatio", "0.5, 3"}}, 1);
    EXPECT_EQ((std::vector<std::string>{"in:In", "out:Out", "state:FilteredValue"}),
              b.creator.registrations);
    TestPort step({2.0, -1.0});
    b.creator.Connect("In", &step);
    std::vector<double> x = {0.0, 0.0, 0.0};
    Rk4(*b.object, x, 0.0, 1.5, 300);
    // The exponents are ratio times time: 0.5 * 1.5 = 0.75 and 3 * 1.5 = 4.5. A swapped or shared
    // ratio would miss both values by far more than the tolerance.
    EXPECT_NEAR(2.0 * (1 - std::exp(-0.75)), x[1], 1e-9);
    EXPECT_NEAR(-1.0 * (1 - std::exp(-4.5)), x[2], 1e-9);

    // One ratio serves both elements, and the block now starts at index 0. The input port can be
    // shared because its values are constant.
    Built single("Math/LowPass", {{"PortWidth", "2"}, {"ConvergenceRatio", "2"}});
    single.creator.Connect("In", &step);
    std::vector<double> y = {0.0, 0.0};
    Rk4(*single.object, y, 0.0, 1.0, 200);
    EXPECT_NEAR(2.0 * (1 - std::exp(-2.0)), y[0], 1e-9);
    EXPECT_NEAR(-1.0 * (1 - std::exp(-2.0)), y[1], 1e-9);
}

TEST(MathBlocks, LowPassStartsAtItsInputOrWaitsForIt) {
    Built b("Math/LowPass", {{"PortWidth", "2"}, {"ConvergenceRatio", "1"}}, 1);
    // One element is not ready yet. That is enough to hold back the whole block, even though the
    // other element is already 1.
    TestPort in({kNaN, 1.0});
    b.creator.Connect("In", &in);
    b.creator.EndConstruction();
    std::vector<double> x0(3, kNaN), values(3, kNaN);
    b.object->InitialConditionSetup(0.0, x0.data(), values.data(), &b.creator);
    // The block reports that it has to wait by naming its output as unfinished, and it writes no
    // partial start values.
    EXPECT_EQ(std::set<std::string>{"Out"}, b.creator.unfinished);
    ExpectValues({kNaN, kNaN, kNaN}, values);

    in.values = {4.0, 5.0};
    // The same call is repeated once the input is known. The state is still unset in x0, so both
    // elements now start at the input, while index 0, which is not the block's, stays NaN.
    b.object->InitialConditionSetup(0.0, x0.data(), values.data(), &b.creator);
    ExpectValues({kNaN, 4.0, 5.0}, values);
}

TEST(MathBlocks, SineThroughGainIsScaledSine) {
    // The angular frequency is 2 pi * 0.25 = pi / 2, and the amplitude after the gain is -2 * 1.5
    // = -3.
    Built sine("Src/Sine", {{"FHz", "0.25"}, {"PhaseRad", "0"}, {"Amplitude", "1.5"}});
    Built gain("Math/Gain", {{"Gain", "-2"}});
    // The link passes the time of the read on to the sine block, so reading the gain at t
    // evaluates the source at the same t.
    LinkPort link(*sine.object, sine.creator.Output("Out"));
    gain.creator.Connect("In", &link);
    // At t = 0 both sides are -0.0, a negative factor times zero, which matters because
    // ExpectValues compares the sign of zeros.
    for (double t : {0.0, 0.3, 1.0, 2.7}) {
        SCOPED_TRACE(t);
        ExpectValues({-3.0 * std::sin(kPi / 2 * t)}, gain.creator.Read(*gain.object, "Out", t));
    }
}

} // namespace
