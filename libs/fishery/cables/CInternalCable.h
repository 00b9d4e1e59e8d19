#pragma once

#include "NumericHelpers.h"
#include "cables/CCableElDynStiff.h"
#include "cables/CableFile.h"
#include "drawing/TubeMeshTable.h"

#include <string>
#include <vector>

class CAttractorBase;
class IBasicBottom;
class ICurrentVel;
class ISimObjectCreator;
namespace Ogre {
class Entity;
class ManualObject;
class Root;
class SceneManager;
class SceneNode;
} // namespace Ogre

// One cable of a branched cable network: n elements between the network nodes A and B
// with n - 1 interior nodes, whose positions (3 (n - 1) doubles) and then velocities are a
// block of the network's states. Element 0 starts at A, element n - 1 ends at B. Each
// element takes the uniform current of the basic environment. Until the first length
// change its elements are 1000 m long and every node mass is 2e10 kg, so a network whose
// lengths are never commanded stays put.
class CInternalCable {
public:
    CInternalCable(ISimObjectCreator* creator, const CableElementRecord& record);
    virtual ~CInternalCable();
    CInternalCable(const CInternalCable&) = delete;
    CInternalCable& operator=(const CInternalCable&) = delete;

    virtual void FinalSetup(double T, const double* X, ISimObjectCreator* creator);
    // Derivatives of the interior nodes' block.
    virtual void Derivatives(const double* posA, const double* velA, const double* posB,
                             const double* velB, const double* block, double* derivatives,
                             double T);
    // Interior nodes evenly between A and B, with velocities likewise.
    virtual bool InitialConditions(const double* posA, const double* velA, const double* posB,
                                   const double* velB, double* block);
    // Adds the forces of element k between (p1, v1) and (p2, v2) to F1 and F2.
    virtual void ElementForce(int k, const double* p1, const double* v1, const double* p2,
                              const double* v2, double* F1, double* F2, double T);

    // The end elements' forces on A and B and their masses, added to the network's.
    void EndForces(double* forceA, double* forceB, double* massA, double* massB, const double* posA,
                   const double* velA, const double* posB, const double* velB, const double* block,
                   double T);
    // The commanded total length, shared evenly by the elements.
    void SetLength(double totalLength);
    // One adaptation step of every element's mean tension over the time since the previous
    // one, with the strains of the latest force computation: once per accepted step.
    void Adapt(double T);
    bool Adapts() const { return record.AdaptationPeriod != 0.0; }
    void RenderInit(Ogre::Root* root);
    // False when the cable could not be drawn (a point not finite): it keeps its last shape.
    bool RenderUpdate(const double* block, const double* posA, const double* posB);

    int ElementCount() const { return n; }
    int StateCount() const { return 6 * (n - 1); }
    const CCableElDynStiff& Element(int k) const { return elements[static_cast<size_t>(k)]; }
    const CableElementRecord& Record() const { return record; }

protected:
    // Position and velocity of node i, counted from A = -1 to B = n - 1.
    void Node(int i, const double* posA, const double* velA, const double* posB, const double* velB,
              const double* block, const double*& pos, const double*& vel) const;
    void ZeroAccumulators();
    void ElementForcesAlongTheCable(const double* posA, const double* velA, const double* posB,
                                    const double* velB, const double* block, double T);
    void IntegrateInteriorNodes(const double* block, double* derivatives);

    CableElementRecord record;
    int n;
    std::vector<CCableElDynStiff> elements;
    std::vector<double> startMass;         // per element, at its first node [kg]
    std::vector<double> endMass;           // per element, at its second node [kg]
    std::vector<double> startForce;        // 3 per element [N]
    std::vector<double> endForce;          // 3 per element [N]
    ICurrentVel** currentSource = nullptr; // borrowed, the basic environment's slot
    double current[3] = {0.0, 0.0, 0.0};   // [m/s]
    double midpoint[3] = {0.0, 0.0, 0.0};
    DeltaTracker lengthTime; // time of the last adaptation step [s]

    Ogre::SceneManager* scene = nullptr;
    Ogre::SceneNode* sphereNodes[2] = {nullptr, nullptr};
    Ogre::Entity* spheres[2] = {nullptr, nullptr};
    TubeMeshTable tube;
    Ogre::ManualObject* tubeObject = nullptr; // owned by the scene manager
};

// The cable on the sea bed of the basic environment: every element gets its cylinder
// contact.
class CInternalCableWithBottomContact : public CInternalCable {
public:
    CInternalCableWithBottomContact(ISimObjectCreator* creator, const CableElementRecord& record);
    void FinalSetup(double T, const double* X, ISimObjectCreator* creator) override;
    void ElementForce(int k, const double* p1, const double* v1, const double* p2, const double* v2,
                      double* F1, double* F2, double T) override;

protected:
    IBasicBottom** bottom = nullptr; // borrowed, the basic environment's slot
};

// The cable that an attractor pulls: its interior nodes feel the attraction, and every
// element runs a second force pass in still water of 1025 kg/m^3 in which an end inside
// the attractor's radius is held at rest, so the attractor drags it along. A missing
// attractor leaves these parts out.
class CInternalCableWithAttractor : public CInternalCableWithBottomContact {
public:
    CInternalCableWithAttractor(ISimObjectCreator* creator, const CableElementRecord& record,
                                std::string attractorName);
    void FinalSetup(double T, const double* X, ISimObjectCreator* creator) override;
    void Derivatives(const double* posA, const double* velA, const double* posB, const double* velB,
                     const double* block, double* derivatives, double T) override;
    void ElementForce(int k, const double* p1, const double* v1, const double* p2, const double* v2,
                      double* F1, double* F2, double T) override;

private:
    std::string attractorName;
    CAttractorBase* attractor = nullptr; // borrowed from its owner
};
