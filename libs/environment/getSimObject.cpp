// The sea-environment library's factory: class keys compared exactly, null for any other.
#include "CNetCDFField.h"
#include "ClassKeyList.h"
#include "DeepSeaGravityWaves.h"
#include "DynamicDeepSeaGravityWaves.h"
#include "KorvoExport.h"
#include "SimObject.h"

#include <string>

namespace {

template <class T>
SimObject* Make(std::string name, ISimObjectCreator* creator) {
    return new T(std::move(name), creator);
}

struct Entry {
    const char* key;
    SimObject* (*make)(std::string name, ISimObjectCreator* creator);
};

const Entry kClasses[] = {
    {"DeepSeaGravityWaves", Make<DeepSeaGravityWaves>},
    {"DynamicDeepSeaGravityWaves", Make<DynamicDeepSeaGravityWaves>},
    {"NetCDFField", Make<CNetCDFField>},
};

} // namespace

extern "C" KORVO_API SimObject* getSimObject(std::string classKey, std::string objectName,
                                             ISimObjectCreator* creator) {
    if (classkeys::IsQuestion(classKey))
        return classkeys::Answer(kClasses);
    for (const Entry& entry : kClasses)
        if (classKey == entry.key)
            return entry.make(std::move(objectName), creator);
    return nullptr;
}
