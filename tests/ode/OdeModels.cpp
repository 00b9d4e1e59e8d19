#include "OdeModels.h"

#include "CKvSim.h"
#include "IKvIntegrator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace odetest {

namespace {

std::string Block(const std::string& key, const std::string& name, const std::string& extra = "") {
    return "<Lib LibName=\"base\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra + "/>";
}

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

} // namespace

const OdeModel& Decay() {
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

std::string Num(double value) {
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
    std::vector<double> before(integrator.GetStates(), integrator.GetStates() + n);
    double tBefore = integrator.GetTime();
    do {
        result.lastStep = sim.PerformSingleStep();
        ++result.engineSteps;
        const double t = integrator.GetTime();
        const double* x = integrator.GetStates();
        const std::vector<double> exact = model.exact(t);
        const std::vector<double> flowed = model.flow(before.data(), t - tBefore);
        for (int i = 0; i < n; ++i) {
            result.maxError = std::max(result.maxError, std::fabs(x[i] - exact[i]));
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
