/*
 * Parses a shared library's bytes from the ELF header down to its name, dependencies and run path,
 * and builds a patched copy of those bytes in memory. Read keeps the raw bytes together with the
 * decoded dynamic entries and the position of the string table. WithRunPath works from that kept
 * state alone, so it needs an object that Read has returned. Problems in the file leave through
 * Fail as exceptions.
 */
#include "ElfObject.h"

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// The pages of the machines built for: a segment's file offset and address agree modulo
// the page size.
constexpr uint64_t kPage = 4096;

#if defined(__x86_64__)
constexpr Elf64_Half kMachine = EM_X86_64;
constexpr const char* kMachineName = "x86-64";
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
constexpr const char* kMachineName = "AArch64";
#else
#error "ElfObject knows the ELF machine of x86-64 and AArch64 only"
#endif

// Whether bytes [offset, offset + size) lie inside a file of fileSize bytes.
bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize) {
    // The subtraction cannot wrap, because the first test has shown offset <= fileSize, whereas
    // offset + size could overflow for a damaged header. In a file of 100 bytes, offset 90 with
    // size 10 passes and with size 11 fails.
    return offset <= fileSize && size <= fileSize - offset;
}

// The alignment must not be 0. An aligned value stays as it is: with alignment 4096, 4096 gives
// 4096 and 4097 gives 8192.
uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Copies with memcpy because a file offset need not be aligned for T. The range is not checked
// here, so the caller must have done it.
template <class T>
T Get(const std::string& bytes, uint64_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Overwrites in place and never grows the string, so the target bytes must exist before the call.
template <class T>
void Put(std::string& bytes, uint64_t offset, const T& value) {
    std::memcpy(&bytes[offset], &value, sizeof value);
}

} // namespace

void ElfObject::Fail(const std::string& problem) const {
    throw std::runtime_error("The library " + file_ + " " + problem);
}

// Works from the outside in: ELF header, program headers, dynamic entries, string table, then the
// names, since each step relies on positions that the one before has established.
ElfObject ElfObject::Read(const std::string& file) {
    ElfObject elf;
    elf.file_ = file;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        elf.Fail("cannot be read");
    elf.bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::string& b = elf.bytes_;
    // The size test comes first, so that memcmp and the header copy below have enough bytes to
    // read.
    if (b.size() < sizeof(Elf64_Ehdr) || std::memcmp(b.data(), ELFMAG, SELFMAG) != 0)
        elf.Fail("is not an ELF file");
    const auto header = Get<Elf64_Ehdr>(b, 0);
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != kMachine || header.e_type != ET_DYN ||
        header.e_phentsize != sizeof(Elf64_Phdr))
        elf.Fail(std::string("is not a 64-bit ") + kMachineName + " shared library");
    const uint64_t size = b.size();
    const auto cutShort = [&](const std::string& what) {
        elf.Fail("is cut short or damaged: " + what + " beyond its end (" + std::to_string(size) +
                 " bytes)");
    };
    // A 16-bit count times the entry size cannot overflow 64 bits, so Inside gets the true size of
    // the table.
    if (!Inside(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), size))
        cutShort("its program headers lie");
    // A library stripped of its section headers has the count 0 and is accepted, since reading
    // goes by segments alone.
    if (header.e_shnum != 0 &&
        (header.e_shentsize != sizeof(Elf64_Shdr) ||
         !Inside(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), size)))
        cutShort("its section headers lie");

    const Elf64_Phdr* dynamic = nullptr;
    // Sized once before the loop, so that the pointer dynamic into it stays valid.
    std::vector<Elf64_Phdr> headers(header.e_phnum);
    for (size_t i = 0; i < headers.size(); ++i) {
        headers[i] = Get<Elf64_Phdr>(b, header.e_phoff + i * sizeof(Elf64_Phdr));
        if (!Inside(headers[i].p_offset, headers[i].p_filesz, size))
            cutShort("segment " + std::to_string(i) + " reaches");
        if (headers[i].p_type == PT_DYNAMIC)
            dynamic = &headers[i];
    }
    if (dynamic == nullptr)
        elf.Fail("has no dynamic segment");
    uint64_t strtab = 0;
    // Demands room for a whole entry, so a trailing fragment is ignored: 40 bytes hold two entries
    // of 16 bytes.
    for (uint64_t at = dynamic->p_offset;
         at + sizeof(Elf64_Dyn) <= dynamic->p_offset + dynamic->p_filesz; at += sizeof(Elf64_Dyn)) {
        const auto entry = Get<Elf64_Dyn>(b, at);
        if (entry.d_tag == DT_NULL)
            break;
        // d_val and d_ptr share a union, so d_val carries the bits of address entries too.
        elf.dynamic_.push_back({entry.d_tag, entry.d_un.d_val});
        if (entry.d_tag == DT_STRTAB)
            strtab = entry.d_un.d_ptr;
        else if (entry.d_tag == DT_STRSZ)
            elf.stringTableSize_ = entry.d_un.d_val;
    }
    // The string table is found by its address: through the segment that loads it.
    elf.stringTable_ = UINT64_MAX;
    // The table must lie wholly in the bytes that the segment loads from the file. Address 0x1500
    // in a segment loaded at 0x1000 from file offset 0x200 gives the file offset 0x700.
    for (const Elf64_Phdr& load : headers)
        if (load.p_type == PT_LOAD && strtab >= load.p_vaddr &&
            strtab + elf.stringTableSize_ <= load.p_vaddr + load.p_filesz)
            elf.stringTable_ = strtab - load.p_vaddr + load.p_offset;
    if (elf.stringTable_ == UINT64_MAX || elf.stringTable_ + elf.stringTableSize_ > b.size())
        elf.Fail("has no string table for its dynamic segment");
    // Names are looked up only after the scan, because DT_NEEDED entries may stand before
    // DT_STRTAB in the table.
    for (const Dynamic& entry : elf.dynamic_) {
        if (entry.tag == DT_NEEDED)
            elf.needed_.push_back(elf.StringAt(entry.value));
        else if (entry.tag == DT_SONAME)
            elf.soname_ = elf.StringAt(entry.value);
        else if (entry.tag == DT_RUNPATH || entry.tag == DT_RPATH)
            elf.runPath_ = elf.StringAt(entry.value);
    }
    return elf;
}

