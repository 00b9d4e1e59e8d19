// The sea-environment library's factory: class keys compared exactly, null for any other.
#include "CNetCDFField.h"
#include "ClassTable.h"
#include "DeepSeaGravityWaves.h"
#include "DynamicDeepSeaGravityWaves.h"
#include "KorvoExport.h"
#include "SimObject.h"

#include <string>
#include <utility>

namespace {

using classkeys::Make;

// The string is the key that callers pass, which need not equal the class name: CNetCDFField
// answers to "NetCDFField".
const classkeys::Entry kClasses[] = {
    {"DeepSeaGravityWaves", Make<DeepSeaGravityWaves>},
    {"DynamicDeepSeaGravityWaves", Make<DynamicDeepSeaGravityWaves>},
    {"NetCDFField", Make<CNetCDFField>},
};

} // namespace

// C linkage keeps the exported symbol unmangled, so it can be looked up by its plain name.
extern "C" KORVO_API SimObject* getSimObject(std::string classKey, std::string objectName,
                                             ISimObjectCreator* creator) {
    return classkeys::Create(kClasses, classKey, std::move(objectName), creator);
}
