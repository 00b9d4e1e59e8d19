/*
 * Answers questions about the sea at a point (wave motion, current, pressure, depth, soil) and
 * draws its surface and bed. The constructor reads the grid or the layers first, then the wave
 * components, and builds the wave theory from those component lists. The velocity queries combine
 * the theory's particle motion or the current field with the wake factor and scale the result by
 * Ramp(T), while FillFluidState gathers the values in one pass. RenderInit builds the meshes and
 * uploads the components to the vertex program; after that RenderUpdate changes only the time
 * constant and the pose of the surface node.
 */
#include "DeepSeaGravityWaves.h"

#include "AiryWaves.h"
#include "CKvCamera.h"
#include "CNCField.h"
#include "CurrentField3DArray.h"
#include "DepthVaryingCurrentField.h"
#include "GerstnerWaves.h"
#include "ISignalPort.h"
#include "LevelSearch.h"
#include "NetCDFvarnel.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"
#include "Random15.h"
#include "SeabedColour.h"
#include "StringUtils.h"
#include "VectorHelpers.h"
#include "WaveSpectrumGenerator.h"

#include <OgreCamera.h>
#include <OgreGpuProgramParams.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>
#include <stdexcept>

namespace {

const double kDeepOutside = 11034.0; // depth of the sea outside the grid [m]

// Sets a constant the program declares; a material of the user's that lacks it keeps going.
void SetConstant(Ogre::GpuProgramParameters& params, const char* name, float value) {
    // With false the lookup returns null for an unknown name instead of throwing.
    if (params._findNamedConstantDefinition(name, false) != nullptr)
        params.setNamedConstant(name, value);
}

void SetConstant(Ogre::GpuProgramParameters& params, const char* name, const float* values,
                 std::size_t groups) {
    // The 4 is the number of floats per group, so values must hold 4 * groups floats.
    if (params._findNamedConstantDefinition(name, false) != nullptr)
        params.setNamedConstant(name, values, groups, 4);
}

} // namespace

DeepSeaGravityWaves::DeepSeaGravityWaves(std::string name_, ISimObjectCreator* creator)
    : CEnvironment(std::move(name_), creator) {
    const double lambda = ReadFroudeScale(creator);
    // A netCDF sea keeps the file's own scale: lambda is passed only to the layered sea and to the
    // sea state.
    if (creator->GetParameterSize("NetcdfFile") != 0)
        ReadNetCDFSea(creator);
    else
        ReadLayeredSea(creator, lambda);
    ReadSeaState(creator, lambda);
    // Must follow ReadSeaState, because the wave theory is constructed from the component lists
    // filled there.
    ReadWaveTheory(creator);
    ReadTankFields(creator);
    ReadWake(creator);
    creator->GetDoubleDefault("RampTime", &rampTime, -1.0);
}

double DeepSeaGravityWaves::ReadFroudeScale(ISimObjectCreator* creator) {
    double lambda;
    creator->GetDoubleDefault("FroudeScaleFactor", &lambda, 1.0);
    // The readers take the square root of lambda, and ReadComponents divides by it, so zero or a
    // negative value cannot be used.
    RequirePositive(*creator, "FroudeScaleFactor", lambda);
    return lambda;
}

