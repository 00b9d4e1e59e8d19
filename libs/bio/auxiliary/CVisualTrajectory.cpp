/*
 * Keeps a fixed number of recent positions and draws them as a line trail, with an optional output
 * that switches once the point has moved far enough. All sampling happens in RenderUpdate, which
 * fills or shifts the samples, rebuilds the line vertices and then tests the distance from the
 * anchor. RenderInit must run before it, since it creates the mesh that the update writes to.
 */
#include "CVisualTrajectory.h"

#include "DynamicColouredMesh.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

#include <Ogre.h>
#include <cmath>

namespace Visualization {

CVisualTrajectory::CVisualTrajectory(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetIntDefault("NumberOfPoints", &P, 2);
    if (P < 1)
        creator->RaiseParameterError("NumberOfPoints", "must be 1 or more, got " + IntToString(P));
    // The trail is redrawn whole every frame; a million points is far beyond any display.
    RequireCount(*creator, "NumberOfPoints", P, 1, 1000000);
    samples.assign(size_t(P), {0.0, 0.0, 0.0});
    creator->GetDoubleDefault("UpdateStepSize", &stepSize, 1.0);
    creator->GetDoubleDefault("TimeStart", &timeStart, 0.0);
    creator->RegisterInputPort("Position", 3, &position);
    creator->GetBoolDefault("Output", &output, false);
    if (output) {
        creator->GetDoubleArray("InputPar", inputPar, 3, nullptr);
        outputPar = inputPar[0];
        creator->RegisterOutputPort("OutputPar", 1, AsOutputFn(&CVisualTrajectory::OutputPar));
    }
}

// Defined here, where DynamicColouredMesh is a complete type, as the unique_ptr needs for deleting
// it.
CVisualTrajectory::~CVisualTrajectory() = default;

void CVisualTrajectory::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    creator->GetStringDefault("RenderMaterial", &material, "DiffuseSpecular");
    const double red[4] = {1, 0, 0, 0};
    creator->GetDoubleArray("RenderColor", colour, 4, red);
    samples.assign(size_t(P), {0.0, 0.0, 0.0});
    scene = root->getSceneManager("main");
    // P points have P - 1 segments of two vertices each, so 5 points need 8. The alpha is fixed at
    // 1 whatever "RenderColor" holds.
    mesh = std::make_unique<DynamicColouredMesh>(
        scene, Ogre::RenderOperation::OT_LINE_LIST, 2 * P - 2,
        Ogre::ColourValue(float(colour[0]), float(colour[1]), float(colour[2]), 1.0f));
}

void CVisualTrajectory::RenderUpdate(double T, const double* X) {
    const double* p = position->GetValues(T, X);
    const std::array<double, 3> x = {p[0], p[1], p[2]};
    // Before the first step is over, all samples sit on the current point, so the trail has no
    // length.
    if (T < timeStart + stepSize) {
        for (auto& s : samples)
            s = x;
    } else {
        // One shift per frame at most: after a pause the counter catches up frame by frame.
        if (T >= timeStart + shifts * stepSize) {
            for (int k = 0; k + 1 < P; ++k)
                samples[size_t(k)] = samples[size_t(k + 1)];
            ++shifts;
        }
        // The newest sample follows the point in every frame, also between shifts, so the line
        // stays attached to it.
        samples.back() = x;
    }
    if (T >= timeStart) {
        const Ogre::ColourValue keep = Ogre::ColourValue::ZERO;
        // Segment k joins samples k and k + 1 in vertices 2k and 2k + 1; a single sample gives no
        // segment.
        for (int k = 0; k + 1 < P; ++k) {
            const auto& a = samples[size_t(k)];
            const auto& b = samples[size_t(k + 1)];
            mesh->SetVertex(2 * k, a[0], a[1], a[2], keep);
            mesh->SetVertex(2 * k + 1, b[0], b[1], b[2], keep);
        }
        drawGuard.Check(T, mesh->Update());
    }
    if (output) {
        // The anchor is renewed until the first step ends and stays fixed afterwards.
        if (T <= timeStart + stepSize) {
            anchor[0] = samples[0][0];
            anchor[1] = samples[0][1];
            anchor[2] = samples[0][2];
        }
        const auto& last = samples.back();
        const double dx = last[0] - anchor[0], dy = last[1] - anchor[1], dz = last[2] - anchor[2];
        // The switch is one-way: coming back within the distance does not restore the first value.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) >= inputPar[2])
            outputPar = inputPar[1];
    }
}

const double* CVisualTrajectory::GetOutputPar() {
    return &outputPar;
}

const double* CVisualTrajectory::OutputPar(double, const double*) {
    return GetOutputPar();
}

} // namespace Visualization
