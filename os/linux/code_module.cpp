#include "os/linux/code_module.h"

#include <link.h>

namespace os {

namespace {

struct Search {
    uintptr_t address;
    CodeModule* module;
};

int Visit(struct dl_phdr_info* info, size_t, void* data) {
    Search* search = static_cast<Search*>(data);
    CodeModule found;
    bool holds = false;
    for (int k = 0; k < info->dlpi_phnum; k++) {
        const ElfW(Phdr)& header = info->dlpi_phdr[k];
        if (header.p_type != PT_LOAD) continue;
        uintptr_t begin = info->dlpi_addr + header.p_vaddr, end = begin + header.p_memsz;
        if (search->address >= begin && search->address < end) holds = true;
        if (found.count < CodeModule::kMaxSegments) found.segments[found.count++] = {begin, end};
    }
    if (!holds) return 0;
    *search->module = found;
    return 1;
}

}  // namespace

bool CodeModule::FindContaining(const void* address) {
    count = 0;
    Search search = {reinterpret_cast<uintptr_t>(address), this};
    return dl_iterate_phdr(Visit, &search) == 1;
}

bool CodeModule::Contains(const void* address) const {
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    for (size_t k = 0; k < count; k++)
        if (at >= segments[k].begin && at < segments[k].end) return true;
    return false;
}

}  // namespace os