void DeepSeaGravityWaves::ReadNetCDFSea(ISimObjectCreator* creator) {
    std::string file;
    creator->GetString("NetcdfFile", &file);
    // No exception type of the reader or of netCDF may leave the library.
    std::string error;
    try {
        NetCDFvarnel::GridReader reader;
        std::cout << "load " << file << std::endl;
        reader.Open(file);
        std::cout << "finished" << std::endl;
        std::cout << "grid" << std::endl;
        gridInfo = reader.GetGridInfo();
        // nx nodes enclose nx - 1 cells: 101 nodes 800 m apart span 80000 m.
        xExtent = (gridInfo.nx - 1) * gridInfo.dx;
        yExtent = (gridInfo.ny - 1) * gridInfo.dy;
        const std::size_t cells =
            static_cast<std::size_t>(gridInfo.nx) * static_cast<std::size_t>(gridInfo.ny);
        const std::size_t nodes = cells * static_cast<std::size_t>(gridInfo.nz);
        std::vector<double> levels(static_cast<std::size_t>(gridInfo.nz));
        depthGrid.assign(cells, 0.0);
        reader.GetStaticData(levels.data(), depthGrid.data());
        // Has to run before GetSeaDepth or BuildSeabed use the grid, since both compute with the
        // node values directly.
        gridInfo.FillMissingDepths(depthGrid.data());
        std::vector<double> u(nodes), v(nodes), w(nodes);
        std::cout << "time " << std::endl;
        // Only the last time step is loaded; the current field built from it stays the same for
        // the whole run.
        reader.SetCurrentTime(gridInfo.nt - 1);
        reader.GetDynamicData(u.data(), v.data(), w.data());
        std::cout << "current " << std::endl;
        currentField = std::make_unique<CurrentField3DArray>(
            std::move(u), std::move(v), std::move(w), gridInfo.nx, gridInfo.ny, gridInfo.nz,
            std::move(levels), gridInfo.dx, gridInfo.dy);
    } catch (NetCDFvarnel::Exception* e) {
        // This exception arrives as a pointer, so the handler has to delete it, and the text is
        // copied out before that.
        error = e->GetMessage();
        delete e;
    } catch (const netCDF::exceptions::NcException& e) {
        // Its text ends with a line naming netCDF's source file, of no use to a user.
        error = e.what();
        error = error.substr(0, error.find('\n'));
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Raised after the try block, when the reader and the caught exception are already gone.
    if (!error.empty())
        creator->RaiseError(error);
}

void DeepSeaGravityWaves::ReadLayeredSea(ISimObjectCreator* creator, double lambda) {
    const double sqrtLambda = std::sqrt(lambda);
    const int m = creator->GetParameterSize("DepthLayerThickness");
    gridInfo.nt = 1;
    gridInfo.nx = gridInfo.ny = 2;
    // m layers have m + 1 boundaries, the first being still-water level. Together with the two by
    // two nodes this makes a single cell of flat sea.
    gridInfo.nz = m + 1;
    double size;
    creator->GetDoubleDefault("EnvironmentSize", &size, 10000.0);
    gridInfo.dx = gridInfo.dy = size;
    xExtent = yExtent = size;
    // Entry 0 stays at depth 0; the thicknesses are read in behind it and then turned into depths
    // in place.
    std::vector<double> levels(static_cast<std::size_t>(m > 0 ? m + 1 : 1), 0.0);
    creator->GetDoubleArray("DepthLayerThickness", levels.data() + 1, m, nullptr);
    // A running sum from the surface down. Thicknesses 10 and 20 with lambda 2 give the levels 0,
    // 0 + 10 * 2 = 20 and 20 + 20 * 2 = 60.
    for (int i = 1; i <= m; ++i) {
        RequirePositive(*creator, "DepthLayerThickness", levels[static_cast<std::size_t>(i)]);
        levels[static_cast<std::size_t>(i)] =
            levels[static_cast<std::size_t>(i - 1)] + levels[static_cast<std::size_t>(i)] * lambda;
    }
    // Four equal nodes, so interpolation returns the total depth everywhere in the cell. This has
    // to stay ahead of the current field below, into which levels is moved.
    depthGrid.assign(4, levels.back());
    if (creator->GetParameterSize("CurrentVelocity") != 0 ||
        creator->GetParameterSize("CurrentDirectionRads") != 0) {
        // Speeds and directions are given per boundary, not per layer: three layers need four
        // values of each. Speeds scale with the square root of lambda, angles not at all.
        const int nz = gridInfo.nz;
        std::vector<double> speeds(static_cast<std::size_t>(nz)),
            headings(static_cast<std::size_t>(nz));
        creator->GetDoubleArray("CurrentVelocity", speeds.data(), nz, nullptr);
        for (double& s : speeds)
            s *= sqrtLambda;
        creator->GetDoubleArray("CurrentDirectionRads", headings.data(), nz, nullptr);
        currentField = std::make_unique<DepthVaryingCurrentField>(
            std::move(speeds), std::move(headings), std::move(levels), nz);
    }
}

void DeepSeaGravityWaves::ReadSeaState(ISimObjectCreator* creator, double lambda) {
    creator->GetString("Spectrum", &seaStateMode);
    if (seaStateMode == "Spectrum")
        ReadSpectrum(creator, lambda);
    else if (seaStateMode == "Component")
        ReadComponents(creator, lambda);
    else
        creator->RaiseParameterError("Spectrum", "Illegal value: " + seaStateMode +
                                                     ". Must be 'Component' or 'Spectrum'");

    // A value can pass its own check and still give waves that no double holds (a period
    // of 1e-300 s gives frequencies near 1e301 rad/s): the first object to ask the sea
    // would then meet infinities and NaN and be blamed for them.
    bool frequencyFault = false;
    // The kind of overflow decides which parameter the message names: the period or frequency if
    // the wave number itself is not finite, otherwise the height or amplitude.
    if (const int k = FirstOverflowingComponent(frequencies, amplitudes, frequencyFault); k >= 0) {
        const bool spectrum = seaStateMode == "Spectrum";
        const char* parameter = spectrum
                                    ? (frequencyFault ? "MeanWavePeriod" : "SignificantWaveHeight")
                                    : (frequencyFault ? "WaveFrequency" : "WaveAmplitude");
        creator->RaiseParameterError(parameter, "gives " + ComponentOverflowText(k));
    }
}

void DeepSeaGravityWaves::ReadSpectrum(ISimObjectCreator* creator, double lambda) {
    const double sqrtLambda = std::sqrt(lambda);
    // The default multiplier of 13 gives 4 * 13 = 52 components, which just fills this limit.
    // Components beyond it still act in the wave sums but are not drawn.
    displayComponentLimit = 52;
    std::string specter;
    creator->GetStringDefault("WaveSpecter", &specter, "JONSWAP");
    SpectrumInput in;
    creator->GetDoubleDefault("LongCrestedPower", &in.spreadingPower, 2.0);
    creator->GetBoolDefault("isLongCrested", &in.longCrested, false);
    creator->GetDoubleDefault("MeanWavePeriod", &in.T1, 4.0);
    // The spectrum's frequencies are multiples of 2 pi / T1: a period of zero gives NaN
    // elevations, a negative one negative frequencies.
    if (!(in.T1 > 0.0) || !std::isfinite(in.T1))
        creator->RaiseParameterError("MeanWavePeriod",
                                     "Must be a finite number greater than zero, got " +
                                         DoubleToString(in.T1, 6) + ".");
    creator->GetDoubleDefault("SignificantWaveHeight", &in.Hs, 4.0);
    creator->GetDoubleDefault("NonDimensionalOmegaLowerLimit", &in.lowerLimit, 0.5);
    // A smaller limit is raised without a message, so 0.2 becomes 0.5. A NaN passes this test but
    // then fails the comparison with the upper limit.
    if (in.lowerLimit < 0.5)
        in.lowerLimit = 0.5;
    creator->GetDoubleDefault("NonDimensionalOmegaUpperLimit", &in.upperLimit, 3.0);
    if (!(in.upperLimit > in.lowerLimit))
        creator->RaiseParameterError("NonDimensionalOmegaUpperLimit",
                                     "Must be greater than NonDimensionalOmegaLowerLimit.");
    creator->GetDoubleDefault("MainWaveDirectionRad", &in.mainDirection, 0.6597344572538565);
    int seed;
    // Without a given seed the clock supplies one, so runs started at different times get
    // different seas. Repeatable runs need the parameter.
    creator->GetIntDefault("RandomNumberSeed", &seed, static_cast<int>(std::time(nullptr)));
    creator->GetIntDefault("NumberOfWaves4Multiplier", &multiplier, 13);
    if (multiplier < 1)
        creator->RaiseParameterError("NumberOfWaves4Multiplier", "Must be at least 1.");
    // Divided by 4 because each unit of the multiplier stands for four components; the bound is
    // checked before 4 * multiplier is formed.
    RequireCountAtMost(*creator, "NumberOfWaves4Multiplier", multiplier, kMaxWaveComponents / 4);
    int type = 0;
    if (specter == "JONSWAP")
        type = WaveSpectrumGenerator::kJonswap;
    else if (specter == "ISSC")
        type = WaveSpectrumGenerator::kIssc;
    else
        creator->RaiseParameterError("WaveSpecter", "Illegal value: " + specter);
    // Scaled after the checks, so messages quote the user's own numbers. With lambda 25 a height
    // of 4 m becomes 100 m and a period of 4 s becomes 20 s; the two frequency limits are relative
    // to the period and need no scaling.
    in.Hs *= lambda;
    in.T1 *= sqrtLambda;
    componentCount = 4 * multiplier;
    const WaveSpectrumGenerator generator(type, in, componentCount,
                                          static_cast<std::uint32_t>(seed));
    frequencies = generator.GetFrequencies();
    amplitudes = generator.GetAmplitudes();
    directions = generator.GetDirections();
    phases = generator.GetPhases();
}

void DeepSeaGravityWaves::ReadComponents(ISimObjectCreator* creator, double lambda) {
    const double sqrtLambda = std::sqrt(lambda);
    displayComponentLimit = 32;
    int n;
    creator->GetIntDefault("NumberOfWaves", &n, 1);
    RequireCountAtMost(*creator, "NumberOfWaves", n, kMaxWaveComponents);
    const std::size_t given = static_cast<std::size_t>(n > 0 ? n : 0);
    frequencies.assign(given, 0.0);
    amplitudes.assign(given, 0.0);
    directions.assign(given, 0.0);
    phases.assign(given, 0.0);
    creator->GetDoubleArray("WaveFrequency", frequencies.data(), n, nullptr);
    creator->GetDoubleArray("WaveAmplitude", amplitudes.data(), n, nullptr);
    creator->GetDoubleArray("WaveDirection", directions.data(), n, nullptr);
    creator->GetDoubleArray("PhaseAngle", phases.data(), n, nullptr);
    for (std::size_t i = 0; i < given; ++i) {
        // Frequencies fall as times grow: with lambda 4, 1 rad/s becomes 0.5 rad/s while an
        // amplitude of 2 m becomes 8 m. Directions and phases are angles and stay as given.
        frequencies[i] /= sqrtLambda;
        amplitudes[i] *= lambda;
    }
    // Fillers of no amplitude make the count a multiple of four for the wave sums.
    const int fillers = (4 - n % 4) % 4;
    // Six waves get (4 - 2) % 4 = 2 fillers and make eight; for eight waves the outer remainder
    // turns 4 into 0, so no needless group is added.
    for (int i = 0; i < fillers; ++i) {
        frequencies.push_back(1.0);
        amplitudes.push_back(0.0);
        directions.push_back(0.0);
        phases.push_back(0.0);
    }
    componentCount = n + fillers;
}

void DeepSeaGravityWaves::ReadWaveTheory(ISimObjectCreator* creator) {
    creator->GetStringDefault("WaveTheory", &waveTheoryName, "Airy");
    if (waveTheoryName != "Airy" && waveTheoryName != "Gerstner")
        creator->RaiseParameterError("WaveTheory", "Illegal value: " + waveTheoryName +
                                                       ". Must be 'Airy' or 'Gerstner'");
    // The cutoff is a setting of the theory object, so the theory has to be installed before it is
    // set. A theory installed later would need its cutoff set again.
    SetWaveTheory(MakeWaveTheory(creator));
    double cutoff;
    creator->GetDoubleDefault("WaveHarmonicCutoffPercentage", &cutoff, 1e-6);
    CheckCutoff(creator, "WaveHarmonicCutoffPercentage", cutoff);
    waveTheory->SetHarmonicCutoff(cutoff);
}

// If both fields are switched on, GetCurrentVelocity uses the netCDF one and passes over the
// artificial one.
void DeepSeaGravityWaves::ReadTankFields(ISimObjectCreator* creator) {
    creator->GetBoolDefault("UseNetCDFTankVelocityField", &useNetCDFTankField, false);
    creator->GetBoolDefault("UseArtificialTankVelcoityField", &useArtificialTankField, false);
    creator->GetDoubleDefault("U_max_horizontal_artificialTankVelField", &tankHorizontalSpeed, 0.0);
    creator->GetDoubleDefault("U_vertical_artificialTankVelField", &tankVerticalSpeed, 0.0);
    creator->GetDoubleDefault("TankRadius", &tankRadius, 1.0);
}

void DeepSeaGravityWaves::ReadWake(ISimObjectCreator* creator) {
    creator->GetBoolDefault("GetWakeEffect", &wakeEnabled, false);
    // The ports are registered only beyond this point, so WakeFactor may be called only while
    // wakeEnabled is true; both velocity queries test that first.
    if (!wakeEnabled)
        return;
    creator->GetIntDefault("NumberOfWakeObjects", &wakeObjectCount, 0);
    RequireCountAtMost(*creator, "NumberOfWakeObjects", wakeObjectCount, kMaxPortCount);
    double diameter;
    creator->GetDouble("WakeObjectDiameter", &diameter);
    wakeRadius = diameter / 2.0;
    // The Full and Start values are factors, not lengths. WakeFactor multiplies the two diameter
    // factors by the radius and the two depth factors by the object's z: a diameter of 10 m with a
    // start factor of 2 gives a shadow reaching 5 * 2 = 10 m to either side.
    creator->GetDouble("WakeObjectDiameterFull", &wakeFullDiameter);
    creator->GetDouble("WakeObjectDiameterStart", &wakeStartDiameter);
    creator->GetDouble("WakeObjectDepth", &wakeDepth);
    creator->GetDouble("WakeObjectDepthFull", &wakeFullDepth);
    creator->GetDouble("WakeObjectDepthStart", &wakeStartDepth);
    creator->GetDoubleDefault("WakeObjectFlowReductionPower", &wakePower, 1.0);
    // The shading factors divide by these differences and by the depth.
    if (wakeStartDiameter == wakeFullDiameter)
        creator->RaiseParameterError("WakeObjectDiameterStart",
                                     "Must differ from WakeObjectDiameterFull.");
    if (wakeStartDepth == wakeFullDepth)
        creator->RaiseParameterError("WakeObjectDepthStart",
                                     "Must differ from WakeObjectDepthFull.");
    RequirePositive(*creator, "WakeObjectDepth", wakeDepth);
    creator->RegisterInputPort("WakeDirection", 1, &wakeDirectionPort);
    creator->RegisterInputPort("WakeRatio", 1, &wakeRatioPort);
    wakePositionPorts.assign(static_cast<std::size_t>(wakeObjectCount > 0 ? wakeObjectCount : 0),
                             nullptr);
    // Port names count from 1. The addresses of the vector's elements are handed out here, so it
    // is sized beforehand, and resizing it later could leave those addresses dangling.
    for (std::size_t i = 0; i < wakePositionPorts.size(); ++i)
        creator->RegisterInputPort("WakeObjectPos" + std::to_string(i + 1), 3,
                                   &wakePositionPorts[i]);
}

// Defaulted here, where the included headers make the wave theory and current field types complete
// for deletion.
DeepSeaGravityWaves::~DeepSeaGravityWaves() = default;

// Builds a theory from the present component lists without installing it. A name other than
// "Gerstner" gives Airy waves, so the name has to be checked by the caller, as ReadWaveTheory
// does.
std::unique_ptr<LinearWaveTheory>
DeepSeaGravityWaves::MakeWaveTheory(ISimObjectCreator* creator) const {
    std::unique_ptr<LinearWaveTheory> theory;
    if (waveTheoryName == "Gerstner")
        theory =
            std::make_unique<GerstnerWaves>(amplitudes, phases, frequencies, directions, creator);
    else
        theory = std::make_unique<AiryWaves>(amplitudes, phases, frequencies, directions, creator);
    return theory;
}

// Takes ownership of the theory and recomputes what depends on it. The component lists must
// already be those the theory was built from, or wave numbers and elevation bound would belong to
// another sea.
void DeepSeaGravityWaves::SetWaveTheory(std::unique_ptr<LinearWaveTheory> theory) {
    waveTheory = std::move(theory);
    // Each component's own wave number, in the order of the other lists; the theory keeps
    // its own sorted by wave number.
    waveNumbers.resize(frequencies.size());
    // Deep-water dispersion, k = w^2 / g, whatever the depth grid says: with g near 9.81, 1 rad/s
    // gives about 0.102 rad/m, a wave some 62 m long.
    for (std::size_t i = 0; i < frequencies.size(); ++i)
        waveNumbers[i] = frequencies[i] * frequencies[i] / kGravity;
    // The surface is highest or lowest if all crests or troughs meet, so the absolute amplitudes
    // add up: 1 m and 0.5 m give a bound of 1.5 m. GetFluidVelocity relies on this to skip the
    // elevation at depth.
    double sum = 0.0;
    for (double a : waveTheory->GetAmplitudes())
        sum += std::abs(a);
    // Margin for the float sine, which may round a hair beyond 1.
    elevationBound = sum * (1.0 + 1e-6) + 1e-9;
}

// Returns the index of the first component whose wave number, or whose amplitude times w, w^2 or
// k, is not finite, and -1 if there is none. A frequency of 1e160 is itself finite, but its square
// overflows and counts as a frequency fault. The flag is rewritten for each component, so it means
// something only when an index is returned.
int DeepSeaGravityWaves::FirstOverflowingComponent(const std::vector<double>& w,
                                                   const std::vector<double>& a,
                                                   bool& frequencyFault) {
    for (std::size_t i = 0; i < w.size() && i < a.size(); ++i) {
        const double k = w[i] * w[i] / kGravity;
        frequencyFault = !std::isfinite(w[i]) || !std::isfinite(k);
        if (frequencyFault || !std::isfinite(a[i]) || !std::isfinite(a[i] * w[i]) ||
            !std::isfinite(a[i] * w[i] * w[i]) || !std::isfinite(a[i] * k))
            return static_cast<int>(i);
    }
    return -1;
}

// Worded to follow "gives " in the caller's message. The index counts from 0, the printed number
// from 1.
std::string DeepSeaGravityWaves::ComponentOverflowText(int component) const {
    const std::size_t i = static_cast<std::size_t>(component);
    return "wave component " + std::to_string(component + 1) + " the frequency " +
           DoubleToString(frequencies[i], 6) + " rad/s and the amplitude " +
           DoubleToString(amplitudes[i], 6) +
           " m, whose wave number, velocity or acceleration is beyond the range of a double.";
}

// The range test is negated so that a NaN, which fails both comparisons, is turned down as well.
void DeepSeaGravityWaves::CheckCutoff(ISimObjectCreator* creator, const char* parameter,
                                      double fraction) const {
    // At 1 or more the sum would stop after the first group at every depth.
    if (!(fraction >= 0.0 && fraction < 1.0))
        creator->RaiseParameterError(parameter, "Must be at least 0 and below 1.");
}

void DeepSeaGravityWaves::FinalSetup(double, const double*, ISimObjectCreator* creator) {
    if (useNetCDFTankField) {
        std::cout << "\nFinal setup NetCDFField\n";
        // GetCurrentVelocity tests this pointer for null and in that case keeps the current it has
        // already found.
        ncField = creator->FindSharedResource<CNCField>("NCField");
    }
    if (useArtificialTankField)
        std::cout << "\nUsing artificial velocity field for tanks.\n"
                  << "Uxy_max = " << tankHorizontalSpeed << ", \t"
                  << "Uz = " << tankVerticalSpeed << "\n";
}

void DeepSeaGravityWaves::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    creator->GetBoolDefault("Visualize", &visualize, true);
    // Without drawing no scene object is created, and RenderUpdate returns on the same flag.
    if (!visualize)
        return;
    std::string seabedMaterial, skyboxMaterial;
    double blindRadius;
    bool skyboxEnabled;
    creator->GetStringDefault("SeabedMaterial", &seabedMaterial, "sepia");
    creator->GetDoubleDefault("BlindRadius", &blindRadius, -1.0);
    creator->GetBoolDefault("SkyboxEnabled", &skyboxEnabled, true);
    creator->GetStringDefault("SkyboxMaterial", &skyboxMaterial, "base/Skybox/LightCloudy");

    camera = creator->FindSharedResource<CKvCamera>("CKvCamera");
    // Selects the surface material, for example "SpectrumGerstner" or "ComponentAiry". It must be
    // set before BuildSurface, and SurfaceParameters looks up the same name.
    displayName = seaStateMode + waveTheoryName;
    scene = root->getSceneManager("main");
    Ogre::SceneNode* rootNode = scene->getRootSceneNode();
    // Fixed names exist once per scene: a second environment shares the node, and the light
    // is made after every other light is gone.
    worldNode = scene->hasSceneNode("WorldNode_new")
                    ? scene->getSceneNode("WorldNode_new")
                    : rootNode->createChildSceneNode("WorldNode_new", Ogre::Vector3::ZERO,
                                                     Ogre::Quaternion::IDENTITY);
    scene->destroyAllLights();
    Ogre::Light* light = scene->createLight("mainLight");
    light->setType(Ogre::Light::LT_POINT);
    rootNode->createChildSceneNode(Ogre::Vector3(5000.0f, 5000.0f, -7050.0f))->attachObject(light);

    BuildSeabed(seabedMaterial);
    BuildSurface(blindRadius);
    // Has to come after BuildSurface: SurfaceParameters returns null while there is no surface,
    // and nothing would be uploaded.
    UploadWaveShaderParameters();

    if (skyboxEnabled)
        // Turns the box's y-up faces into the z-down frame.
        scene->setSkyBox(true, skyboxMaterial, 5000.0f, true,
                         Ogre::Quaternion(0.5f, -0.5f, -0.5f, 0.5f),
                         Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
}

void DeepSeaGravityWaves::BuildSeabed(const std::string& material) {
    const int nx = gridInfo.nx, ny = gridInfo.ny;
    // Fewer than two nodes in a direction leave no cell to draw.
    if (nx < 2 || ny < 2)
        return;
    const double dx = gridInfo.dx, dy = gridInfo.dy;
    auto depth = [&](int ix, int iy) {
        return depthGrid[static_cast<std::size_t>(ix) + static_cast<std::size_t>(nx) * iy];
    };
    // Normals from the slopes of the means of three neighbours on either side, clamped at the
    // border; up is -z.
    std::vector<Ogre::Vector3> normals(depthGrid.size());
    double largest = 0.0;
    for (int iy = 0; iy < ny; ++iy) {
        const int down = std::max(iy - 1, 0), up = std::min(iy + 1, ny - 1);
        for (int ix = 0; ix < nx; ++ix) {
            const int left = std::max(ix - 1, 0), right = std::min(ix + 1, nx - 1);
            const double aPlus = (depth(left, up) + depth(ix, up) + depth(right, up)) / 3.0;
            const double aMinus = (depth(left, down) + depth(ix, down) + depth(right, down)) / 3.0;
            const double bPlus = (depth(right, down) + depth(right, iy) + depth(right, up)) / 3.0;
            const double bMinus = (depth(left, down) + depth(left, iy) + depth(left, up)) / 3.0;
            const double gx = (bPlus - bMinus) / (2.0 * dx), gy = (aPlus - aMinus) / (2.0 * dy);
            const double length = std::sqrt(gx * gx + gy * gy + 1.0);
            // The bed is z = depth(x, y), so (gx, gy, -1) is perpendicular to it and points up. A
            // slope of 1 along x gives about (0.71, 0, -0.71).
            normals[static_cast<std::size_t>(ix) + static_cast<std::size_t>(nx) * iy] =
                Ogre::Vector3(static_cast<float>(gx / length), static_cast<float>(gy / length),
                              static_cast<float>(-1.0 / length));
            // The colours are relative to the largest depth, so this pass over the nodes must
            // finish before the first vertex is written.
            largest = std::max(largest, depth(ix, iy));
        }
    }
    Ogre::ManualObject* bed = scene->createManualObject();
    Random15 random;
    // One triangle strip per pair of neighbouring rows, its vertices alternating between the two.
    // Three columns give 6 vertices and 4 triangles; inner rows are written twice, once for each
    // strip they border.
    for (int iy = 0; iy + 1 < ny; ++iy) {
        bed->begin(material, Ogre::RenderOperation::OT_TRIANGLE_STRIP, Ogre::RGN_DEFAULT);
        for (int ix = 0; ix < nx; ++ix)
            for (int row = iy; row <= iy + 1; ++row) {
                const double z = depth(ix, row);
                // Shifted by half the extent, so the drawn bed is centred on the origin just as
                // GetSeaDepth reads it.
                bed->position(static_cast<float>(ix * dx - xExtent / 2.0),
                              static_cast<float>(row * dy - yExtent / 2.0), static_cast<float>(z));
                bed->normal(
                    normals[static_cast<std::size_t>(ix) + static_cast<std::size_t>(nx) * row]);
                const SeabedRgba c = SeabedColour(z, largest, random);
                bed->colour(c.r, c.g, c.b, c.a);
            }
        bed->end();
    }
    worldNode->attachObject(bed);
}

void DeepSeaGravityWaves::BuildSurface(double blindRadius) {
    // Rows on equal angle steps up to 86.4 degrees ahead of the camera, as wide as its view
    // and a margin; the vertex program lifts them onto the waves.
    double d = 1.0;
    // d becomes the tangent of half the horizontal view angle, taken as aspect ratio times
    // vertical angle. An aspect of 16/9 and 45 degrees give a half angle of 40 degrees and d of
    // about 0.84. Without a camera the value 1 stands for 45 degrees to either side.
    if (camera != nullptr && camera->GetOgreCamera() != nullptr) {
        const Ogre::Camera* ogreCamera = camera->GetOgreCamera();
        d = std::tan(ogreCamera->getAspectRatio() * ogreCamera->getFOVy().valueRadians() / 2.0);
    }
    const double k = 13.4 * d;
    // The first number is 86.4 degrees in radians. Equal angle steps put dense rows near the
    // camera and sparse ones far off: the farthest edge lies at 50 tan(86.4 degrees), about 795,
    // and the last row ends about 4.5 behind, both before the node's scale.
    const double step = 1.5079644737231006 / 500.0;
    surface = scene->createManualObject();
    for (int n = 499; n >= -30; --n) {
        const double f = 50.0 * std::tan(n * step), g = 50.0 * std::tan((n + 1) * step);
        // A strip is drawn only if both its edges lie farther than the blind radius, ahead or
        // behind. The default of -1 keeps them all, since no distance is below it.
        if (!(std::abs(f) > blindRadius && std::abs(g) > blindRadius))
            continue;
        // Half the width of the row: it tends to g * d, the edge of the view, far away, but never
        // falls below k, so the rows under and behind the camera do not shrink to a point.
        const double wg = std::sqrt(std::pow(std::max(g, 0.0) * d, 2) + k * k);
        const double wf = std::sqrt(std::pow(std::max(f, 0.0) * d, 2) + k * k);
        surface->begin(displayName, Ogre::RenderOperation::OT_TRIANGLE_STRIP, Ogre::RGN_DEFAULT);
        for (int i = -80; i < 80; ++i) {
            surface->position(static_cast<float>(g), static_cast<float>(wg * i / 80.0), 0.0f);
            surface->position(static_cast<float>(f), static_cast<float>(wf * i / 80.0), 0.0f);
        }
        surface->end();
    }
    surfaceNode = scene->getRootSceneNode()->createChildSceneNode();
    surfaceNode->attachObject(surface);
}

void DeepSeaGravityWaves::RenderUpdate(double T, const double*) {
    if (!visualize || surface == nullptr)
        return;
    // Set before the camera and guard tests, so the waves move on even when the node's pose is
    // left alone.
    if (Ogre::GpuProgramParameters* params = SurfaceParameters())
        SetConstant(*params, "time", static_cast<float>(T));
    if (camera == nullptr)
        return;
    // Under the camera, along its bearing, wider the higher it is.
    double p[3];
    camera->GetPosition(p);
    const double bearing = camera->GetBearing();
    // The scale is 1 at the surface, about 1.41 at a height of 10 and about 10 at a height of 100.
    // It depends on p[2] squared, so the sign of z does not matter.
    const double scale = std::sqrt(p[2] * p[2] / 100.0 + 1.0);
    // If the guard refuses the values, the node keeps its previous pose.
    if (!drawGuard.Check(T, {p[0], p[1], scale, std::cos(bearing / 2.0)}))
        return;
    const float s = static_cast<float>(scale);
    surfaceNode->setScale(s, s, 1.0f);
    surfaceNode->setPosition(static_cast<float>(p[0]), static_cast<float>(p[1]), 0.0f);
    // A turn by the bearing about z, written as (w, x, y, z): 90 degrees give about (0.71, 0, 0,
    // 0.71).
    surfaceNode->setOrientation(Ogre::Quaternion(static_cast<float>(std::cos(bearing / 2.0)), 0.0f,
                                                 0.0f,
                                                 static_cast<float>(std::sin(bearing / 2.0))));
}

// Finds the parameters of the vertex program in the first pass of the material's first technique.
// Null means there is nothing to set, and both callers then skip their constants. The pass keeps
// ownership of the object, so callers fetch the pointer anew on each use.
Ogre::GpuProgramParameters* DeepSeaGravityWaves::SurfaceParameters() const {
    if (surface == nullptr)
        return nullptr;
    const Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(displayName);
    if (!material || material->getNumTechniques() == 0)
        return nullptr;
    Ogre::Technique* technique = material->getTechnique(0);
    if (technique->getNumPasses() == 0 || !technique->getPass(0)->hasVertexProgram())
        return nullptr;
    return technique->getPass(0)->getVertexProgramParameters().get();
}

void DeepSeaGravityWaves::UploadWaveShaderParameters() {
    Ogre::GpuProgramParameters* params = SurfaceParameters();
    if (params == nullptr)
        return;
    // The display limit follows the sea state mode but may not exceed the fixed shader arrays.
    // Only the first m components of the lists are drawn.
    const int limit = std::min(displayComponentLimit, kMaxDisplayComponents);
    const int m = std::min(limit, componentCount);
    double steepnessSum = 0.0;
    for (int j = 0; j < m; ++j) {
        const std::size_t i = static_cast<std::size_t>(j);
        const double k = waveNumbers[i];
        // Four floats per component: frequency, the x and y parts of the wave vector, and phase.
        // The vertex program has to unpack them in this order.
        float* data = &shaderWaveData[4 * i];
        data[0] = static_cast<float>(frequencies[i]);
        data[1] = static_cast<float>(k * std::cos(directions[i]));
        data[2] = static_cast<float>(k * std::sin(directions[i]));
        data[3] = static_cast<float>(phases[i]);
        shaderAmplitudes[i] = static_cast<float>(amplitudes[i]);
        shaderSteepness[i] = static_cast<float>(amplitudes[i] * k);
        steepnessSum += amplitudes[i] * k;
    }
    // Still components: frequency 1, no wave number, no amplitude.
    for (int j = componentCount; j < limit; ++j) {
        // Entries left over are overwritten, because whole arrays up to the limit are uploaded.
        // With 8 components and a limit of 32, entries 8 to 31 are filled here.
        const std::size_t i = static_cast<std::size_t>(j);
        float* data = &shaderWaveData[4 * i];
        data[0] = 1.0f;
        data[1] = data[2] = data[3] = 0.0f;
        shaderAmplitudes[i] = 0.0f;
        shaderSteepness[i] = 0.0f;
    }
    // Amplitudes and steepnesses are packed four to a group, so a limit of 52 makes 13 groups,
    // whereas waveData takes one group per component.
    const std::size_t groups = static_cast<std::size_t>(limit / 4);
    // The materials expect different constants: amplitudes for given components, one mean
    // steepness for the Gerstner spectrum, and a steepness per component otherwise. The mean is
    // taken over the drawn components, with 0 when there are none.
    if (seaStateMode == "Component")
        SetConstant(*params, "waveAmp", shaderAmplitudes.data(), groups);
    else if (displayName == "SpectrumGerstner")
        SetConstant(*params, "waveSteepness", static_cast<float>(m > 0 ? steepnessSum / m : 0.0));
    else
        SetConstant(*params, "waveSteepness", shaderSteepness.data(), groups);
    SetConstant(*params, "waveData", shaderWaveData.data(), static_cast<std::size_t>(limit));
}

double DeepSeaGravityWaves::GetWaveElevation(double T, const double*, const Vec3& pos) {
    return waveTheory->WaveElevation(T, pos) * Ramp(T);
}

void DeepSeaGravityWaves::GetSurfaceNormal(double T, const double*, const Vec3& pos, Vec3& out) {
    waveTheory->SurfaceNormal(T, pos, out);
}

// Works in this order: still water at and below the bed, then the wave velocity, zero again above
// the surface, then the currents, and the ramp last. Out is overwritten, not added to.
void DeepSeaGravityWaves::GetFluidVelocity(double T, const double* X, const Vec3& pos, Vec3& out) {
    const double w = wakeEnabled ? WakeFactor(T, X, pos) : 1.0;
    // Comparisons that a NaN fails keep going, so a NaN position or elevation gives a NaN
    // velocity that the caller's state check names, never a still sea.
    if (GetSeaDepth(pos) <= pos.z) {
        out = {0.0, 0.0, 0.0};
        return;
    }
    if (pos.z > elevationBound) {
        // Below every possible surface the elevation need not be evaluated.
        waveTheory->ParticleVelocity(T, pos, out);
    } else {
        // Near the surface the elevation and the velocity come from one pass over the
        // components; inside a crest the velocity is the one of still-water level.
        const double eta = waveTheory->ElevationAndVelocity(T, pos, out) * Ramp(T);
        // z points down, so a crest has a negative elevation: with eta = -1 a point at z = -0.5 is
        // in the water and one at z = -1.2 in the air. Eta is already ramped here, but the wave
        // velocity in out is not; it is ramped once, at the end.
        if (pos.z <= eta) {
            out = {0.0, 0.0, 0.0};
            return;
        }
    }
    // Inside a crest no current: the current fields end at still-water level.
    if (!(pos.z < 0.0)) {
        Vec3 c;
        if (currentField) {
            currentField->GetCurrent(T, X, pos, c);
            // The wake slows only the horizontal current; its vertical part and the wave motion
            // pass unchanged.
            c.x *= w;
            c.y *= w;
            AddTo(out, c);
        }
        for (ICurrentField* field : addedFields) {
            field->GetCurrent(T, X, pos, c);
            c.x *= w;
            c.y *= w;
            AddTo(out, c);
        }
    }
    Scale(out, Ramp(T));
}

void DeepSeaGravityWaves::GetCurrentVelocity(double T, const double* X, const Vec3& pos,
                                             Vec3& out) {
    // A NaN position has no current, not a still one: the caller's state check names it.
    if (std::isnan(pos.x) || std::isnan(pos.y) || std::isnan(pos.z)) {
        const double nan = std::nan("");
        out = {nan, nan, nan};
        return;
    }
    const double depth = GetSeaDepth(pos);
    out = {0.0, 0.0, 0.0};
    // Current is read only strictly between still-water level and the bed; elsewhere out stays
    // zero.
    if (depth > pos.z && pos.z > 0.0 && currentField)
        currentField->GetCurrent(T, X, pos, out);
    if (wakeEnabled) {
        const double w = WakeFactor(T, X, pos);
        out.x *= w;
        out.y *= w;
    }
    // The tank fields replace the sea's current, wake included, rather than adding to it.
    if (useNetCDFTankField) {
        if (ncField != nullptr) {
            const double p[3] = {pos.x, pos.y, pos.z};
            double v[3];
            ncField->GetVelocity(T, X, p, v);
            out = {v[0], v[1], v[2]};
            // A NaN from the tank field counts as still water, in contrast to a NaN position,
            // which is passed on to the caller above.
            if (std::isnan(v[0]) || std::isnan(v[1]) || std::isnan(v[2]))
                out = {0.0, 0.0, 0.0};
        }
    } else if (useArtificialTankField) {
        // Solid-body rotation about z, U_h at the tank radius, with a uniform vertical flow.
        const double r = std::sqrt(pos.x * pos.x + pos.y * pos.y);
        // The floor of 0.01 m keeps the divisions below from becoming 0 / 0 on the axis, where
        // only the vertical flow remains.
        const double rm = std::max(0.01, r);
        // With a tank radius of 10 m and a horizontal speed of 2 m/s, the point (5, 0) gets 0.5 *
        // 2 = 1 m/s along y. At or outside the radius the water is still.
        if (tankRadius > rm)
            out = {-(rm / tankRadius) * tankHorizontalSpeed * (pos.y / rm),
                   (rm / tankRadius) * tankHorizontalSpeed * (pos.x / rm), tankVerticalSpeed};
        else
            out = {0.0, 0.0, 0.0};
    }
    Scale(out, Ramp(T));
}

// Only the waves contribute here, and unlike in GetFluidVelocity the point is not compared with
// the bed or the surface.
void DeepSeaGravityWaves::GetFluidAcceleration(double T, const double*, const Vec3& pos,
                                               Vec3& out) {
    waveTheory->ParticleAcceleration(T, pos, out);
    Scale(out, Ramp(T));
}

double DeepSeaGravityWaves::GetDynamicPressure(double T, const double*, const Vec3& pos) {
    return waveTheory->DynamicPressure(T, pos) * Ramp(T);
}

double DeepSeaGravityWaves::GetTotalPressure(double T, const double*, const Vec3& pos) {
    double p = waveTheory->TotalPressure(T, pos);
    // The theory's total contains the full dynamic pressure, and only that part may ramp, not the
    // static one. At a ramp of 0.25 three quarters of it are taken off again. Once the ramp is
    // over, the second sum over the components is saved.
    if (rampTime > 0.0 && T < rampTime)
        p += (Ramp(T) - 1.0) * waveTheory->DynamicPressure(T, pos);
    return p;
}

// The limit is still-water level, not the wave surface, so a point inside a crest gets 0 here.
// FillFluidState compares with the elevation instead.
double DeepSeaGravityWaves::GetWaterDensity(double, const double*, const Vec3& pos) {
    return pos.z > 0.0 ? kSeaWaterDensity : 0.0;
}

double DeepSeaGravityWaves::GetSeaDepth(const Vec3& pos) {
    const double hx = xExtent * 0.5, hy = yExtent * 0.5;
    // Besides points on or beyond the edge, this stops coordinates that are not finite before they
    // become an index. What passes gives X and Y above zero, as FindCell requires.
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || std::abs(pos.x) >= hx ||
        std::abs(pos.y) >= hy)
        return kDeepOutside;
    const double X = hx + pos.x, Y = hy + pos.y;
    const int nx = gridInfo.nx, ny = gridInfo.ny;
    int i, j;
    const double fx = environment::FindCell(X, gridInfo.dx, nx, i);
    const double fy = environment::FindCell(Y, gridInfo.dy, ny, j);
    // Nodes are stored row by row along x. The four weights sum to 1: fx = 0.25 and fy = 0.5 give
    // D(i, j) the weight 0.375.
    auto D = [&](int a, int b) { return depthGrid[static_cast<std::size_t>(a + nx * b)]; };
    return (1 - fx) * (1 - fy) * D(i, j) + (1 - fx) * fy * D(i, j + 1) +
           fx * (1 - fy) * D(i + 1, j) + fx * fy * D(i + 1, j + 1);
}

