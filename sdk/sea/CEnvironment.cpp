/*
 * Publishes the sea under its shared name and gives environments without waves a one-entry list.
 */
#include "CEnvironment.h"

CEnvironment::CEnvironment(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->SetSharedResource("CSeaEnvironment", this);
}

void CEnvironment::NoWaveComponents(std::vector<double>& list) {
    list.clear();
    list.push_back(0.0);
}
