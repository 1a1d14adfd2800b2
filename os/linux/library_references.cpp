#include "os/linux/library_references.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The library's file, mapped read-only; every read is checked against its size.
class MappedFile {
public:
    explicit MappedFile(const char* path) {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                data_ = static_cast<const unsigned char*>(p);
                size_ = static_cast<size_t>(st.st_size);
            }
        }
        close(fd);
    }
    ~MappedFile() {
        if (data_) munmap(const_cast<unsigned char*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // The bytes [offset, offset + length), or null when they are not all in the file.
    const void* At(size_t offset, size_t length) const {
        if (!data_ || offset > size_ || length > size_ - offset) return nullptr;
        return data_ + offset;
    }

private:
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

// The file's view of the loaded image: addresses become file offsets through
// the loadable segments, as the loader mapped them.
class Image {
public:
    explicit Image(const MappedFile& file) : file_(file) {
        auto eh = static_cast<const ElfW(Ehdr)*>(file.At(0, sizeof(ElfW(Ehdr))));
        if (!eh || memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 ||
            eh->e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
            eh->e_phentsize != sizeof(ElfW(Phdr)))
            return;
        phdrs_ = static_cast<const ElfW(Phdr)*>(
            file.At(eh->e_phoff, static_cast<size_t>(eh->e_phnum) * sizeof(ElfW(Phdr))));
        if (phdrs_) phnum_ = eh->e_phnum;
    }

    const ElfW(Phdr)* Segment(ElfW(Word) type) const {
        for (int i = 0; i < phnum_; i++)
            if (phdrs_[i].p_type == type) return &phdrs_[i];
        return nullptr;
    }

    // The bytes at address [addr, addr + length) of the image, when the file holds them.
    const void* AtAddress(ElfW(Addr) addr, size_t length) const {
        for (int i = 0; i < phnum_; i++) {
            const ElfW(Phdr)& p = phdrs_[i];
            if (p.p_type != PT_LOAD || addr < p.p_vaddr) continue;
            ElfW(Addr) into = addr - p.p_vaddr;
            if (into > p.p_filesz || length > p.p_filesz - into) continue;
            return file_.At(p.p_offset + into, length);
        }
        return nullptr;
    }

private:
    const MappedFile& file_;
    const ElfW(Phdr)* phdrs_ = nullptr;
    int phnum_ = 0;
};

struct Tables {
    ElfW(Addr) symtab = 0, strtab = 0, strsz = 0, syment = sizeof(ElfW(Sym));
    ElfW(Addr) rela = 0, relasz = 0, relaent = sizeof(ElfW(Rela));
    ElfW(Addr) rel = 0, relsz = 0, relent = sizeof(ElfW(Rel));
    ElfW(Addr) jmprel = 0, pltrelsz = 0, pltrel = 0;
    bool symbolic = false;  // the loader looks in the library itself first
};

bool ReadTables(const MappedFile& file, const Image& image, Tables* t) {
    const ElfW(Phdr)* dynamic = image.Segment(PT_DYNAMIC);
    if (!dynamic) return false;
    size_t count = dynamic->p_filesz / sizeof(ElfW(Dyn));
    auto dyn = static_cast<const ElfW(Dyn)*>(file.At(dynamic->p_offset, count * sizeof(ElfW(Dyn))));
    if (!dyn) return false;
    for (size_t i = 0; i < count && dyn[i].d_tag != DT_NULL; i++) {
        ElfW(Addr) v = dyn[i].d_un.d_ptr;
        switch (dyn[i].d_tag) {
            case DT_SYMTAB: t->symtab = v; break;
            case DT_STRTAB: t->strtab = v; break;
            case DT_STRSZ: t->strsz = v; break;
            case DT_SYMENT: t->syment = v; break;
            case DT_RELA: t->rela = v; break;
            case DT_RELASZ: t->relasz = v; break;
            case DT_RELAENT: t->relaent = v; break;
            case DT_REL: t->rel = v; break;
            case DT_RELSZ: t->relsz = v; break;
            case DT_RELENT: t->relent = v; break;
            case DT_JMPREL: t->jmprel = v; break;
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
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name)
        return false;
    MappedFile file(map->l_name);
    Image image(file);
    Tables t;
    if (!ReadTables(file, image, &t)) return false;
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
