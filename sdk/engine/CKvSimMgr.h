#pragma once

#include <map>
#include <string>

class CPrintDuringExec;

// Shared resources of one simulation: a name mapped to a borrowed, untyped pointer.
// Whoever registers an object keeps owning it. Libraries look the live registry up as
// "CKvSimMgr" and read its map in place.
class CKvSimMgr {
public:
    explicit CKvSimMgr(CPrintDuringExec* logger);
    CKvSimMgr(const CKvSimMgr&) = delete;
    CKvSimMgr& operator=(const CKvSimMgr&) = delete;

    // A name already present is an error and keeps the earlier entry.
    void RegisterResource(const std::string& name, void* pointer);
    // The registered pointer, or null for an absent name; reports nothing.
    void* GetResource(const std::string& name) const {
        const auto it = resources.find(name);
        return it == resources.end() ? nullptr : it->second;
    }

    CPrintDuringExec* logger;
    std::map<std::string, void*> resources;
};
