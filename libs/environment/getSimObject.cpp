// The sea-environment library's factory: class keys compared exactly, null for any other.
#include "CNetCDFField.h"
#include "DeepSeaGravityWaves.h"
#include "DynamicDeepSeaGravityWaves.h"
#include "KorvoExport.h"
#include "SimObject.h"

#include <string>

extern "C" KORVO_API SimObject* getSimObject(std::string classKey, std::string objectName,
                                             ISimObjectCreator* creator) {
    if (classKey == "DeepSeaGravityWaves")
        return new DeepSeaGravityWaves(std::move(objectName), creator);
    if (classKey == "DynamicDeepSeaGravityWaves")
        return new DynamicDeepSeaGravityWaves(std::move(objectName), creator);
    if (classKey == "NetCDFField")
        return new CNetCDFField(std::move(objectName), creator);
    return nullptr;
}
