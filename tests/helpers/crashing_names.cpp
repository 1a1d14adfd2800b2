// Preloaded into the launcher: the source-line lookup of the crash report's
// naming step crashes, as a reader of a corrupt debug file may.
#include <elfutils/libdwfl.h>

extern "C" Dwfl_Line* dwfl_module_getsrc(Dwfl_Module*, Dwarf_Addr) {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    return nullptr;
}
