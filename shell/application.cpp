/*
 * Queues desktop requests and drains them to the delegate, and turns menu actions into calls on
 * the application object. A key equivalent is looked up in the main menu, and the action of the
 * item found goes through SendAction. Terminate ends in an SDL quit event rather than an exit, so
 * whoever reads SDL's queue decides what follows.
 */
#include "shell/application.h"

#include <SDL.h>

#include "launcher/sdl_guard.h"

namespace shell {

namespace {

Application* g_app = nullptr;

}  // namespace

void Application::PostOpenDocument(std::string path) {
    requests_.push_back({true, std::move(path)});
}

void Application::PostFinishLaunching() { requests_.push_back({false, ""}); }

void Application::Run() {
    while (!requests_.empty()) {
        Request request = std::move(requests_.front());
        // Popped before dispatch, so the queue is already consistent if the handler posts more
        // requests or never returns.
        requests_.pop_front();
        // Without a delegate the request is dropped, not kept for later.
        if (!delegate_) continue;
        if (request.openDocument)
            delegate_->ApplicationOpenFile(request.path.c_str());
        else
            delegate_->ApplicationDidFinishLaunching();
    }
}

bool Application::SendAction(Action action) {
    switch (action) {
        case Action::None: return false;
        case Action::Hide: Hide(); return true;
        case Action::HideOtherApplications: HideOtherApplications(); return true;
        case Action::UnhideAllApplications: UnhideAllApplications(); return true;
        case Action::Terminate: Terminate(); return true;
    }
    return false;
}

bool Application::PerformKeyEquivalent(const std::string& key, uint32_t modifiers) {
    if (!mainMenu_) return false;
    const MenuItem* item = mainMenu_->ItemForKeyEquivalent(key, modifiers);
    // A matching item whose action is None also gives false.
    return item && SendAction(item->action);
}

void Application::Hide() {
    if (SDL_GetVideoSurface()) SDL_WM_IconifyWindow();
}

SDLApplication& SDLApplication::Shared() {
    static SDLApplication* app = [] {
        auto* made = new SDLApplication;
        g_app = made;
        return made;
    }();
    return *app;
}

void SDLApplication::Terminate() {
    SDL_Event event = {};
    event.type = SDL_QUIT;
    // SdlQuit holds the same lock, so the queue is either whole or gone; once
    // gone, SDL_PushEvent refuses and the request is lost.
    std::lock_guard<std::mutex> guard(SdlEventQueueLock());
    SDL_PushEvent(&event);
}

Application* App() { return g_app; }

void InstallMainMenu(Application& app, const std::string& appName) {
    app.SetMainMenu(std::make_unique<Menu>());
    MenuItem holder;
    holder.modifierMask = 0;
    holder.submenu = MakeApplicationMenu(appName);
    // Taken before the move: moving the item hands over ownership of the submenu but leaves the
    // Menu at its address.
    Menu* appMenu = holder.submenu.get();
    app.MainMenu()->AddItem(std::move(holder));
    app.SetAppleMenu(appMenu);
}

}  // namespace shell
