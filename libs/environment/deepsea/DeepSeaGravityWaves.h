#pragma once

#include "CEnvironment.h"
#include "FiniteDrawGuard.h"
#include "GridInfo.h"
#include "LinearWaveTheory.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CKvCamera;
class CNCField;
class ISignalPort;
namespace Ogre {
class GpuProgramParameters;
class ManualObject;
class SceneManager;
class SceneNode;
} // namespace Ogre

// The sea of irregular deep-water waves, from a JONSWAP or ISSC spectrum or from given
// components, with Airy or Gerstner kinematics, a current from depth layers or from a 3-D
// grid of a NetCDF file, a flat sea bed or the file's depth grid, optional tank velocity
// fields, wake shading behind objects and a ramp-up from calm water. Published as
// "CSeaEnvironment". z points down, still water at z = 0.
//
// "FroudeScaleFactor" lambda rescales the sea by Froude similarity: layer thicknesses, Hs
// and component amplitudes times lambda, the mean period and layer current speeds times
// sqrt(lambda), component frequencies divided by sqrt(lambda). Nothing else is scaled.
class DeepSeaGravityWaves : public CEnvironment {
public:
    // Every evaluation sums over all wave components: "NumberOfWaves" and
    // 4 x "NumberOfWaves4Multiplier" are refused above this many.
    static constexpr int kMaxWaveComponents = 1000000;
    DeepSeaGravityWaves(std::string name_, ISimObjectCreator* creator);
    ~DeepSeaGravityWaves() override;

    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    // The sea bed of the depth grid, the light "mainLight", the wave surface under the
    // camera and the sky box; nothing when "Visualize" is false.
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    // The surface follows the camera; its vertex program gets the time.
    void RenderUpdate(double T, const double* X) override;
    // Hands the first min(limit, N) components to the surface material's vertex program:
    // "waveData" (w, k cos theta, k sin theta, phase) per component, padded with (1, 0, 0, 0)
    // up to the display limit, and "waveAmp" (component mode) or "waveSteepness" (a k each,
    // or their mean for "SpectrumGerstner").
    void UploadWaveShaderParameters();

    // The wave theory's elevation, ramped. Final: the fluid velocity takes the same elevation
    // from the theory's combined pass.
    double GetWaveElevation(double T, const double* X, const Vec3& pos) final;
    void GetSurfaceNormal(double T, const double* X, const Vec3& pos, Vec3& out) override;
    void GetFluidVelocity(double T, const double* X, const Vec3& pos, Vec3& out) override;
    void GetCurrentVelocity(double T, const double* X, const Vec3& pos, Vec3& out) override;
    void GetFluidAcceleration(double T, const double* X, const Vec3& pos, Vec3& out) override;
    double GetDynamicPressure(double T, const double* X, const Vec3& pos) override;
    double GetTotalPressure(double T, const double* X, const Vec3& pos) override;
    // 1025 in the water (z > 0), else 0.
    double GetWaterDensity(double T, const double* X, const Vec3& pos) override;
    // Bilinear in the depth grid; 11034 m outside it.
    double GetSeaDepth(const Vec3& pos) override;
    double GetSoilBearingPressure(const Vec3& pos, double unused) override;
    double GetSoilFrictionStress(const Vec3& pos) override;
    double GetSoilDensity(const Vec3& pos) override;
    void AddCurrentField(ICurrentField* field) override;
    void GetWaveFrequencies(std::vector<double>& list) override;
    void GetWaveAmplitudes(std::vector<double>& list) override;
    void GetWavePhases(std::vector<double>& list) override;
    void GetWaveDirections(std::vector<double>& list) override;
    void GetWaveNumbers(std::vector<double>& list) override;
    // Unramped, without wake or tank fields; every current field enters wherever the point
    // is; density 1025 below the surface, 1.2 (air) above.
    FluidState GetFluidState(double T, const double* X, const Vec3& pos) override;
    void FillFluidState(double T, const double* X, const Vec3& pos, FluidState& state) override;

    // q^sum over the wake objects shading pos: 1 without shading, q^2 behind one object at
    // full shading; q is the port "WakeRatio".
    double WakeFactor(double T, const double* X, const Vec3& pos);

    int GetDisplayComponentLimit() const { return displayComponentLimit; }
    // The surface material's name: the sea-state mode followed by the wave theory.
    const std::string& GetDisplayName() const { return displayName; }
    int GetComponentCount() const { return componentCount; }
    const LinearWaveTheory& GetWaveTheory() const { return *waveTheory; }

protected:
    // The steps of the constructor, in the order in which it reads the parameters. lambda is
    // the Froude scale factor: lengths scale with it, times and speeds with its root.
    static double ReadFroudeScale(ISimObjectCreator* creator);
    // Sea bed and current from the netCDF grid.
    void ReadNetCDFSea(ISimObjectCreator* creator);
    // A flat sea bed under the given layers, with an optional current that varies by layer.
    void ReadLayeredSea(ISimObjectCreator* creator, double lambda);
    // The wave components, from a spectrum or given one by one.
    void ReadSeaState(ISimObjectCreator* creator, double lambda);
    void ReadSpectrum(ISimObjectCreator* creator, double lambda);
    void ReadComponents(ISimObjectCreator* creator, double lambda);
    void ReadWaveTheory(ISimObjectCreator* creator);
    void ReadTankFields(ISimObjectCreator* creator);
    // The wake of the objects that shade the current, with its input ports.
    void ReadWake(ISimObjectCreator* creator);

