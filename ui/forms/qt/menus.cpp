// The main menu of the Qt implementation: a menu bar in the window, its items actions, an item with
// subitems a menu of its own.
#include <QVBoxLayout>

#include <utility>

#include "ui/forms/qt/private.h"

namespace quenlow::forms {

using namespace qt;

TMainMenu::TMainMenu(TForm& form, const char* name) : FForm(form) {
  auto& handle = form.GetHandle();
  auto* bar = new QMenuBar(handle.widget);
  bar->setObjectName(QString::fromUtf8(name));
  bar->setNativeMenuBar(false);  // in the window, above the client area
  static_cast<QVBoxLayout*>(handle.widget->layout())->setMenuBar(bar);
  handle.menuBar = bar;
}

TMenuItem::TMenuItem(TMainMenu& menu, const char* name, std::string caption) : FHandle(std::make_unique<Handle>()) {
  QMenuBar* bar = menu.Form().GetHandle().menuBar;
  auto* action = new QAction(Display(caption), bar);
  action->setObjectName(QString::fromUtf8(name));
  bar->addAction(action);
  FHandle->SetAction(action);
  FHandle->holder = bar;
  QObject::connect(action, &QAction::triggered, [this] { Application->Dispatch(OnClick, this); });
}

TMenuItem::TMenuItem(TMenuItem& parent, const char* name, std::string caption) : FHandle(std::make_unique<Handle>()) {
  Handle& up = parent.GetHandle();
  if (up.menu == nullptr) {
    // The parent becomes a submenu: its plain action gives way to the menu's own.
    auto* menu = new QMenu(up.action->text(), up.holder);
    menu->setObjectName(up.action->objectName() + QStringLiteral("Menu"));
    menu->menuAction()->setObjectName(up.action->objectName());
    menu->menuAction()->setEnabled(up.action->isEnabled());
    if (auto* bar = qobject_cast<QMenuBar*>(up.holder)) {
      bar->insertMenu(up.action, menu);
    } else {
      static_cast<QMenu*>(up.holder)->insertMenu(up.action, menu);
    }
    delete up.action;
    up.SetAction(menu->menuAction());
    up.menu = menu;
    up.menuAlive = menu;
  }
  // A separator is a plain line: a text would be drawn beside it.
  const bool separator = caption == "-";
  auto* action = new QAction(separator ? QString() : Display(caption), up.menu);
  action->setObjectName(QString::fromUtf8(name));
  action->setSeparator(separator);
  up.menu->addAction(action);
  FHandle->SetAction(action);
  FHandle->holder = up.menu;
  QObject::connect(action, &QAction::triggered, [this] { Application->Dispatch(OnClick, this); });
}

TMenuItem::~TMenuItem() {
  delete FHandle->menuAlive.data();
  delete FHandle->actionAlive.data();
}

void TMenuItem::SetEnabled(bool enabled) { FHandle->action->setEnabled(enabled); }

}  // namespace quenlow::forms
