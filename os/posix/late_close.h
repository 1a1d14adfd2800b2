// The last close of a file that was replaced or removed frees its blocks, which
// can take longer than all else a launch does with files: it is done later by a
// thread that offers to, and in place while none does.
#pragma once

namespace os {

// Closes fd, or hands it to the closer set, which closes it soon; -1 is ignored.
void CloseLastReference(int fd);
// closer(fd) takes fd to close it later, or returns false for the caller to close
// it in place. Null takes the closer away again.
void SetLateCloser(bool (*closer)(int fd));

}  // namespace os