double DeepSeaGravityWaves::GetSoilBearingPressure(const Vec3& pos, double) {
    const double d = GetSeaDepth(pos);
    if (!(pos.z > d))
        return 0.0;
    // Half a metre into the soil s is 0.5 * 2000 + 5000 = 6000 and the result 108000. Because of
    // the constant term the pressure jumps from 0 to about 90000 as soon as a point passes the
    // bed.
    const double s = (pos.z - d) * 2000.0 + 5000.0;
    return (s + s) * 9.0;
}

double DeepSeaGravityWaves::GetSoilFrictionStress(const Vec3& pos) {
    const double d = GetSeaDepth(pos);
    if (!(pos.z > d))
        return 0.0;
    // The same depth-dependent s as in GetSoilBearingPressure; at half a metre its 6000 gives a
    // friction stress of 6000 * 0.35 = 2100.
    const double s = (pos.z - d) * 2000.0 + 5000.0;
    return s * 0.7 * 0.25 * 2.0;
}

double DeepSeaGravityWaves::GetSoilDensity(const Vec3& pos) {
    return pos.z > GetSeaDepth(pos) ? 2000.0 : 0.0;
}

// Only the pointer is kept and it is not deleted here, so the field must outlive the queries that
// use it. A field added twice counts twice.
void DeepSeaGravityWaves::AddCurrentField(ICurrentField* field) {
    addedFields.push_back(field);
}

