#pragma once

#include "doors/CToTrawlDoor.h"

#include <vector>

namespace Ogre {
class ManualObject;
}

// The bottom-contact door with a control foil on its lower edge. The foil's exposed-area
// ratio r (input "FoilExposedAreaRatio", clamped to [0, 1]) sets a roll moment of
// (0.5 - r) * 20000 N m about the body x axis: half exposed is neutral. The foil's lift
// and drag tables and its relative angle are read and kept; no foil force enters the
// door's load. The drawn foil plate slides out with r.
class CTrawlDoorAddedFoil : public CToTrawlDoor {
public:
    CTrawlDoorAddedFoil(std::string name_, ISimObjectCreator* creator);
    ~CTrawlDoorAddedFoil() override;

    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;
    void AddInputForces(double T, const double* X) override;

    const double* GetFoilEnergyConsumed(double T, const double* X);

private:
    double ExposedAreaRatio(double T, const double* X);

    // Tables padded with one entry at each end: angles +-3.4028234663852886e38 [rad],
    // coefficients 0, so that any angle interpolates.
    std::vector<double> foilAoa;
    std::vector<double> foilCL;
    std::vector<double> foilCD;
    bool FoilHydro_IsVertical;
    double FoilHydro_Cord; // [m]
    double FoilHydro_Span; // [m]
    double foilEnergy = 0.0;
    ISignalPort* foilRelativeAoa = nullptr;
    ISignalPort* foilExposedAreaRatio = nullptr;
    ISignalPort* foilRelPosition = nullptr;
    Ogre::ManualObject* foil = nullptr;  // owned by the scene manager
    Ogre::SceneNode* foilNode = nullptr; // owned by the scene manager
    double nodeScale[3] = {1.0, 1.0, 1.0};
};
