// The Wavefront OBJ and MTL readers on arbitrary bytes. The input is an OBJ text, then
// optionally a line "#mtl" and an MTL text; both go to scratch files in the working folder,
// where the OBJ text's "mtllib fuzz.mtl" finds the second. Whatever the bytes, a load ends
// with results or an ObjLoadError, and every index names a vertex.
#include "ObjMeshLoader.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

void Write(const char* name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The loader's progress lines go to the standard output; drop them.
    std::cout.setstate(std::ios::badbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("\n#mtl\n");
    Write("fuzz.obj", input.substr(0, split));
    Write("fuzz.mtl", split == std::string::npos ? std::string() : input.substr(split + 6));
    ObjMeshLoader loader;
    try {
        loader.LoadMtlFile("fuzz.mtl");
        loader.LoadObjFile("fuzz.obj");
    } catch (const ObjLoadError&) {
        return 0;
    }
    for (uint32_t i : loader.indices)
        if (i >= loader.vertices.size())
            std::abort();
    for (const ObjMesh& mesh : loader.meshes) {
        if (mesh.indices.size() % 3 != 0)
            std::abort();
        for (uint32_t i : mesh.indices)
            if (i >= mesh.vertices.size())
                std::abort();
    }
    return 0;
}
