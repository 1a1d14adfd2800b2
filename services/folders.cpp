// The well-known folders of the current user, returned in the shared result buffer.
#include <string>

#include "os/xdg/home.h"
#include "services/shared_result.h"
#include "util/bounded.h"
#include "wyvel.h"

namespace {

// A path that does not fit whole names no folder at all: return none rather than a cut one.
const char* InResultBuffer(bool (*folder)(std::string*)) {
    g_sharedResult[0] = 0;
    std::string path;
    if (!folder(&path) || !CopyBounded(g_sharedResult, sizeof g_sharedResult, path.c_str())) {
        g_sharedResult[0] = 0;
        return nullptr;
    }
    return g_sharedResult;
}

}  // namespace

const char* GetHomePath() {
    g_sharedResult[0] = 0;
    if (!os::HomeFolder(g_sharedResult, sizeof g_sharedResult)) {
        g_sharedResult[0] = 0;
        return nullptr;
    }
    return g_sharedResult;
}

const char* GetAppDataPath() { return InResultBuffer(os::DataHome); }

const char* GetMyDocumentsPath() { return InResultBuffer(os::DocumentsFolder); }
