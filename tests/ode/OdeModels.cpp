/*
 * Builds model texts for two integrators from shared XML sections and measures a running
 * simulation against closed-form solutions. Each model function pairs block sections with an exact
 * solution and, for unforced systems, a flow from an arbitrary state. EngineXml or SundialsXml
 * wraps the sections into a text from which a simulation can be built, and RunAgainstExact steps
 * that simulation and gathers the errors. States are compared index by index, so the closed forms
 * must return their values in the order of the state vector.
 */
#include "OdeModels.h"

#include "CKvSim.h"
#include "IKvIntegrator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace odetest {

namespace {

// Values go in unescaped, so a quote or an ampersand in them would break the XML. The extra text
// must already be in the form of attributes.
std::string Block(const std::string& key, const std::string& name, const std::string& extra = "") {
    return "<Lib LibName=\"base\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra + "/>";
}

// The two integrator elements spell the output attribute differently, hence outputKey. The
// settings are pasted in beside it and must not repeat that key.
std::string Xml(const std::string& integrator, const OdeModel& model, const std::string& settings,
                const char* outputKey) {
    return "<Contents><INTEGRATION><" + integrator + " " + outputKey + "=\"" + model.output +
           "\" " + settings + "/></INTEGRATION><OBJECTS>" + model.objects +
           "</OBJECTS><INTERCONNECTIONS>" + model.connections +
           "</INTERCONNECTIONS><INITIALIZATION>" + model.initialization +
           "</INITIALIZATION></Contents>";
}

// Stiffness ratio of the linear test system.
constexpr double kFast = 1e6;

// The damped oscillator u'' + 2 s u' + w0^2 u = 0 with s = 0.1 and w0 = 2: (u, u') a time
// h later from (u0, v0).
std::vector<double> DampedFlow(double u0, double v0, double h) {
    // The formula needs w0sq > s * s, the underdamped case; here wd = sqrt(3.99), about 1.9975.
    const double s = 0.1, w0sq = 4.0, wd = std::sqrt(w0sq - s * s);
    const double decay = std::exp(-s * h), c = std::cos(wd * h), n = std::sin(wd * h);
    // With h = 0, c is 1 and n is 0, which gives back (u0, v0). The second value is the time
    // derivative of the first.
    return {decay * (u0 * c + (v0 + s * u0) / wd * n),
            decay * (v0 * c - (w0sq * u0 + s * v0) / wd * n)};
}

// x' = r - x, x(0) = 0, with r = 0 up to 1 s, t - 1 from 1 s to 6 s, then 5.
std::vector<double> LagExact(double t) {
    if (t <= 1.0)
        return {0.0};
    // The pieces join without a jump: t = 1 gives 1 - 2 + 1 = 0, and t = 6 gives 4 + e^-5, the x6
    // from which the last piece starts.
    if (t <= 6.0)
        return {t - 2.0 + std::exp(1.0 - t)};
    const double x6 = 4.0 + std::exp(-5.0);
    return {5.0 + (x6 - 5.0) * std::exp(6.0 - t)};
}

// x' = r - x from a source port r.
std::string LagObjects(const std::string& source) {
    // The models' connections rely on the names X, G and S: the source goes to S.In1 and G.Out to
    // S.In2, so that X.In receives r - x.
    return source + Block("Math/Integrator", "X") + Block("Math/Gain", "G", "Gain=\"-1\"") +
           Block("Math/Sum", "S", "NumInput=\"2\" PortWidth=\"1\"");
}

} // namespace

const OdeModel& Decay() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The lambdas capture nothing, which lets them convert to the plain function pointers of
    // OdeModel.
    static const OdeModel model{
        "decay",
        Block("Math/Integrator", "X") + Block("Math/Gain", "G", "Gain=\"-1\""),
        "<Connection X.In=\"G.Out\" G.In=\"X.Out\"/>",
        "<InitialCondition X.State=\"1\"/>",
        "object.X:port.Out",
        [](double t) { return std::vector<double>{std::exp(-t)}; },
        [](const double* x, double h) { return std::vector<double>{x[0] * std::exp(-h)}; },
    };
    return model;
}

