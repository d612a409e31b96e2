// The exception unwinder that -static-libgcc links into the program asks
// glibc's _dl_find_object for the unwind table of each frame it passes.
// That function came with glibc 2.35, and the program is to start on 2.34,
// so it carries its own: the same answer found through dl_iterate_phdr,
// which every glibc has (and which the unwinder used before 2.35). Hidden,
// so that it serves only the unwinder linked in beside it, never a shared
// library of the process. Built only where glibc's headers declare it.
#include <dlfcn.h>
#include <link.h>

#ifdef DLFO_STRUCT_HAS_EH_DBASE
#include <cstdint>

namespace {

struct Lookup {
    std::uintptr_t address;
    dl_find_object* result;
};

int find_in_object(dl_phdr_info* object, std::size_t, void* data) {
    Lookup& lookup = *static_cast<Lookup*>(data);
    std::uintptr_t start = UINTPTR_MAX, end = 0, eh_frame = 0;
    bool inside = false;
    for (ElfW(Half) i = 0; i < object->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = object->dlpi_phdr[i];
        const std::uintptr_t from = object->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD) {
            inside = inside || (lookup.address >= from && lookup.address - from < segment.p_memsz);
            start = from < start ? from : start;
            end = from + segment.p_memsz > end ? from + segment.p_memsz : end;
        } else if (segment.p_type == PT_GNU_EH_FRAME) {
            eh_frame = from;
        }
    }
    if (!inside)
        return 0;
    *lookup.result = dl_find_object{};
    lookup.result->dlfo_map_start = reinterpret_cast<void*>(start);
    lookup.result->dlfo_map_end = reinterpret_cast<void*>(end);
    lookup.result->dlfo_eh_frame = reinterpret_cast<void*>(eh_frame);
    return 1;
}

}  // namespace

// 0 and the object's unwind table (null when it has none) when `address`
// lies in a loaded object, else -1, as glibc's own answers.
extern "C" __attribute__((visibility("hidden"))) int _dl_find_object(void* address,
                                                                     dl_find_object* result) {
    Lookup lookup{reinterpret_cast<std::uintptr_t>(address), result};
    return dl_iterate_phdr(find_in_object, &lookup) != 0 ? 0 : -1;
}
#endif
