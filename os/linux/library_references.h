// How a loaded library's references to its own symbols are bound.
#pragma once

namespace os {

// For a library from LoadLibrary: sets referenced[i] when the library's code or
// data refers to names[i] through a relocation that the loader resolves by name
// in the process's global scope, where the executable comes first. References
// the library binds to itself (protected visibility, -Bsymbolic) do not count.
// Read from the image the loader mapped. Returns false, with every flag false,
// when its tables cannot be read there.
bool FindReferencesByName(void* handle, const char* const* names, int count, bool* referenced);

}  // namespace os