const OdeModel& Oscillator() {
    static const OdeModel model{
        "oscillator",
        Block("Math/Integrator", "P") + Block("Math/Integrator", "V") +
            Block("Math/Gain", "G", "Gain=\"-4\""),
        "<Connection P.In=\"V.Out\" V.In=\"G.Out\" G.In=\"P.Out\"/>",
        "<InitialCondition P.State=\"1\" V.State=\"0\"/>",
        "union(object.P:port.Out,object.V:port.Out)",
        [](double t) {
            return std::vector<double>{std::cos(2 * t), -2 * std::sin(2 * t)};
        },
        [](const double* x, double h) {
            const double c = std::cos(2 * h), s = std::sin(2 * h);
            // With no damping 4 x^2 + v^2 stays constant, which is why the position takes s / 2
            // and the velocity 2 * s.
            return std::vector<double>{c * x[0] + s / 2 * x[1], -2 * s * x[0] + c * x[1]};
        },
    };
    return model;
}

const OdeModel& Stiff() {
    static const OdeModel model{
        "stiff",
        Block("Math/Integrator", "Y1") + Block("Math/Integrator", "Y2") +
            Block("Math/Gain", "G1", "Gain=\"-1\"") + Block("Math/Gain", "G2", "Gain=\"-1e6\"") +
            Block("Math/Gain", "G3", "Gain=\"1e6\"") +
            Block("Math/Sum", "S", "NumInput=\"2\" PortWidth=\"1\""),
        "<Connection Y1.In=\"G1.Out\" G1.In=\"Y1.Out\" G2.In=\"Y2.Out\" G3.In=\"Y1.Out\" "
        "S.In1=\"G2.Out\" S.In2=\"G3.Out\" Y2.In=\"S.Out\"/>",
        "<InitialCondition Y1.State=\"1\" Y2.State=\"0\"/>",
        "union(object.Y1:port.Out,object.Y2:port.Out)",
        [](double t) {
            // y2 follows y1 after a layer of width 1e-6: y2 = a (e^-t - e^-1e6 t).
            const double a = kFast / (kFast - 1);
            // Putting y2 = a e^-t into the equation gives -a = -1e6 a + 1e6, hence a = 1e6 / (1e6
            // - 1). The second term makes y2(0) = 0.
            return std::vector<double>{std::exp(-t), a * (std::exp(-t) - std::exp(-kFast * t))};
        },
        [](const double* x, double h) {
            const double a = kFast / (kFast - 1);
            const double slow = std::exp(-h), fast = std::exp(-kFast * h);
            return std::vector<double>{x[0] * slow, x[1] * fast + a * x[0] * (slow - fast)};
        },
    };
    return model;
}

const OdeModel& SpringDamper() {
    // Dividing by the mass gives 8 / 2 = 4 = w0^2 and 0.4 / 2 = 0.2 = 2 s, the constants fixed in
    // DampedFlow; a changed block value needs them changed too.
    static const OdeModel model{
        "spring_damper",
        Block("Cable/LinearSpring", "K", "Stiffness=\"8\" RelaxedLength=\"1\"") +
            Block("Body/Mass", "M", "Mass=\"2\"") +
            Block("Math/Gain", "D", "Gain=\"-0.4\" PortWidth=\"3\"") +
            Block("Math/Sum", "F", "NumInput=\"2\" PortWidth=\"3\""),
        "<Connection K.PosA=\"0,0,0\" K.PosB=\"M.Pos\" D.In=\"M.Vel\" F.In1=\"K.ForceB\" "
        "F.In2=\"D.Out\" M.Force=\"F.Out\"/>",
        "<InitialCondition M.Pos=\"1.5,0,0\" M.Vel=\"0,0,0\"/>",
        "object.M:states",
        [](double t) {
            const auto uv = DampedFlow(0.5, 0.0, t);
            return std::vector<double>{1.0 + uv[0], 0, 0, uv[1], 0, 0};
        },
        [](const double* x, double h) {
            const auto uv = DampedFlow(x[0] - 1.0, x[3], h);
            // DampedFlow works on u = x - 1, hence the shift both ways. The y and z entries are
            // handed on unchanged, which is right for motion along x, where they are zero.
            return std::vector<double>{1.0 + uv[0], x[1], x[2], uv[1], x[4], x[5]};
        },
    };
    return model;
}

const OdeModel& BlockDamper() {
    // P holds u itself, so its start 0.5 is the spring model's 1.5 less the relaxed length 1.
    static const OdeModel model{
        "block_damper",
        Block("Math/Integrator", "P") + Block("Math/Integrator", "V") +
            Block("Math/Gain", "G1", "Gain=\"-4\"") + Block("Math/Gain", "G2", "Gain=\"-0.2\"") +
            Block("Math/Sum", "S", "NumInput=\"2\" PortWidth=\"1\""),
        "<Connection P.In=\"V.Out\" V.In=\"S.Out\" G1.In=\"P.Out\" G2.In=\"V.Out\" "
        "S.In1=\"G1.Out\" S.In2=\"G2.Out\"/>",
        "<InitialCondition P.State=\"0.5\" V.State=\"0\"/>",
        "union(object.P:states,object.V:states)",
        [](double t) { return DampedFlow(0.5, 0.0, t); },
        [](const double* x, double h) { return DampedFlow(x[0], x[1], h); },
    };
    return model;
}

