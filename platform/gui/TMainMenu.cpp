/*
 * Turns the item tree under the invisible root into a toolkit menu bar and tells the form when
 * that tree changes. Items report changes through the menu attached to their root, and Changed
 * passes them to the form. BuildInto clears the bar, deletes what the previous build made and
 * builds everything again from the visible items. Built records each menu and action a build
 * creates; the entries are guarded pointers, so objects the toolkit has already deleted are
 * skipped.
 */
#include "platform/gui/TMainMenu.h"

#include "platform/gui/QtGlue.h"
#include "platform/gui/TForm.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <vector>

struct TMainMenu::Built {
    std::vector<QPointer<QObject>> made; // menus and actions of the last build
};

TMainMenu::TMainMenu(TComponent* owner)
    : TComponent(owner), root_(CreateOwned<TMenuItem>(this)), built_(std::make_unique<Built>()) {
    root_->SetMenu(this);
}

TMainMenu::~TMainMenu() {
    if (form_ && form_->Menu() == this)
        form_->SetMenu(nullptr);
    // Clears the root's link back to this menu, so items that outlive it find no menu when they
    // report a change.
    root_->SetMenu(nullptr);
}

void TMainMenu::Changed() {
    if (form_)
        form_->MenuChanged();
}

namespace {

void AddAction(QWidget* container, TMenuItem* item, std::vector<QPointer<QObject>>& made) {
    auto* action = new QAction(qtglue::ToQString(item->Caption()), container); // child of container
    action->setCheckable(item->Checked() || item->RadioItem());
    action->setChecked(item->Checked());
    action->setEnabled(item->Enabled());
    // Choosing the action goes through Click, so OnClick fires only while the item is enabled.
    QObject::connect(action, &QAction::triggered, [item] { item->Click(); });
    container->addAction(action);
    made.emplace_back(action);
}

void Fill(QMenu* menu, TMenuItem* parent, std::vector<QPointer<QObject>>& made) {
    for (int i = 0; i < parent->Count(); ++i) {
        TMenuItem* item = parent->Items(i);
        if (!item->Visible())
            continue;
        // The separator test comes first: an item captioned exactly "-" becomes a separator even
        // when it has children.
        if (item->Caption() == "-") {
            menu->addSeparator();
        } else if (item->Count() > 0) {
            QMenu* sub = menu->addMenu(qtglue::ToQString(item->Caption()));
            sub->setEnabled(item->Enabled());
            made.emplace_back(sub);
            Fill(sub, item, made);
        } else {
            AddAction(menu, item, made);
        }
    }
}

} // namespace

void TMainMenu::BuildInto(QMenuBar* bar) {
    // deleteLater hands deletion to the event loop, so a menu or action whose signal is still
    // being handled is not destroyed under it.
    bar->clear();
    for (QPointer<QObject>& m : built_->made)
        if (m)
            m->deleteLater();
    built_->made.clear();
    for (int i = 0; i < root_->Count(); ++i) {
        TMenuItem* item = root_->Items(i);
        if (!item->Visible())
            continue;
        if (item->Count() > 0) {
            QMenu* menu = bar->addMenu(qtglue::ToQString(item->Caption()));
            menu->setEnabled(item->Enabled());
            built_->made.emplace_back(menu);
            Fill(menu, item, built_->made);
        } else {
            // A top-level item without children becomes an action placed directly on the bar
            // rather than a menu.
            AddAction(bar, item, built_->made);
        }
    }
}
