// The menu model: menus of items with a title, an action, a key equivalent and
// its modifier mask, the way the desktop's menus hold them.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace shell {

// The messages a menu item can send to the application object.
enum class Action { None, Hide, HideOtherApplications, UnhideAllApplications, Terminate };

// The action's selector name, "hide:" and so on; "" for None.
const char* ActionName(Action action);

// Modifier bits as the desktop numbers them.
constexpr uint32_t kShiftKeyMask = 1u << 17;
constexpr uint32_t kControlKeyMask = 1u << 18;
constexpr uint32_t kAlternateKeyMask = 1u << 19;
constexpr uint32_t kCommandKeyMask = 1u << 20;
// The bits a key equivalent is matched on.
constexpr uint32_t kKeyEquivalentModifiers =
    kShiftKeyMask | kControlKeyMask | kAlternateKeyMask | kCommandKeyMask;

class Menu;

struct MenuItem {
    std::string title;
    Action action = Action::None;
    std::string keyEquivalent;                 // "" for none
    uint32_t modifierMask = kCommandKeyMask;   // Command unless set otherwise
    bool separator = false;
    std::unique_ptr<Menu> submenu;

    static MenuItem Separator();
};

class Menu {
public:
    explicit Menu(std::string title = "") : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    const std::vector<MenuItem>& items() const { return items_; }

    // Appends an item and hands it back for its mask or submenu to be set;
    // the reference holds until the next item is added.
    MenuItem& AddItem(std::string title, Action action, std::string keyEquivalent);
    MenuItem& AddItem(MenuItem item);

    // The item whose key equivalent is key with exactly these modifiers (only
    // the bits of kKeyEquivalentModifiers count), searched in this menu and its
    // submenus in order; null when none has it.
    const MenuItem* ItemForKeyEquivalent(const std::string& key, uint32_t modifiers) const;

private:
    std::string title_;
    std::vector<MenuItem> items_;
};

// The application menu for an application of this name: Hide, Hide Others,
// Show All, a separator, Quit.
std::unique_ptr<Menu> MakeApplicationMenu(const std::string& appName);

}  // namespace shell
