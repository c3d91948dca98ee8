/*
 * Wraps one menu entry for the view and turns its activation into a bus message. Setters write
 * into the stored entry and signal real changes, while the command and direct callers both end in
 * OnActivate, which sends the key.
 */
#include "ViewModels/MenuItemViewModel.h"

#include "Mvvm/AssignIfChanged.h"
#include "Mvvm/MessageBus.h"
#include "ViewModels/BusTopics.h"

namespace Pelmo::ViewModels {

using Mvvm::setAndNotify;

// A null bus falls back to the process-wide one. The command is a child of this object, so its
// captured this stays valid.
MenuItemViewModel::MenuItemViewModel(Entry entry, Mvvm::MessageBus* bus, QObject* parent)
    : QObject(parent), entry_(std::move(entry)), bus_(bus ? bus : &Mvvm::MessageBus::current()),
      activate_(new Mvvm::Command([this](const QVariant&) { OnActivate(); }, {}, this)) {}

void MenuItemViewModel::setMenuHeader(const QString& value) {
    setAndNotify(entry_.header, value, this, &MenuItemViewModel::MenuHeaderChanged);
}

void MenuItemViewModel::setMenuIconName(const QString& value) {
    setAndNotify(entry_.iconName, value, this, &MenuItemViewModel::MenuIconNameChanged);
}

void MenuItemViewModel::setKey(const QString& value) {
    setAndNotify(entry_.key, value, this, &MenuItemViewModel::KeyChanged);
}

void MenuItemViewModel::setStatus(const QString& value) {
    // Compared with the null state too: going from no tag to an empty tag is a change.
    if (entry_.status == value && entry_.status.isNull() == value.isNull())
        return;
    entry_.status = value;
    // HasStatus shares this signal, so null to "" must emit: the tag's presence flips though
    // QString compares the two equal.
    emit StatusChanged();
}

void MenuItemViewModel::setIsSeparator(bool value) {
    setAndNotify(entry_.isSeparator, value, this, &MenuItemViewModel::IsSeparatorChanged);
}

void MenuItemViewModel::OnActivate() {
    // Separators and keyless entries send nothing.
    if (entry_.isSeparator || entry_.key.isEmpty())
        return;
    bus_->send<QString>(entry_.key, BusTopics::MenuClick);
}

} // namespace Pelmo::ViewModels
