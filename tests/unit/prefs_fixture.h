// A private home and any-user folder for preference tests, and a look at the files.
#ifndef ONDAVARI_TESTS_UNIT_PREFS_FIXTURE_H
#define ONDAVARI_TESTS_UNIT_PREFS_FIXTURE_H

#include <gtest/gtest.h>
#include "os/plist/plist_compat.h"
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "e2e/harness.h"

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Named for the test program, so one that aborts leaves nothing for long.
        root_ = e2e::MakeTempDir();
        home_ = root_ + "/home";
        anyUser_ = root_ + "/any";
        std::filesystem::create_directory(home_);
        setenv("HOME", home_.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        setenv("ONDAVARI_ANY_USER_PREFERENCES", anyUser_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // The host part of the file names, found the way the layout describes it.
    static std::string Host() {
        std::ifstream id("/etc/machine-id");
        std::string line;
        if (std::getline(id, line) && !line.empty()) return line;
        char name[256] = {};
        gethostname(name, sizeof name - 1);
        return name;
    }
    std::string Folder(bool anyUser) const {
        return anyUser ? anyUser_ + "/ByHost" : home_ + "/.config/ondavari/ByHost";
    }
    std::string File(bool anyUser, const std::string& domain) const {
        return Folder(anyUser) + "/" + domain + "." + Host() + ".plist";
    }

    // All that a folder should hold after writes to one domain.
    static std::set<std::string> FileAndLock(const std::string& domain) {
        std::string name = domain + "." + Host() + ".plist";
        return {name, name + ".lock"};
    }

    static std::string ReadText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void WriteText(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    // Writes a dictionary with libplist's own writer, as another program would.
    static void WritePlist(const std::string& path, plist_t dict) {
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(dict, &xml, &length);
        WriteText(path, std::string(xml, length));
        os::FreePlistText(xml);
        plist_free(dict);
    }

    static std::set<std::string> Names(const std::string& folder) {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::string root_, home_, anyUser_;
};

#endif

