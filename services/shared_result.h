// The result buffer shared by the well-known-folder getters and the preference
// store: each call returns it, so a result holds until the next such call.
#pragma once

extern char g_sharedResult[1024];
