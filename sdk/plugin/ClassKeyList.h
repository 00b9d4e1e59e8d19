#pragma once

#include "SimObject.h"

#include <string>
#include <string_view>

// The class keys of a model library, asked for through its factory, its only export: when a
// model names a key the library does not know, the engine asks the factory for its keys to
// name the nearest ones. The question is a key that no model file can hold (it begins with a
// NUL character, which XML does not allow); the answer is an object that carries the keys,
// one a line, as its name. The engine reads the name and deletes the object at once; it
// never runs. A library that does not know the question answers it as any unknown key, null.
namespace classkeys {

inline constexpr std::string_view kQuestion("\0korvo: class keys", 18);

inline bool IsQuestion(const std::string& classKey) {
    return std::string_view(classKey) == kQuestion;
}

class KeyList : public SimObject {
public:
    explicit KeyList(std::string keys) : SimObject(std::move(keys)) {}
    void OdeFcn(double, const double*, double*, bool) override {}
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
};

// The answer for a table of entries with a key member.
template <class Table>
SimObject* Answer(const Table& table) {
    std::string keys;
    for (const auto& entry : table)
        keys += std::string(entry.key) + "\n";
    return new KeyList(std::move(keys));
}

} // namespace classkeys
