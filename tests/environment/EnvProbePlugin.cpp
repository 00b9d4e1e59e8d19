// A probe for whole-model tests of the sea environments: it asks the environments of the
// model every question they answer at one fixed point and puts the answers on output
// ports, so that the results file shows them. Missing environments give NaN.
#include "CEnvironment.h"
#include "CNCField.h"
#include "IBasicBottom.h"
#include "IBottomDepth.h"
#include "ICurrentVel.h"
#include "KorvoExport.h"
#include "SimObject.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

// Stands for an answer no environment gave. NaN compares unequal even to itself, so a test has to
// look for it with isnan.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A current of its own that the probe adds to the environment.
class ConstantField : public ICurrentField {
public:
    // Overwrites out rather than adding to it, so summing several fields is the caller's work.
    // Time, state and position are ignored.
    void GetCurrent(double, const double*, const Vec3&, Vec3& out) override { out = velocity; }
    Vec3 velocity = {0.0, 0.0, 0.0};
};

// The constructor reads the parameters and registers the ports, FinalSetup then looks up the
// environments, and from then on Out computes a port's values whenever it is asked for them. The
// object has no states of its own to integrate.
class EnvProbe : public SimObject {
public:
    // A port's number is its row in the constructor's table, its buffer in values and the index
    // that Out receives, so the table must keep this order. The ports from kBottomDepth on are
    // answered by BasicOut, and kPortCount must stay last.
    enum Port {
        kElevation,
        kSurfaceNormal,
        kFluidVelocity,
        kCurrentVelocity,
        kFluidAcceleration,
        kDynamicPressure,
        kTotalPressure,
        kDensity,
        kSeaDepth,
        kSoilBearingPressure,
        kSoilFrictionStress,
        kSoilDensity,
        kFluidState,
        kFilledFluidState,
        kWaveListLengths,
        kWaveListFirst,
        kBottomDepth,
        kSphereForce,
        kBasicCurrent,
        kNCFieldVelocity,
        kWaveStatistics,
        kPortCount
    };

    EnvProbe(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
        double p[3];
        creator->GetDoubleArray("Position", p, 3, nullptr);
        position = {p[0], p[1], p[2]};
        const double zero[3] = {0.0, 0.0, 0.0};
        double added[3];
        // The flag comes from the result of the read and not from comparing the vector with zero.
        addsCurrent = creator->GetDoubleArray("AddedCurrent", added, 3, zero);
        field.velocity = {added[0], added[1], added[2]};
        creator->GetDoubleDefault("SphereDiameter", &sphereDiameter, 1.0);
        double v[3];
        creator->GetDoubleArray("Velocity", v, 3, zero);
        velocity = {v[0], v[1], v[2]};

        // Row i describes port i. The width fixes both the registered port size and the buffer
        // length, so it must equal the number of values that Out writes: 15 for the two
        // fluid-state ports, for example.
        const struct {
            const char* name;
            int width;
        } ports[kPortCount] = {
            {"Elevation", 1},          {"SurfaceNormal", 3},
            {"FluidVelocity", 3},      {"CurrentVelocity", 3},
            {"FluidAcceleration", 3},  {"DynamicPressure", 1},
            {"TotalPressure", 1},      {"Density", 1},
            {"SeaDepth", 1},           {"SoilBearingPressure", 1},
            {"SoilFrictionStress", 1}, {"SoilDensity", 1},
            {"FluidState", 15},        {"FilledFluidState", 15},
            {"WaveListLengths", 5},    {"WaveListFirst", 5},
            {"BottomDepth", 2},        {"SphereForce", 3},
            {"BasicCurrent", 3},       {"NCFieldVelocity", 4},
            {"WaveStatistics", 4},
        };
        for (int i = 0; i < kPortCount; ++i) {
            // The NaN put in here is what a port shows for as long as its environment is missing,
            // because Out then returns the buffer untouched.
            values[i].assign(static_cast<size_t>(ports[i].width), kNaN);
            creator->RegisterIndexedOutputPort(ports[i].name, ports[i].width,
                                               AsIndexedOutputFn(&EnvProbe::Out), i);
        }
    }

