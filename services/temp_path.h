// The result buffer shared by the well-known-folder getters and the preference store.
#pragma once

extern char s_sTempPath[1024];
