/*
 * Builds the application menu and finds the item that a key and its modifiers stand for. Items
 * live by value in their menu's vector and own their submenus, so a search recurses downwards from
 * the menu it is called on. The pointer it returns leads into that storage, and a later AddItem to
 * the same menu can invalidate it.
 */
#include "shell/menu.h"

namespace shell {

const char* ActionName(Action action) {
    switch (action) {
        case Action::None: return "";
        case Action::Hide: return "hide:";
        case Action::HideOtherApplications: return "hideOtherApplications:";
        case Action::UnhideAllApplications: return "unhideAllApplications:";
        case Action::Terminate: return "terminate:";
    }
    return "";
}

MenuItem MenuItem::Separator() {
    MenuItem item;
    item.separator = true;
    item.modifierMask = 0;
    return item;
}

MenuItem& Menu::AddItem(std::string title, Action action, std::string keyEquivalent) {
    MenuItem item;
    item.title = std::move(title);
    item.action = action;
    item.keyEquivalent = std::move(keyEquivalent);
    return AddItem(std::move(item));
}

MenuItem& Menu::AddItem(MenuItem item) {
    items_.push_back(std::move(item));
    return items_.back();
}

const MenuItem* Menu::ItemForKeyEquivalent(const std::string& key, uint32_t modifiers) const {
    // Show All holds "" with mask 0, so an empty key without modifiers would otherwise match it.
    if (key.empty()) return nullptr;
    modifiers &= kKeyEquivalentModifiers;
    for (const MenuItem& item : items_) {
        if (!item.separator && item.keyEquivalent == key &&
            (item.modifierMask & kKeyEquivalentModifiers) == modifiers)
            return &item;
        // Depth first: an item's submenu is searched before the next item.
        if (item.submenu) {
            const MenuItem* found = item.submenu->ItemForKeyEquivalent(key, modifiers);
            if (found) return found;
        }
    }
    return nullptr;
}

std::unique_ptr<Menu> MakeApplicationMenu(const std::string& appName) {
    auto menu = std::make_unique<Menu>("");
    menu->AddItem("Hide " + appName, Action::Hide, "h");
    // The same "h" as Hide, told apart by the mask alone: 0x180000 here against 0x100000 there, so
    // neither combination finds the other item.
    menu->AddItem("Hide Others", Action::HideOtherApplications, "h").modifierMask =
        kAlternateKeyMask | kCommandKeyMask;
    menu->AddItem("Show All", Action::UnhideAllApplications, "").modifierMask = 0;
    menu->AddItem(MenuItem::Separator());
    menu->AddItem("Quit " + appName, Action::Terminate, "q");
    return menu;
}

}  // namespace shell