    // The ramp factor at T, or 1 when not ramping.
    double Ramp(double T) const { return rampTime > 0.0 && T < rampTime ? T / rampTime : 1.0; }
    // Builds the wave theory named by waveTheoryName from the four lists; the wave numbers
    // follow the components. Raises the Gerstner steepness error through the creator.
    std::unique_ptr<LinearWaveTheory> MakeWaveTheory(ISimObjectCreator* creator) const;
    void CheckCutoff(ISimObjectCreator* creator, const char* parameter, double fraction) const;
    // The first component (from 0) whose frequency w [rad/s], amplitude a [m], wave number
    // w^2/g or the amplitudes a w, a w^2 and a k of its motion are not finite, -1 when there
    // is none; frequencyFault tells that w or k is to blame.
    static int FirstOverflowingComponent(const std::vector<double>& w, const std::vector<double>& a,
                                         bool& frequencyFault);
    // "wave component n the frequency ... and the amplitude ..., whose ...", after "gives".
    std::string ComponentOverflowText(int component) const;

    // Installs a new wave theory and the bound on its elevation; the wave-number list
    // becomes each component's own k = w^2 / 9.81.
    void SetWaveTheory(std::unique_ptr<LinearWaveTheory> theory);
    // The sea bed of the depth grid, one strip per row, under "WorldNode_new".
    void BuildSeabed(const std::string& material);
    // The surface mesh in its own node, rows inside the blind radius left out.
    void BuildSurface(double blindRadius);
    // The vertex-program parameters of the surface material, null without a drawn surface.
    Ogre::GpuProgramParameters* SurfaceParameters() const;

    std::unique_ptr<LinearWaveTheory> waveTheory;
    // No surface lies deeper than the sum of the amplitudes [m]: points below it are in
    // the water without evaluating the elevation.
    double elevationBound = 0.0;
    std::string waveTheoryName;
    std::string seaStateMode; // "Spectrum" or "Component"
    int displayComponentLimit = 0;
    int componentCount = 0;
    int multiplier = 0;
    std::vector<double> frequencies; // [rad/s], component order
    std::vector<double> amplitudes;  // [m]
    std::vector<double> directions;  // [rad]
    std::vector<double> phases;      // [rad]
    std::vector<double> waveNumbers; // k = w^2 / 9.81 of each component [rad/m]
    GridInfo gridInfo;
    std::vector<double> depthGrid; // nx ny sea-bed depths, x fastest [m]
    std::unique_ptr<ICurrentField> currentField;
    std::vector<ICurrentField*> addedFields; // borrowed
    double xExtent = 0.0, yExtent = 0.0;     // [m]
    bool useNetCDFTankField = false;
    CNCField* ncField = nullptr; // borrowed
    bool useArtificialTankField = false;
    double tankHorizontalSpeed = 0.0; // [m/s] at the tank radius
    double tankVerticalSpeed = 0.0;   // [m/s]
    double tankRadius = 1.0;          // [m]
    bool wakeEnabled = false;
    int wakeObjectCount = 0;
    std::vector<ISignalPort*> wakePositionPorts;
    ISignalPort* wakeDirectionPort = nullptr;
    ISignalPort* wakeRatioPort = nullptr;
    double wakeRadius = 0.0; // [m]
    double wakeFullDiameter = 0.0, wakeStartDiameter = 0.0;
    double wakeDepth = 0.0; // [m]
    double wakeFullDepth = 0.0, wakeStartDepth = 0.0;
    double wakePower = 1.0;
    double rampTime = -1.0; // [s]
    std::string displayName;

    // Drawing; the scene owns every Ogre object and destroys them with itself.
    bool visualize = false;      // "Visualize", read when the view starts
    CKvCamera* camera = nullptr; // borrowed
    Ogre::SceneManager* scene = nullptr;
    Ogre::SceneNode* worldNode = nullptr;   // "WorldNode_new", carries the sea bed
    Ogre::SceneNode* surfaceNode = nullptr; // follows the camera
    Ogre::ManualObject* surface = nullptr;
    // Upload buffers of the largest display limit, so that uploads do not allocate.
    static constexpr int kMaxDisplayComponents = 52;
    std::array<float, 4 * kMaxDisplayComponents> shaderWaveData{};
    std::array<float, kMaxDisplayComponents> shaderAmplitudes{};
    std::array<float, kMaxDisplayComponents> shaderSteepness{};
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};
