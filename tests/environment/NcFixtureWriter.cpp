// Writes the NetCDF test files of the grid reader's tests from the command line, for
// looking at them with ncdump or for trying a model by hand:
//     korvo-nc-fixture grid-a|grid-b|tank|profile FILE
#include "NcFixtures.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s grid-a|grid-b|tank|profile FILE\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1], path = argv[2];
    try {
        if (kind == "grid-a" || kind == "grid-b") {
            nctest::GridFile spec;
            spec.layoutA = kind == "grid-a";
            nctest::Write(path, spec);
        } else if (kind == "tank") {
            nctest::WriteTankGrid(path, {0, 5, 10}, {-6, 0, 6}, {-6, 0, 6});
        } else if (kind == "profile") {
            nctest::WriteProfile(path, {0, 2, 4, 6, 8});
        } else {
            std::fprintf(stderr, "unknown kind \"%s\": grid-a, grid-b, tank or profile\n",
                         kind.c_str());
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
        return 1;
    }
    return 0;
}
