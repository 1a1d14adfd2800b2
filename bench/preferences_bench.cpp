// One key of a 100-key domain, read and written through the store, beside the
// least such a read or a durable write must do with the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include "os/plist/plist_compat.h"
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "os/store/prefs_store.h"
#include "wyvel.h"

namespace {

const char kApp[] = "Bench";
const char kDomain[] = "com.ondavari.Bench";
const char kKey[] = "key50";

// A private any-user store holding one domain of 100 keys, made once per
// process (written directly, so that no setup pays 100 durable saves).
class Store {
public:
    Store() {
        char folder[] = "/tmp/prefs_bench.XXXXXX";
        if (!mkdtemp(folder)) return;
        folder_ = folder;
        setenv("HOME", folder, 1);
        setenv("ONDAVARI_ANY_USER_PREFERENCES", folder, 1);
        if (!os::PreferencesFile(os::PrefsScope::AnyUser, kDomain, &file_)) return;
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(file_).parent_path(), error);
        plist_t root = plist_new_dict();
        for (int i = 0; i < 100; ++i) {
            std::string key = "key" + std::to_string(i);
            plist_dict_set_item(root, key.c_str(), plist_new_string("a value of some ordinary length"));
        }
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(root, &xml, &length);
        plist_free(root);
        if (!xml) return;
        int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok_ = fd >= 0 && write(fd, xml, length) == static_cast<ssize_t>(length);
        if (fd >= 0) close(fd);
        os::FreePlistText(xml);
        ok_ = ok_ && GetSystemPreference(1, kApp, kKey, nullptr) != nullptr;
    }
    ~Store() {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    bool ok() const { return ok_; }
    const std::string& file() const { return file_; }

private:
    std::string folder_, file_;
    bool ok_ = false;
};

// The process's store, or null (the benchmark skipped) when it could not be made.
Store* TheStore(benchmark::State& state) {
    static Store store;
    if (store.ok()) return &store;
    state.SkipWithError("no store");
    return nullptr;
}

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[16384];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(got));
    close(fd);
    return bytes;
}

void BM_GetPreference(benchmark::State& state) {
    Store* store = TheStore(state);
    if (!store) return;
    for (auto _ : state) benchmark::DoNotOptimize(GetSystemPreference(1, kApp, kKey, nullptr));
}
BENCHMARK(BM_GetPreference);

// Read the file, parse it, take the key's text.
void BM_GetReference(benchmark::State& state) {
    Store* store = TheStore(state);
    if (!store) return;
    for (auto _ : state) {
        std::string bytes = ReadBytes(store->file());
        plist_t root = nullptr;
        plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        char* text = nullptr;
        plist_t node = root ? plist_dict_get_item(root, kKey) : nullptr;
        if (node) plist_get_string_val(node, &text);
        benchmark::DoNotOptimize(text);
        free(text);
        plist_free(root);
    }
}
BENCHMARK(BM_GetReference);

void BM_SetPreference(benchmark::State& state) {
    Store* store = TheStore(state);
    if (!store) return;
    int n = 0;
    for (auto _ : state) {
        // Two values of one length, so every save writes as many bytes.
        if (!SetSystemPreference(1, kApp, kKey, n++ % 2 ? "value A" : "value B")) {
            state.SkipWithError("write failed");
            break;
        }
    }
}
BENCHMARK(BM_SetPreference);

// The bytes the store saves, written durably: temporary file, fsync, rename, fsync of the folder.
void BM_SetReference(benchmark::State& state) {
    Store* store = TheStore(state);
    if (!store) return;
    if (!SetSystemPreference(1, kApp, kKey, "value A")) {
        state.SkipWithError("write failed");
        return;
    }
    std::string bytes = ReadBytes(store->file());
    std::string folder = std::filesystem::path(store->file()).parent_path();
    std::string target = folder + "/reference.plist";
    std::string temp = target + ".tmp";
    for (auto _ : state) {
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                  fsync(fd) == 0;
        if (fd >= 0) close(fd);
        ok = ok && rename(temp.c_str(), target.c_str()) == 0;
        int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = ok && dir >= 0 && fsync(dir) == 0;
        if (dir >= 0) close(dir);
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
}
BENCHMARK(BM_SetReference);

}  // namespace
