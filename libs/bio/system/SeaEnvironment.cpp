/*
 * Looks the shared sea environment up by name through the creator; the second text tells the user
 * which model element provides it.
 */
#include "system/SeaEnvironment.h"

#include "CEnvironment.h"
#include "ISimObjectCreator.h"

namespace System {

CEnvironment* RequireSeaEnvironment(ISimObjectCreator* creator) {
    return creator->RequireSharedResource<CEnvironment>(
        "CSeaEnvironment", "Required CSeaEnvironment resource not available, use "
                           "<DefaultEnvironment> in <KvSimBaseLibrary> in simulation model");
}

} // namespace System