    void OdeFcn(double, const double*, double*, bool) override {}
    void FinalSetup(double, const double*, ISimObjectCreator* creator) override {
        // These casts are unchecked: the type named here must be the one under which the resource
        // was published. A null result is kept and tested at each query.
        environment = static_cast<CEnvironment*>(
            creator->GetSharedResource("CSeaEnvironment", LogLevel::kDebug));
        // The environment is handed the address of a member, so this probe has to live as long as
        // the environment uses the field.
        if (environment != nullptr && addsCurrent)
            environment->AddCurrentField(&field);
        // A pointer to a pointer: the outer one tells whether the resource exists, the inner one
        // whether an object stands behind it. The inner one is read anew at each query, so an
        // object set or removed later is noticed.
        bottomDepth = static_cast<IBottomDepth**>(
            creator->GetSharedResource("IBottomDepth", LogLevel::kDebug));
        bottomContact = static_cast<IBasicBottom**>(
            creator->GetSharedResource("IBasicBottom", LogLevel::kDebug));
        basicCurrent =
            static_cast<ICurrentVel**>(creator->GetSharedResource("ICurrentVel", LogLevel::kDebug));
        ncField = static_cast<CNCField*>(creator->GetSharedResource("NCField", LogLevel::kDebug));
    }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

private:
    // Writes three elements without resizing, so out must already hold at least three.
    static void Put(std::vector<double>& out, const Vec3& v) {
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
    }
    // Reads the record as 15 doubles in a row starting at elevation. This relies on elevation
    // coming first and on nothing but doubles following it; a field added or moved in FluidState
    // shifts the port elements that the tests index.
    static void Put(std::vector<double>& out, const FluidState& state) {
        const double* d = &state.elevation;
        out.assign(d, d + 15);
    }

    // Returns a pointer into the port's own buffer, so the values of one port survive a query of
    // another and last until the same port is asked again.
    const double* Out(double T, const double* X, int index) {
        std::vector<double>& out = values[index];
        // This comes before the test for the sea environment because these ports mostly draw on
        // other resources, and each checks its own.
        if (index >= kBottomDepth)
            return BasicOut(T, X, index, out);
        if (environment == nullptr)
            return out.data();
        CEnvironment& env = *environment;
        Vec3 v;
        switch (index) {
        case kElevation:
            out[0] = env.GetWaveElevation(T, X, position);
            break;
        case kSurfaceNormal:
            env.GetSurfaceNormal(T, X, position, v);
            Put(out, v);
            break;
        case kFluidVelocity:
            env.GetFluidVelocity(T, X, position, v);
            Put(out, v);
            break;
        case kCurrentVelocity:
            env.GetCurrentVelocity(T, X, position, v);
            Put(out, v);
            break;
        case kFluidAcceleration:
            env.GetFluidAcceleration(T, X, position, v);
            Put(out, v);
            break;
        case kDynamicPressure:
            out[0] = env.GetDynamicPressure(T, X, position);
            break;
        case kTotalPressure:
            out[0] = env.GetTotalPressure(T, X, position);
            break;
        case kDensity:
            out[0] = env.GetWaterDensity(T, X, position);
            break;
        case kSeaDepth:
            out[0] = env.GetSeaDepth(position);
            break;
        case kSoilBearingPressure:
            out[0] = env.GetSoilBearingPressure(position, 0.0);
            break;
        case kSoilFrictionStress:
            out[0] = env.GetSoilFrictionStress(position);
            break;
        case kSoilDensity:
            out[0] = env.GetSoilDensity(position);
            break;
        case kFluidState:
            Put(out, env.GetFluidState(T, X, position));
            break;
        case kFilledFluidState: {
            FluidState state;
            double* d = &state.elevation;
            // Filled with NaN first, so that a field which FillFluidState leaves unwritten shows
            // up in the results instead of holding a random value.
            std::fill(d, d + 15, kNaN);
            env.FillFluidState(T, X, position, state);
            Put(out, state);
            break;
        }
        case kWaveListLengths:
        case kWaveListFirst: {
            // The order here is the order of the elements on both wave list ports: frequencies,
            // amplitudes, phases, directions, wave numbers.
            void (CEnvironment::*lists[5])(std::vector<double>&) = {
                &CEnvironment::GetWaveFrequencies, &CEnvironment::GetWaveAmplitudes,
                &CEnvironment::GetWavePhases, &CEnvironment::GetWaveDirections,
                &CEnvironment::GetWaveNumbers};
            for (int i = 0; i < 5; ++i) {
                // Stale entries that every list operation must replace.
                list.assign(3, 7.0);
                (env.*lists[i])(list);
                // A list operation that appended one value to the three stale ones would show as
                // length 4 and first value 7. An empty list reads as length 0 and NaN.
                out[i] = index == kWaveListLengths ? static_cast<double>(list.size())
                                                   : (list.empty() ? kNaN : list[0]);
            }
            break;
        }
        default:
            break;
        }
        return out.data();
    }

