// The medium's Linux program runs on every glibc from 2.34 on (the version
// of the start-up code Debian 12's toolchain links). The static C++ runtime
// would raise that: its random_device calls arc4random (glibc 2.36) and its
// unwinder _dl_find_object (2.35). The link sends both here (--wrap), where
// they are made of calls older glibc has.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

extern "C" {

uint32_t __wrap_arc4random() {
    uint32_t value = 0;
    ssize_t got = 0;
    while ((got = getrandom(&value, sizeof value, 0)) < 0 && errno == EINTR) {
    }
    return value;
}

namespace {

struct ObjectSearch {
    std::uintptr_t pc;
    dl_find_object* result;
};

// The loaded object whose segments hold the address, and its unwind table.
int findObject(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<ObjectSearch*>(data);
    std::uintptr_t start = UINTPTR_MAX, end = 0, ehFrame = 0;
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const std::uintptr_t from = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_GNU_EH_FRAME) ehFrame = from;
        if (segment.p_type != PT_LOAD) continue;
        if (search->pc >= from && search->pc < from + segment.p_memsz) holds = true;
        if (from < start) start = from;
        if (from + segment.p_memsz > end) end = from + segment.p_memsz;
    }
    if (!holds) return 0;
    std::memset(search->result, 0, sizeof *search->result);
    search->result->dlfo_map_start = reinterpret_cast<void*>(start);
    search->result->dlfo_map_end = reinterpret_cast<void*>(end);
    search->result->dlfo_eh_frame = reinterpret_cast<void*>(ehFrame);
    return 1;
}

}  // namespace

int __wrap__dl_find_object(void* pc, dl_find_object* result) {
    ObjectSearch search{reinterpret_cast<std::uintptr_t>(pc), result};
    return dl_iterate_phdr(findObject, &search) != 0 ? 0 : -1;
}

}  // extern "C"
