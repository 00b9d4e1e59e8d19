#include "system/SeaEnvironment.h"

#include "CEnvironment.h"
#include "ISimObjectCreator.h"

namespace System {

CEnvironment* RequireSeaEnvironment(ISimObjectCreator* creator) {
    auto* environment =
        static_cast<CEnvironment*>(creator->GetSharedResource("CSeaEnvironment", LogLevel::kInfo));
    if (environment == nullptr)
        creator->RaiseError("Required CSeaEnvironment resource not available, use "
                            "<DefaultEnvironment> in <KvSimBaseLibrary> in simulation model");
    return environment;
}

} // namespace System
