// The application object: its main menu, its delegate and the event loop that
// hands desktop requests to the delegate on the main thread.
#pragma once

#include <stdint.h>

#include <deque>
#include <memory>
#include <string>

#include "shell/menu.h"

namespace shell {

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // Once, when launching has finished.
    virtual void ApplicationDidFinishLaunching() = 0;
    // Once for each document the desktop asks the application to open.
    virtual bool ApplicationOpenFile(const char* path) = 0;
};

class Application {
public:
    Application() = default;
    virtual ~Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void SetMainMenu(std::unique_ptr<Menu> menu) { mainMenu_ = std::move(menu); }
    Menu* MainMenu() const { return mainMenu_.get(); }
    // The menu shown as the application's own; the main menu owns it.
    void SetAppleMenu(Menu* menu) { appleMenu_ = menu; }
    Menu* AppleMenu() const { return appleMenu_; }
    void SetDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }

    // Desktop requests, queued for the event loop; main thread only.
    void PostOpenDocument(std::string path);
    void PostFinishLaunching();
    // Dispatches the queued requests in order, on the calling thread, until
    // none is left. A delegate's launch handler may never return.
    void Run();

    // What an item without a target does with its action; false for none.
    bool SendAction(Action action);
    // Sends the action of the main menu's item for this key equivalent;
    // false when no item has it.
    bool PerformKeyEquivalent(const std::string& key, uint32_t modifiers);

    // Iconifies the SDL window when there is one.
    void Hide();
    // There are no other applications' windows to act on.
    void HideOtherApplications() {}
    void UnhideAllApplications() {}
    virtual void Terminate() = 0;

private:
    struct Request {
        bool openDocument;
        std::string path;
    };
    std::unique_ptr<Menu> mainMenu_;
    Menu* appleMenu_ = nullptr;
    ApplicationDelegate* delegate_ = nullptr;
    std::deque<Request> requests_;
};

// The process's application object: a request to terminate becomes an SDL
// quit event for the engine, and the process goes on running.
class SDLApplication final : public Application {
public:
    // Makes the one application object on the first call; it lives as long as
    // the process.
    static SDLApplication& Shared();
    // Posts one SDL_QUIT event; lost while SDL is not running. Any thread.
    void Terminate() override;
};

// The application object once Shared() has made it; null before.
Application* App();

// Gives app a new main menu whose one item, titled "", holds the application
// menu for appName, and registers that menu as the application's own.
void InstallMainMenu(Application& app, const std::string& appName);

}  // namespace shell
