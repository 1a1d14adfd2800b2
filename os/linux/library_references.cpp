#include "os/linux/library_references.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <string.h>

namespace os {

namespace {

// The symbol index of a relocation's info word, in the process's own class.
ElfW(Addr) SymbolIndex(ElfW(Addr) info) {
#if __ELF_NATIVE_CLASS == 64
    return ELF64_R_SYM(info);
#else
    return ELF32_R_SYM(info);
#endif
}

// The library's image as the loader mapped it: an address of the image is read
// only where one of its loadable, readable segments lies.
class Image {
public:
    Image(ElfW(Addr) base, const ElfW(Phdr)* phdrs, int phnum) : base_(base), phdrs_(phdrs), phnum_(phnum) {}

    // The bytes at address [addr, addr + length) of the image, when a segment holds them.
    const void* AtAddress(ElfW(Addr) addr, size_t length) const {
        for (int i = 0; i < phnum_; i++) {
            const ElfW(Phdr)& p = phdrs_[i];
            if (p.p_type != PT_LOAD || !(p.p_flags & PF_R) || addr < p.p_vaddr) continue;
            ElfW(Addr) into = addr - p.p_vaddr;
            if (into > p.p_memsz || length > p.p_memsz - into) continue;
            return reinterpret_cast<const void*>(base_ + addr);
        }
        return nullptr;
    }

    // A table's address from the dynamic section: the loader may have added the
    // image's base to it already (glibc does), or not; the image's own address either way.
    ElfW(Addr) Unrelocated(ElfW(Addr) value) const {
        if (base_ && value >= base_ && AtAddress(value - base_, 1)) return value - base_;
        return value;
    }

private:
    ElfW(Addr) base_;
    const ElfW(Phdr)* phdrs_;
    int phnum_;
};

// Finds the loaded object whose dynamic section is dynamic, for its segments.
struct Search {
    const void* dynamic;
    ElfW(Addr) base = 0;
    const ElfW(Phdr)* phdrs = nullptr;
    int phnum = 0;
};

int MatchObject(struct dl_phdr_info* info, size_t, void* data) {
    auto search = static_cast<Search*>(data);
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type == PT_DYNAMIC &&
            reinterpret_cast<const void*>(info->dlpi_addr + p.p_vaddr) == search->dynamic) {
            search->base = info->dlpi_addr;
            search->phdrs = info->dlpi_phdr;
            search->phnum = info->dlpi_phnum;
            return 1;
        }
    }
    return 0;
}

struct Tables {
    ElfW(Addr) symtab = 0, strtab = 0, strsz = 0, syment = sizeof(ElfW(Sym));
    ElfW(Addr) rela = 0, relasz = 0, relaent = sizeof(ElfW(Rela));
    ElfW(Addr) rel = 0, relsz = 0, relent = sizeof(ElfW(Rel));
    ElfW(Addr) jmprel = 0, pltrelsz = 0, pltrel = 0;
    bool symbolic = false;  // the loader looks in the library itself first
};

// The dynamic section as the loader left it, read as far as its segment holds it.
bool ReadTables(const Image& image, const ElfW(Phdr)& dynamic, Tables* t) {
    size_t count = dynamic.p_memsz / sizeof(ElfW(Dyn));
    auto dyn = static_cast<const ElfW(Dyn)*>(image.AtAddress(dynamic.p_vaddr, count * sizeof(ElfW(Dyn))));
    if (!dyn) return false;
    for (size_t i = 0; i < count && dyn[i].d_tag != DT_NULL; i++) {
        ElfW(Addr) v = dyn[i].d_un.d_ptr;
        switch (dyn[i].d_tag) {
            case DT_SYMTAB: t->symtab = image.Unrelocated(v); break;
            case DT_STRTAB: t->strtab = image.Unrelocated(v); break;
            case DT_STRSZ: t->strsz = v; break;
            case DT_SYMENT: t->syment = v; break;
            case DT_RELA: t->rela = image.Unrelocated(v); break;
            case DT_RELASZ: t->relasz = v; break;
            case DT_RELAENT: t->relaent = v; break;
            case DT_REL: t->rel = image.Unrelocated(v); break;
            case DT_RELSZ: t->relsz = v; break;
            case DT_RELENT: t->relent = v; break;
            case DT_JMPREL: t->jmprel = image.Unrelocated(v); break;
            case DT_PLTRELSZ: t->pltrelsz = v; break;
            case DT_PLTREL: t->pltrel = v; break;
            case DT_SYMBOLIC: t->symbolic = true; break;
            case DT_FLAGS:
                if (v & DF_SYMBOLIC) t->symbolic = true;
                break;
        }
    }
    return t->symtab && t->strtab && t->syment >= sizeof(ElfW(Sym));
}

