// The well-known folders of the current user, returned in the shared result buffer.
#include <string>

#include "os/xdg/home.h"
#include "services/temp_path.h"
#include "util/bounded.h"
#include "wyvel.h"

namespace {

// A path that does not fit whole names no folder at all: return none rather than a cut one.
const char* InResultBuffer(bool (*folder)(std::string*)) {
    s_sTempPath[0] = 0;
    std::string path;
    if (!folder(&path) || !CopyBounded(s_sTempPath, sizeof s_sTempPath, path.c_str())) {
        s_sTempPath[0] = 0;
        return nullptr;
    }
    return s_sTempPath;
}

}  // namespace

const char* GetHomePath() {
    s_sTempPath[0] = 0;
    if (!os::HomeFolder(s_sTempPath, sizeof s_sTempPath)) {
        s_sTempPath[0] = 0;
        return nullptr;
    }
    return s_sTempPath;
}

const char* GetAppDataPath() { return InResultBuffer(os::DataHome); }

const char* GetMyDocumentsPath() { return InResultBuffer(os::DocumentsFolder); }