const OdeModel& StepIntegral() {
    // The flow is null because the input depends on the time, while a flow receives just a state
    // and a duration.
    static const OdeModel model{
        "step_integral",
        Block("Src/Step", "U", "StartTime=\"0.3\" StopTime=\"0\"") + Block("Math/Integrator", "X"),
        "<Connection X.In=\"U.Out\"/>",
        "<InitialCondition X.State=\"0\"/>",
        "object.X:states",
        [](double t) { return std::vector<double>{std::max(0.0, t - 0.3)}; },
        nullptr,
    };
    return model;
}

const OdeModel& RampLag() {
    // The slope is 5 / (6 - 1) = 1 per second, which gives the r = t - 1 that LagExact assumes
    // between the two times.
    static const OdeModel model{
        "ramp_lag",
        LagObjects(Block("Src/Ramp", "R", "StartTime=\"1\" StopTime=\"6\" StopValue=\"5\"")),
        "<Connection S.In1=\"R.Out\" S.In2=\"G.Out\" X.In=\"S.Out\" G.In=\"X.Out\"/>",
        "<InitialCondition X.State=\"0\"/>",
        "object.X:states",
        LagExact,
        nullptr,
    };
    return model;
}

const OdeModel& ClockLag() {
    // The chain limits t - 1 to the range 0 to 5: t = 0.5 gives -0.5 and then 0, t = 3 gives 2, t
    // = 8 gives 7 and then 5. This matches the ramp, so both models share LagExact.
    static const OdeModel model{
        "clock_lag",
        LagObjects(Block("Src/Clock", "C") + Block("Math/Bias", "B", "Bias=\"-1\"") +
                   Block("Math/Saturation", "L", "Min=\"0\" Max=\"5\"")),
        "<Connection B.In=\"C.SimTime\" L.In=\"B.Out\" S.In1=\"L.Out\" S.In2=\"G.Out\" "
        "X.In=\"S.Out\" G.In=\"X.Out\"/>",
        "<InitialCondition X.State=\"0\"/>",
        "object.X:states",
        LagExact,
        nullptr,
    };
    return model;
}

std::string Num(double value) {
    // The longest finite result, such as -1.7976931348623157e+308, has 24 characters and fits with
    // its terminator. Seventeen significant digits are enough to read the same double back.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string EngineXml(const OdeModel& model, const std::string& settings) {
    return Xml("Engine", model, settings, "FILEOUTPUT");
}

std::string SundialsXml(const OdeModel& model, const std::string& settings) {
    return Xml("Sundials", model, settings, "file_output");
}

RunResult RunAgainstExact(CKvSim& sim, const OdeModel& model, double tol) {
    RunResult result;
    IKvIntegrator& integrator = *sim.GetIntegrator();
    const int n = sim.GetNumStates();
    // A copy, since the start state is still needed after the step, when the integrator's array is
    // read for the new one.
    std::vector<double> before(integrator.GetStates(), integrator.GetStates() + n);
    double tBefore = integrator.GetTime();
    // At least one step is taken. A solver failure leaves the loop as the normal end does, so
    // callers have to check lastStep.
    do {
        result.lastStep = sim.PerformSingleStep();
        ++result.engineSteps;
        const double t = integrator.GetTime();
        const double* x = integrator.GetStates();
        const std::vector<double> exact = model.exact(t);
        // Without a flow the closed form takes its place, and the ratio then measures the error
        // accumulated since the start instead of that of one step.
        const std::vector<double> flowed =
            model.flow != nullptr ? model.flow(before.data(), t - tBefore) : exact;
        for (int i = 0; i < n; ++i) {
            result.maxError = std::max(result.maxError, std::fabs(x[i] - exact[i]));
            // With tol = 1e-6, a state of 1.5 and an error of 1e-6 the ratio is 1e-6 / 2.5e-6 =
            // 0.4; up to 1 the step kept its tolerance.
            result.maxLocalRatio = std::max(
                result.maxLocalRatio, std::fabs(x[i] - flowed[i]) / (tol * std::fabs(x[i]) + tol));
        }
        before.assign(x, x + n);
        tBefore = t;
    } while (result.lastStep == StepResult::kRunning);
    result.endTime = integrator.GetTime();
    const double* x = integrator.GetStates();
    result.endStates.assign(x, x + n);
    return result;
}

} // namespace odetest