// The five list getters share one order, so index i means the same component in each. Fillers of
// zero amplitude are included.
void DeepSeaGravityWaves::GetWaveFrequencies(std::vector<double>& list) {
    list = frequencies;
}

void DeepSeaGravityWaves::GetWaveAmplitudes(std::vector<double>& list) {
    list = amplitudes;
}

void DeepSeaGravityWaves::GetWavePhases(std::vector<double>& list) {
    list = phases;
}

void DeepSeaGravityWaves::GetWaveDirections(std::vector<double>& list) {
    list = directions;
}

void DeepSeaGravityWaves::GetWaveNumbers(std::vector<double>& list) {
    list = waveNumbers;
}

FluidState DeepSeaGravityWaves::GetFluidState(double T, const double* X, const Vec3& pos) {
    FluidState state;
    FillFluidState(T, X, pos, state);
    return state;
}

// One call of the theory supplies elevation, normal, velocity, acceleration and pressure together.
// The values are at full strength: neither Ramp(T) nor the wake factor is applied, and the bed is
// not tested.
void DeepSeaGravityWaves::FillFluidState(double T, const double* X, const Vec3& pos,
                                         FluidState& state) {
    state.currentVelocity = {0.0, 0.0, 0.0};
    waveTheory->Kinematics(T, pos, state.elevation, state.surfaceNormal, state.fluidVelocity,
                           state.fluidAcceleration, state.pressure);
    Vec3 c;
    if (currentField) {
        currentField->GetCurrent(T, X, pos, c);
        AddTo(state.fluidVelocity, c);
        AddTo(state.currentVelocity, c);
    }
    for (ICurrentField* field : addedFields) {
        field->GetCurrent(T, X, pos, c);
        AddTo(state.fluidVelocity, c);
        AddTo(state.currentVelocity, c);
    }
    // The elevation comes from the call above. At or above it the density is that of air, 1.2,
    // rather than zero.
    state.density = pos.z > state.elevation ? kSeaWaterDensity : 1.2;
}