    // The basic environment's bed and current; a resource without its object reads as
    // "absent" (BottomDepth_0 = 0).
    const double* BasicOut(double T, const double* X, int index, std::vector<double>& out) {
        switch (index) {
        case kNCFieldVelocity:
            // The result flag, then the velocity.
            if (ncField != nullptr) {
                const double p[3] = {position.x, position.y, position.z};
                // The returned flag is stored as a number, and the tests take 0 as a successful
                // lookup. The three velocity components go straight into elements 1 to 3.
                out[0] = ncField->GetVelocity(T, X, p, &out[1]);
            }
            break;
        case kWaveStatistics:
            // Sum of a^2 / 2, smallest and largest frequency, component count.
            if (environment != nullptr) {
                std::vector<double> a, w;
                environment->GetWaveAmplitudes(a);
                environment->GetWaveFrequencies(w);
                // Amplitudes 2 and 1 give 4/2 + 1/2 = 2.5. A calm sea, whose lists hold a single
                // zero, gives 0 for the sum and both frequencies, and a count of 1.
                double m0 = 0.0;
                for (double v : a)
                    m0 += v * v / 2.0;
                out[0] = m0;
                out[1] = *std::min_element(w.begin(), w.end());
                out[2] = *std::max_element(w.begin(), w.end());
                out[3] = static_cast<double>(a.size());
            }
            break;
        case kBottomDepth:
            if (bottomDepth != nullptr) {
                // Flag 0 with a NaN depth means that the resource exists without an object; if the
                // resource itself is missing, both elements stay NaN.
                out[0] = *bottomDepth != nullptr ? 1.0 : 0.0;
                out[1] = *bottomDepth != nullptr ? (*bottomDepth)->GetDepth(position.x, position.y)
                                                 : kNaN;
            }
            break;
        case kSphereForce:
            if (bottomContact != nullptr && *bottomContact != nullptr) {
                Vec3 f;
                (*bottomContact)->SphereForce(sphereDiameter, position, velocity, f);
                Put(out, f);
            }
            break;
        case kBasicCurrent:
            if (basicCurrent != nullptr && *basicCurrent != nullptr)
                (*basicCurrent)->GetVelocity(out.data());
            break;
        default:
            break;
        }
        return out.data();
    }

    Vec3 position;
    // Handed to SphereForce as the sphere's velocity; the probe itself stays at its position.
    Vec3 velocity;
    double sphereDiameter;
    bool addsCurrent;
    ConstantField field;
    CEnvironment* environment = nullptr;
    IBottomDepth** bottomDepth = nullptr;
    IBasicBottom** bottomContact = nullptr;
    ICurrentVel** basicCurrent = nullptr;
    CNCField* ncField = nullptr;
    std::vector<double> values[kPortCount];
    // Scratch space for the wave list ports, refilled before each list operation.
    std::vector<double> list;
};

} // namespace

// C linkage keeps the exported name unmangled, so it can be found by name in the loaded library.
// The new object passes to the caller, and an unknown class key gives null.
extern "C" KORVO_API SimObject* getSimObject(std::string classKey, std::string objectName,
                                             ISimObjectCreator* creator) {
    if (classKey == "EnvProbe")
        return new EnvProbe(std::move(objectName), creator);
    return nullptr;
}
