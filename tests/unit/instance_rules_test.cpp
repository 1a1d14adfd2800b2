// The instance socket under the single-instance stage's rules: what one launch
// sends at most, both desktop tokens among it, reaches the holder whole.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "lifecycle/single_instance.h"
#include "os/instance/instance_socket.h"

namespace {

std::mutex g_lock;
std::condition_variable g_waiting;

void Notify() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_waiting.notify_all();
}

// What the holder took, until count messages or a deadline of seconds.
std::vector<std::string> TakeUntil(size_t count, double seconds) {
    std::vector<std::string> got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::unique_lock<std::mutex> guard(g_lock);
    for (;;) {
        std::vector<std::string> taken;
        os::TakeWaitingMessages(&taken);
        got.insert(got.end(), taken.begin(), taken.end());
        if (got.size() >= count || g_waiting.wait_until(guard, deadline) == std::cv_status::timeout) break;
    }
    std::vector<std::string> rest;
    os::TakeWaitingMessages(&rest);
    got.insert(got.end(), rest.begin(), rest.end());
    return got;
}

TEST(InstanceRules, ALaunchsMessagesWithBothTokensReachTheHolderWhole) {
    std::string root = e2e::MakeTempDir();
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    const os::InstanceRules& rules = InstanceSocketRules();
    // In this test's own folder, never the machine's /tmp one.
    std::string folder;
    os::InstanceSocketFolder(rules.folderName, false, &folder);
    ASSERT_EQ(folder, root + "/ondavari");
    os::ProcessIdentity self;
    ASSERT_TRUE(os::CurrentProcessIdentity(self));
    os::NotifyWhenMessageWaits(Notify);
    ASSERT_TRUE(os::ListenAsInstance(self, rules));
    const std::vector<std::string> sent = {"Activate|DESKTOP_STARTUP_ID=launch_TIME5",
                                           "Activate|XDG_ACTIVATION_TOKEN=token", "CommandLine|game|-x|",
                                           "OpenFile|/level"};
    ASSERT_EQ(sent.size(), rules.perLaunch);
    EXPECT_EQ(os::SendToRunningInstance(rules.folderName, self, sent, 5.0), os::Handover::Delivered);
    EXPECT_EQ(TakeUntil(sent.size(), 10.0), sent);
    os::StopListening();
    unsetenv("XDG_RUNTIME_DIR");
    e2e::RemoveTree(root);
}

}  // namespace