// Returns the factor for the horizontal current at pos: the wake ratio raised to the summed
// shading of the objects. Without shading the exponent is 0 and the factor 1. Adding exponents
// multiplies the objects' separate factors.
double DeepSeaGravityWaves::WakeFactor(double T, const double* X, const Vec3& pos) {
    const double beta = wakeDirectionPort->GetValues(T, X)[0];
    const double cb = std::cos(beta), sb = std::sin(beta);
    const double q = wakeRatioPort->GetValues(T, X)[0];
    const double R = wakeRadius;
    const double Rs = R * wakeStartDiameter, Rf = R * wakeFullDiameter;
    const double D = wakeDepth;
    double sum = 0.0;
    for (ISignalPort* port : wakePositionPorts) {
        const double* p = port->GetValues(T, X);
        // The offset runs from the point to the object, so along is negative downstream: with beta
        // = 0, an object at x = 0 and a point at x = 20, along is -20.
        const double dx = p[0] - pos.x, dy = p[1] - pos.y;
        const double along = dx * cb + dy * sb;
        const double cross = dy * cb - dx * sb;
        const double dist = std::sqrt(cross * cross + along * along);
        // Only points downstream of the object, within its shadow, above its start depth.
        if (!(along < 0.0 && p[2] > 0.0 && std::abs(cross) < Rs && pos.z < p[2] * wakeStartDepth))
            continue;
        // Full shading inside Rf, fading linearly to none at Rs: with Rf = 5 and Rs = 10, a point
        // 8 m off the axis gets (10 - 8) / 5 = 0.4.
        const double fL = std::abs(cross) < Rf ? 1.0 : (Rs - std::abs(cross)) / (Rs - Rf);
        // The same fade downwards. For an object at z = 10 with full factor 1 and start factor
        // 1.5, a point at z = 12 gets (15 - 12) / (15 - 10) = 0.6.
        const double fV =
            p[2] * wakeFullDepth > pos.z
                ? 1.0
                : (p[2] * wakeStartDepth - pos.z) / (p[2] * wakeStartDepth - p[2] * wakeFullDepth);
        // The wake builds up between the distances ds and df, which lie 0.4 D apart, so a positive
        // depth keeps the division defined. With D = 100, z = 80 and R = 25 they are 55 and 95,
        // and a point 75 m away gets 0.5.
        const double ds = 0.1 * D + (D - p[2] + R);
        const double df = 0.5 * D + (D - p[2] + R);
        const double fD = dist < ds ? 0.0 : (dist > df ? 1.0 : (dist - ds) / (df - ds));
        // A fully shading object adds 2 to the exponent: a ratio of 0.8 then leaves 0.8^2 = 0.64
        // of the current.
        sum += 2.0 * std::pow(fV * fL * fD, wakePower);
    }
    return std::pow(q, sum);
}