std::string ElfObject::StringAt(uint64_t offset) const {
    if (offset >= stringTableSize_)
        Fail("has a name outside its string table");
    const char* start = bytes_.data() + stringTable_ + offset;
    // The length is bounded by what is left of the table, so a last name without its terminating
    // zero ends there.
    const size_t length = strnlen(start, stringTableSize_ - offset);
    return std::string(start, length);
}

// The parts of the new segment get positions relative to its start; adding offset gives the place
// in the file, adding address the place in memory.
std::string ElfObject::WithRunPath(const std::string& runPath) const {
    std::string out = bytes_;
    auto header = Get<Elf64_Ehdr>(out, 0);
    std::vector<Elf64_Phdr> headers(header.e_phnum);
    uint64_t loadEnd = 0;
    size_t lastLoad = 0;
    for (size_t i = 0; i < headers.size(); ++i) {
        headers[i] = Get<Elf64_Phdr>(out, header.e_phoff + i * sizeof(Elf64_Phdr));
        if (headers[i].p_type == PT_LOAD) {
            // Uses p_memsz, not p_filesz: zero-initialised data takes addresses beyond the file's
            // bytes, and the new segment must not overlap them.
            loadEnd = std::max(loadEnd, headers[i].p_vaddr + headers[i].p_memsz);
            lastLoad = i;
        }
    }

    // The new segment: program headers, dynamic table, string table.
    const uint64_t offset = AlignUp(out.size(), kPage);
    // Both positions are page multiples, so they agree modulo kPage: a file of 10000 bytes gives
    // offset 12288, and a loadEnd of 20000 gives address 20480.
    const uint64_t address = AlignUp(loadEnd, kPage);
    const uint64_t headersSize = (headers.size() + 1) * sizeof(Elf64_Phdr);
    std::vector<Elf64_Dyn> dynamic;
    const uint64_t dynamicAt = AlignUp(headersSize, 8);
    for (const Dynamic& entry : dynamic_) {
        if (entry.tag == DT_RPATH || entry.tag == DT_RUNPATH)
            continue;
        Elf64_Dyn d{};
        d.d_tag = entry.tag;
        d.d_un.d_val = entry.value;
        dynamic.push_back(d);
    }
    Elf64_Dyn runPathEntry{};
    runPathEntry.d_tag = DT_RUNPATH;
    // The path goes right behind the copied old strings, so its offset is the old table size and
    // the name offsets in the other entries stay valid.
    runPathEntry.d_un.d_val = stringTableSize_;
    dynamic.push_back(runPathEntry);
    // A zeroed entry has the tag DT_NULL, which ends the table for the loader.
    dynamic.push_back(Elf64_Dyn{});
    const uint64_t dynamicSize = dynamic.size() * sizeof(Elf64_Dyn);
    const uint64_t stringsAt = dynamicAt + dynamicSize;
    // The extra byte is the path's terminating zero, supplied by the zero-filled resize below.
    const uint64_t stringsSize = stringTableSize_ + runPath.size() + 1;
    // These two values can be set only now, since stringsAt depends on the number of dynamic
    // entries.
    for (Elf64_Dyn& d : dynamic) {
        if (d.d_tag == DT_STRTAB)
            d.d_un.d_ptr = address + stringsAt;
        else if (d.d_tag == DT_STRSZ)
            d.d_un.d_val = stringsSize;
    }
    const uint64_t size = stringsAt + stringsSize;

    Elf64_Phdr segment{};
    segment.p_type = PT_LOAD;
    // Writable: the loader relocates the addresses in the dynamic table in place.
    segment.p_flags = PF_R | PF_W;
    segment.p_offset = offset;
    segment.p_vaddr = segment.p_paddr = address;
    segment.p_filesz = segment.p_memsz = size;
    segment.p_align = kPage;
    // These entries describe tables that have moved; unchanged, they would lead to the old copies.
    for (Elf64_Phdr& h : headers) {
        if (h.p_type == PT_DYNAMIC) {
            h.p_offset = offset + dynamicAt;
            h.p_vaddr = h.p_paddr = address + dynamicAt;
            h.p_filesz = h.p_memsz = dynamicSize;
        } else if (h.p_type == PT_PHDR) {
            h.p_offset = offset;
            h.p_vaddr = h.p_paddr = address;
            h.p_filesz = h.p_memsz = headersSize;
        }
    }
    // Loadable segments stay in the order of their addresses.
    headers.insert(headers.begin() + static_cast<std::ptrdiff_t>(lastLoad) + 1, segment);

    out.resize(offset + size, '\0');
    for (size_t i = 0; i < headers.size(); ++i)
        Put(out, offset + i * sizeof(Elf64_Phdr), headers[i]);
    for (size_t i = 0; i < dynamic.size(); ++i)
        Put(out, offset + dynamicAt + i * sizeof(Elf64_Dyn), dynamic[i]);
    // Both lengths are equal, so replace overwrites without shifting what follows.
    out.replace(offset + stringsAt, stringTableSize_, bytes_, stringTable_, stringTableSize_);
    out.replace(offset + stringsAt + stringTableSize_, runPath.size(), runPath);
    // e_shoff keeps its value, because the section header table is not moved.
    header.e_phoff = offset;
    header.e_phnum = static_cast<Elf64_Half>(headers.size());
    Put(out, 0, header);

    // The section headers follow, for the tools that read sections rather than segments.
    if (header.e_shoff != 0 && header.e_shentsize == sizeof(Elf64_Shdr) &&
        header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr) <= bytes_.size()) {
        const auto sectionAt = [&](size_t i) { return header.e_shoff + i * sizeof(Elf64_Shdr); };
        for (size_t i = 0; i < header.e_shnum; ++i) {
            auto section = Get<Elf64_Shdr>(out, sectionAt(i));
            if (section.sh_type != SHT_DYNAMIC || section.sh_link >= header.e_shnum)
                continue;
            section.sh_offset = offset + dynamicAt;
            section.sh_addr = address + dynamicAt;
            section.sh_size = dynamicSize;
            Put(out, sectionAt(i), section);
            // The sh_link of a dynamic section is the index of its string table's section, which
            // has to move with it.
            auto strings = Get<Elf64_Shdr>(out, sectionAt(section.sh_link));
            strings.sh_offset = offset + stringsAt;
            strings.sh_addr = address + stringsAt;
            strings.sh_size = stringsSize;
            Put(out, sectionAt(section.sh_link), strings);
        }
    }
    return out;
}
