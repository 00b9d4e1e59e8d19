// Model library files that the dynamic loader must never see: a file cut short would be
// mapped to its end and kill the process with SIGBUS, a file of another machine or no ELF
// file at all fails there without naming what is wrong. Each is refused at set-up with an
// error naming the file; an intact copy of the same file builds.
#include "CExceptions.h"
#include "ModelTest.h"

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Bytes = std::string;

template <class T>
void Patch(Bytes& bytes, size_t offset, T value) {
    std::memcpy(&bytes[offset], &value, sizeof value);
}

Elf64_Ehdr Header(const Bytes& bytes) {
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    return header;
}

// Where the file's last loaded segment ends: what follows (debug information in builds that
// keep it) the loader never reads.
size_t LoadedEnd(const Bytes& bytes) {
    const Elf64_Ehdr h = Header(bytes);
    size_t end = 0;
    for (int i = 0; i < h.e_phnum; ++i) {
        Elf64_Phdr ph;
        std::memcpy(&ph, bytes.data() + h.e_phoff + size_t(i) * h.e_phentsize, sizeof ph);
        if (ph.p_type == PT_LOAD)
            end = std::max(end, size_t(ph.p_offset + ph.p_filesz));
    }
    return end;
}

#if defined(__x86_64__)
constexpr Elf64_Half kOtherMachine = EM_AARCH64;
#else
constexpr Elf64_Half kOtherMachine = EM_X86_64;
#endif

TEST(LibraryFile, DamagedLibrariesAreRefusedNamingTheFile) {
    testsupport::ModelTest test("damaged_library");
    const Bytes intact =
        testsupport::ReadFile(std::string(KORVO_SIM_PLUGIN_DIR) + "/korvo_simtestVis.so");
    ASSERT_GT(intact.size(), 4096u);
    std::filesystem::create_directory(test.File("libs"));
    const std::string path = test.File("libs/korvo_damagedVis.so");
    const std::string model = testsupport::ModelXml("TOUTPUT=\"0,1\" STEPSIZE=\"0.1\"",
                                                    "<Lib LibName=\"" + test.File("libs/damaged") +
                                                        "\" SimObject=\"Test/Decay\" Name=\"D\"/>",
                                                    "", "<InitialCondition D.x=\"1\"/>");

    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* says; // after "The library <path> "
    };
    const Case cases[] = {
        {"the header alone", [](Bytes& b) { b.resize(sizeof(Elf64_Ehdr)); },
         "is cut short or damaged: its program headers lie beyond its end (64 bytes)"},
        {"one byte short", [](Bytes& b) { b.pop_back(); },
         "is cut short or damaged: its section headers lie beyond its end"},
        {"half its loaded part, without section headers",
         [](Bytes& b) {
             Patch(b, offsetof(Elf64_Ehdr, e_shoff), Elf64_Off{0});
             Patch(b, offsetof(Elf64_Ehdr, e_shnum), Elf64_Half{0});
             b.resize(LoadedEnd(b) / 2);
         },
         "is cut short or damaged: segment "},
        {"program headers moved past the end",
         [](Bytes& b) { Patch(b, offsetof(Elf64_Ehdr, e_phoff), Elf64_Off{b.size()}); },
         "is cut short or damaged: its program headers lie beyond its end"},
        {"a loaded segment past the end",
         [](Bytes& b) {
             const Elf64_Ehdr h = Header(b);
             Patch(b, h.e_phoff + offsetof(Elf64_Phdr, p_offset), Elf64_Off{b.size()});
         },
         "is cut short or damaged: segment 0 reaches beyond its end"},
        {"another machine",
         [](Bytes& b) { Patch(b, offsetof(Elf64_Ehdr, e_machine), kOtherMachine); },
         "is not a 64-bit "},
        {"32-bit", [](Bytes& b) { b[EI_CLASS] = ELFCLASS32; }, "is not a 64-bit "},
        {"no ELF file", [](Bytes& b) { b = "#!/bin/sh\necho not a library\n"; },
         "is not an ELF file"},
        {"empty", [](Bytes& b) { b.clear(); }, "is not an ELF file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = intact;
        c.damage(damaged);
        testsupport::WriteFile(path, damaged);
        std::string error = "(no error)";
        try {
            test.Build(model);
        } catch (const CExceptions& e) {
            error = e.what();
        }
        // A library that does not load, with the reason in place of the dynamic loader's.
        EXPECT_EQ(error.rfind("LoadLibrary " + path + " failed. Possible causes: \n", 0), 0u)
            << error;
        const std::string reason = "\ndlerror: The library " + path + " " + c.says;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        EXPECT_EQ(error.substr(error.size() - 19), "; it is not loaded.") << error;
    }
    testsupport::WriteFile(path, intact);
    EXPECT_NO_THROW(test.Build(model));
}

} // namespace