// Marks the names that the relocations of one table resolve by name.
bool ScanRelocations(const Image& image, const Tables& t, ElfW(Addr) table, ElfW(Addr) size,
                     ElfW(Addr) entrySize, const char* const* names, int count, bool* referenced) {
    if (!table || !size) return true;
    // r_offset and r_info lead both entry forms.
    if (entrySize < 2 * sizeof(ElfW(Addr))) return false;
    auto entries = static_cast<const unsigned char*>(image.AtAddress(table, size));
    if (!entries) return false;
    for (ElfW(Addr) at = 0; at + entrySize <= size; at += entrySize) {
        ElfW(Addr) info;
        memcpy(&info, entries + at + sizeof(ElfW(Addr)), sizeof info);
        ElfW(Addr) index = SymbolIndex(info);
        if (index == 0) continue;  // relative to the library's own base: never by name
        auto sym = static_cast<const ElfW(Sym)*>(
            image.AtAddress(t.symtab + index * t.syment, sizeof(ElfW(Sym))));
        if (!sym) return false;
        // The loader binds these to the library itself, whatever the executable holds.
        if (ELF64_ST_VISIBILITY(sym->st_other) != STV_DEFAULT) continue;
        if (sym->st_name >= t.strsz) return false;
        auto name = static_cast<const char*>(image.AtAddress(t.strtab + sym->st_name, t.strsz - sym->st_name));
        if (!name || !memchr(name, 0, t.strsz - sym->st_name)) return false;
        for (int i = 0; i < count; i++)
            if (strcmp(name, names[i]) == 0) referenced[i] = true;
    }
    return true;
}

}  // namespace

bool FindReferencesByName(void* handle, const char* const* names, int count, bool* referenced) {
    for (int i = 0; i < count; i++) referenced[i] = false;
    struct link_map* map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name ||
        !map->l_ld)
        return false;
    // The tables are read where the loader mapped them: the file is not opened again.
    Search search = {map->l_ld};
    if (!dl_iterate_phdr(MatchObject, &search) || search.base != map->l_addr) return false;
    Image image(search.base, search.phdrs, search.phnum);
    const ElfW(Phdr)* dynamic = nullptr;
    for (int i = 0; i < search.phnum; i++)
        if (search.phdrs[i].p_type == PT_DYNAMIC) dynamic = &search.phdrs[i];
    Tables t;
    if (!dynamic || !ReadTables(image, *dynamic, &t)) return false;
    if (t.symbolic) return true;
    ElfW(Addr) pltEntry = t.pltrel == DT_RELA ? t.relaent : t.relent;
    bool ok = ScanRelocations(image, t, t.rela, t.relasz, t.relaent, names, count, referenced) &&
              ScanRelocations(image, t, t.rel, t.relsz, t.relent, names, count, referenced) &&
              ScanRelocations(image, t, t.jmprel, t.pltrelsz, pltEntry, names, count, referenced);
    if (!ok)
        for (int i = 0; i < count; i++) referenced[i] = false;
    return ok;
}

}  // namespace os
