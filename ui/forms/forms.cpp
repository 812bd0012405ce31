// The window framework on Qt 6 Widgets.
//
// Every control is a Qt widget named after the control (QObject::objectName), held through a guarded
// pointer: a control whose widget went with its parent's does not delete it again. Texts go to Qt as
// plain text, decoded by AnsiToUtf8; paths go to and come from the file system in its own encoding.
#include "ui/forms/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

#include "engine/error.h"
#include "engine/paths.h"
#include "ui/forms/ansi.h"

namespace quenlow::forms {

TApplication* Application = nullptr;

namespace {

QString Display(std::string_view bytes) {
  const std::string utf8 = AnsiToUtf8(bytes);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString FromPath(std::string_view path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string ToPath(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The face for "name": itself when installed; else a face with Arial's metrics, which sets text at
// about the widths of the Windows faces the layouts were made for ("MS Sans Serif" among them), so
// that captions fit their boxes; else the system's sans-serif face.
QString FaceFor(const QString& name) {
  if (QFontDatabase::hasFamily(name)) return name;
  for (const char* face : {"Liberation Sans", "Arimo", "Arial"}) {
    if (QFontDatabase::hasFamily(QString::fromLatin1(face))) return QString::fromLatin1(face);
  }
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QFont MakeFont(const TFont& font) {
  QFont result(FaceFor(QString::fromStdString(font.Name)));
  result.setStyleHint(QFont::SansSerif);
  result.setPixelSize(font.Height);
  result.setBold(font.Bold);
  result.setItalic(font.Italic);
  result.setUnderline(font.Underline);
  return result;
}

QColor MakeColor(TColor color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

// The top-level widget of a form: ends the form's modal showing when the user closes it by its
// title bar, and tells the form's application when it closes otherwise.
class FormWindow : public QWidget {
 public:
  FormWindow(TForm& form, QWidget* owner) : QWidget(owner, owner != nullptr ? Qt::Window : Qt::WindowFlags()), FForm(form) {}
  TForm& Form() const { return FForm; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  TForm& FForm;
};

// Reports a click: the left mouse button pressed and then released over the widget it watches.
class ClickFilter : public QObject {
 public:
  ClickFilter(QWidget* watched, std::function<void()> click) : QObject(watched), FClick(std::move(click)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        if (event->type() == QEvent::MouseButtonPress) {
          FPressed = true;
        } else {
          const bool inside = static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint());
          const bool click = FPressed && inside;
          FPressed = false;
          if (click) FClick();
        }
      }
    }
    return false;
  }

 private:
  std::function<void()> FClick;
  bool FPressed = false;
};

// A push button that Enter clicks as Space does while it has the focus, without becoming its
// window's default button.
class PushButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
      click();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

// A panel: the button face, framed by its bevels.
class PanelWidget : public QWidget {
 public:
  explicit PanelWidget(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
  }
  TBevelCut outer = bvRaised;
  TBevelCut inner = bvNone;

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    QRect frame = rect();
    for (const TBevelCut cut : {outer, inner}) {
      if (cut == bvNone) continue;
      const QColor shadow = palette().color(QPalette::Dark);
      const QColor highlight = palette().color(QPalette::Light);
      const bool lowered = cut == bvLowered;
      painter.setPen(lowered ? shadow : highlight);
      painter.drawLine(frame.topLeft(), frame.topRight());
      painter.drawLine(frame.topLeft(), frame.bottomLeft());
      painter.setPen(lowered ? highlight : shadow);
      painter.drawLine(frame.bottomLeft(), frame.bottomRight());
      painter.drawLine(frame.topRight(), frame.bottomRight());
      frame.adjust(1, 1, -1, -1);
    }
  }
};

// Rows of one fixed height, as the list box's item height gives.
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  int height = 13;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height};
  }
};

}  // namespace

struct TControl::Handle {
  QWidget* widget = nullptr;
  QPointer<QWidget> alive;      // null once Qt has deleted the widget with its parent
  QWidget* client = nullptr;    // where child controls go: the widget itself unless set
  QMenuBar* menuBar = nullptr;  // forms only
  QEventLoop* modalLoop = nullptr;      // forms only: the loop of a modal showing under way
  QMetaObject::Connection stayOnTop;    // forms only: follows the program's being active
  void Set(QWidget* w) {
    widget = w;
    alive = w;
  }
  QWidget* Container() const { return client != nullptr ? client : widget; }
};

struct TMenuItem::Handle {
  QAction* action = nullptr;
  QPointer<QAction> actionAlive;
  QMenu* menu = nullptr;        // the subitems, once there are any
  QPointer<QMenu> menuAlive;
  QWidget* holder = nullptr;    // the menu bar or menu that shows the item
  void SetAction(QAction* a) {
    action = a;
    actionAlive = a;
  }
};

struct TApplication::Handle {
  QApplication app;
  Handle(int& argc, char** argv) : app(argc, argv) {}
};

void FormWindow::closeEvent(QCloseEvent* event) {
  if (FForm.GetHandle().modalLoop != nullptr) {
    // A modal showing ends by its modal result; the showing hides the window itself.
    event->ignore();
    FForm.SetModalResult(mrCancel);
    return;
  }
  QWidget::closeEvent(event);
  if (event->isAccepted() && Application != nullptr) Application->FormClosed(FForm);
}

namespace {

// Marks the widgets that are controls, and their place in the focus order when one was set.
constexpr char kControlProperty[] = "quenlowControl";
constexpr char kTabOrderProperty[] = "quenlowTabOrder";

std::unique_ptr<TControl::Handle> NewHandle(QWidget* widget, const char* name) {
  auto handle = std::make_unique<TControl::Handle>();
  widget->setObjectName(QString::fromUtf8(name));
  widget->setProperty(kControlProperty, true);
  handle->Set(widget);
  return handle;
}

QWidget* ContainerOf(TWinControl& parent) { return parent.GetHandle().Container(); }

template <class W>
W* As(const TControl& control) {
  return static_cast<W*>(control.GetHandle().widget);
}

// The controls on "container" in tab order, each followed by the controls on it.
void AppendInTabOrder(QWidget* container, std::vector<QWidget*>& controls) {
  std::vector<QWidget*> own;
  for (QObject* child : container->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget != nullptr && !widget->isWindow() && widget->property(kControlProperty).toBool()) own.push_back(widget);
  }
  const auto rank = [](const QWidget* widget) {
    const QVariant order = widget->property(kTabOrderProperty);
    return order.isValid() ? order.toInt() : INT_MAX;
  };
  std::stable_sort(own.begin(), own.end(), [&rank](const QWidget* a, const QWidget* b) { return rank(a) < rank(b); });
  for (QWidget* widget : own) {
    controls.push_back(widget);
    AppendInTabOrder(widget, controls);
  }
}

// The controls of the form whose window is "window" that take the focus by Tab, in tab order.
std::vector<QWidget*> FocusOrder(QWidget* window) {
  auto* client = window->findChild<QWidget*>(QStringLiteral("client"), Qt::FindDirectChildrenOnly);
  std::vector<QWidget*> controls;
  AppendInTabOrder(client != nullptr ? client : window, controls);
  std::erase_if(controls, [](const QWidget* widget) { return (widget->focusPolicy() & Qt::TabFocus) != Qt::TabFocus; });
  return controls;
}

// Plain text for a tool tip, which Qt would take for rich text when it looks like markup.
QString PlainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace

// ---- TControl

TControl::TControl(std::unique_ptr<Handle> handle) : FHandle(std::move(handle)) {}

TControl::~TControl() { delete FHandle->alive.data(); }

void TControl::SetBounds(int left, int top, int width, int height) {
  FHandle->widget->setGeometry(left, top, width, height);
}
void TControl::SetFont(const TFont& font) {
  QWidget* widget = FHandle->widget;
  widget->setFont(MakeFont(font));
  if (font.Color == clWindowText) return;  // the palette's own text colours
  QPalette palette = widget->palette();
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
    palette.setColor(role, MakeColor(font.Color));
  }
  widget->setPalette(palette);
}

void TControl::SetCursor(TCursor cursor) {
  if (cursor == crHandPoint) FHandle->widget->setCursor(Qt::PointingHandCursor);
}

void TControl::SetHint(std::string hint) { FHandle->widget->setToolTip(PlainToolTip(Display(hint))); }

void TControl::SetTabOrder(int order) {
  QWidget* widget = FHandle->widget;
  widget->setProperty(kTabOrderProperty, order);
  const std::vector<QWidget*> controls = FocusOrder(widget->window());
  for (std::size_t i = 1; i < controls.size(); ++i) QWidget::setTabOrder(controls[i - 1], controls[i]);
}

// ---- TCustomLabel

TCustomLabel::TCustomLabel(TWinControl& parent, const char* name)
    : TControl(NewHandle(new QLabel(ContainerOf(parent)), name)) {
  auto* label = As<QLabel>(*this);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setFocusPolicy(Qt::NoFocus);
  AdjustSize();
}

void TCustomLabel::SetCaption(std::string caption) {
  FCaption = std::move(caption);
  As<QLabel>(*this)->setText(Display(FCaption));
  AdjustSize();
}

void TCustomLabel::SetAutoSize(bool autoSize) {
  FAutoSize = autoSize;
  AdjustSize();
}

void TCustomLabel::SetWordWrap(bool wordWrap) { As<QLabel>(*this)->setWordWrap(wordWrap); }

void TCustomLabel::AdjustSize() {
  if (!FAutoSize) return;
  auto* label = As<QLabel>(*this);
  const QFontMetrics metrics(label->font());
  // An empty caption keeps the height of one line and a sliver of width, so the label stays put.
  const int width = FCaption.empty() ? 3 : label->sizeHint().width();
  label->resize(width, metrics.height());
}

// ---- TRxLabel

TRxLabel::TRxLabel(TWinControl& parent, const char* name) : TCustomLabel(parent, name) {
  new ClickFilter(As<QLabel>(*this), [this] { Application->Dispatch(OnClick, this); });
}

// ---- TButton

TButton::TButton(TWinControl& parent, const char* name)
    : TControl(NewHandle(new PushButton(ContainerOf(parent)), name)) {
  auto* button = As<QPushButton>(*this);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setDefault(false);
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, [this, button] {
    if (FModalResult == mrNone) return;
    if (auto* window = dynamic_cast<FormWindow*>(button->window())) window->Form().SetModalResult(FModalResult);
  });
}

void TButton::SetCaption(std::string caption) {
  // A single '&' would mark a mnemonic; doubled, it stands for itself.
  As<QPushButton>(*this)->setText(Display(caption).replace(QLatin1Char('&'), QStringLiteral("&&")));
}

// ---- TPanel

TPanel::TPanel(TWinControl& parent, const char* name)
    : TWinControl(NewHandle(new PanelWidget(ContainerOf(parent)), name)) {
  As<PanelWidget>(*this)->setFocusPolicy(Qt::NoFocus);
}

void TPanel::SetBevelOuter(TBevelCut cut) {
  As<PanelWidget>(*this)->outer = cut;
  As<PanelWidget>(*this)->update();
}

void TPanel::SetBevelInner(TBevelCut cut) {
  As<PanelWidget>(*this)->inner = cut;
  As<PanelWidget>(*this)->update();
}

// ---- TImage

TImage::TImage(TWinControl& parent, const char* name)
    : TControl(NewHandle(new QLabel(ContainerOf(parent)), name)) {
  auto* image = As<QLabel>(*this);
  image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  image->setScaledContents(false);
  image->setFocusPolicy(Qt::NoFocus);
}

void TImage::SetPicture(TXpm xpm) { As<QLabel>(*this)->setPixmap(QPixmap(xpm)); }

// ---- TMemo

TMemo::TMemo(TWinControl& parent, const char* name)
    : TControl(NewHandle(new QPlainTextEdit(ContainerOf(parent)), name)) {
  auto* memo = As<QPlainTextEdit>(*this);
  memo->setFocusPolicy(Qt::StrongFocus);
  memo->setTabChangesFocus(true);
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TMemo::SetText(std::string_view text) {
  auto* memo = As<QPlainTextEdit>(*this);
  memo->setPlainText(Display(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  memo->moveCursor(QTextCursor::Start);
  memo->ensureCursorVisible();
}

void TMemo::SetScrollBars(TScrollStyle scrollBars) {
  As<QPlainTextEdit>(*this)->setVerticalScrollBarPolicy(scrollBars == ssVertical ? Qt::ScrollBarAlwaysOn
                                                                                  : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetWordWrap(bool wordWrap) {
  As<QPlainTextEdit>(*this)->setLineWrapMode(wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

// ---- TListBox

TListBox::TListBox(TWinControl& parent, const char* name)
    : TControl(NewHandle(new QListWidget(ContainerOf(parent)), name)) {
  auto* list = As<QListWidget>(*this);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSortingEnabled(false);
  list->setUniformItemSizes(true);
  list->setItemDelegate(new FixedHeightDelegate(list));
  list->setFocusPolicy(Qt::StrongFocus);
}

const std::string& TListBox::Item(int index) const { return FItems.at(static_cast<std::size_t>(index)); }

void TListBox::Clear() {
  FItems.clear();
  ItemsChanged();
}

void TListBox::ItemsChanged() {
  auto* list = As<QListWidget>(*this);
  list->clear();
  QStringList rows;
  rows.reserve(static_cast<qsizetype>(FItems.size()));
  for (const std::string& item : FItems) rows.append(Display(item));
  list->addItems(rows);
}

void TListBox::SetItemIndex(int index) {
  auto* list = As<QListWidget>(*this);
  const QModelIndexList selected = list->selectionModel()->selectedIndexes();
  if (index == (selected.isEmpty() ? -1 : selected.first().row())) return;
  if (index < 0 || index >= list->count()) {
    list->clearSelection();
    return;
  }
  list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  list->scrollToItem(list->item(index));
}

void TListBox::SetItemHeight(int height) {
  auto* list = As<QListWidget>(*this);
  if (auto* delegate = dynamic_cast<FixedHeightDelegate*>(list->itemDelegate())) delegate->height = height;
  list->doItemsLayout();
}

// ---- TGroupBox

TGroupBox::TGroupBox(TWinControl& parent, const char* name)
    : TWinControl(NewHandle(new QGroupBox(ContainerOf(parent)), name)) {
  As<QGroupBox>(*this)->setFocusPolicy(Qt::NoFocus);
}

void TGroupBox::SetCaption(std::string caption) { As<QGroupBox>(*this)->setTitle(Display(caption)); }

// ---- TProgressBar

TProgressBar::TProgressBar(TWinControl& parent, const char* name)
    : TControl(NewHandle(new QProgressBar(ContainerOf(parent)), name)) {
  auto* bar = As<QProgressBar>(*this);
  bar->setTextVisible(false);
  bar->setOrientation(Qt::Horizontal);
  Show();
}

void TProgressBar::SetMin(int value) {
  FMin = value;
  if (FPosition < FMin) FPosition = FMin;
  Show();
}

void TProgressBar::SetMax(int value) {
  FMax = value;
  if (FPosition > FMax) FPosition = FMax;
  Show();
}

void TProgressBar::StepIt() {
  long long position = static_cast<long long>(FPosition) + FStep;
  if (position > FMax) {
    const long long width = static_cast<long long>(FMax) - FMin;
    position = width > 0 ? FMin + (position - FMin) % width : FMin;
  }
  FPosition = static_cast<int>(position);
  Show();
}

void TProgressBar::Show() {
  auto* bar = As<QProgressBar>(*this);
  // Qt's bar repaints itself at once when its value changes much; with updates held back it is only
  // marked for painting, which happens in the message loop or in TForm::Update.
  bar->setUpdatesEnabled(false);
  if (FMax > FMin) {
    bar->setRange(FMin, FMax);
    bar->setValue(FPosition);
  } else {
    bar->setRange(0, 1);  // an empty range would make Qt's bar show "busy"
    bar->setValue(0);
  }
  bar->setUpdatesEnabled(true);
}

// ---- TBevel

TBevel::TBevel(TWinControl& parent, const char* name)
    : TControl(NewHandle(new QFrame(ContainerOf(parent)), name)) {
  auto* frame = As<QFrame>(*this);
  frame->setFrameShape(QFrame::Box);
  frame->setFrameShadow(QFrame::Sunken);
}

// ---- Menus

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
  auto* action = new QAction(Display(caption), up.menu);
  action->setObjectName(QString::fromUtf8(name));
  action->setSeparator(caption == "-");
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

// ---- TOpenDialog

TOpenDialog::TOpenDialog(TForm& owner, const char* name) : FOwner(owner), FName(name) {}

bool TOpenDialog::Execute() {
  QFileDialog dialog(FOwner.GetHandle().widget, Display(Title));
  dialog.setObjectName(QString::fromUtf8(FName.c_str()));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode((Options & ofFileMustExist) != 0 ? QFileDialog::ExistingFile : QFileDialog::AnyFile);

  // "description|pattern|description|pattern": Qt wants "description (pattern pattern)"; names match
  // in any letter case, as the file system model compares them.
  QStringList filters;
  const QStringList parts = Display(Filter).split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    const QString suffix = QLatin1Char('(') + patterns + QLatin1Char(')');
    filters.append(parts[i].trimmed().endsWith(suffix) ? parts[i].trimmed() : parts[i] + QLatin1Char(' ') + suffix);
  }
  if (!filters.isEmpty()) dialog.setNameFilters(filters);

  const std::string folder = ExtractFilePath(FileName);
  dialog.setDirectory(!folder.empty() ? FromPath(folder) : QDir::homePath());
  dialog.selectFile(FromPath(ExtractFileName(FileName)));

  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  FileName = ToPath(chosen.first());
  return true;
}

// ---- TForm

namespace {

// The window of "form": a frame around the client area, which holds the controls, and the menu bar
// once there is one. An owned form's window belongs to its owner's window, above which it stays.
void BuildWindow(TForm& form, const char* name, QWidget* owner) {
  TControl::Handle& handle = form.GetHandle();
  auto* window = new FormWindow(form, owner);
  window->setObjectName(QString::fromUtf8(name));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto* client = new QWidget(window);
  client->setObjectName(QStringLiteral("client"));
  layout->addWidget(client);
  handle.Set(window);
  handle.client = client;
}

// Moves "window" to the middle of the primary screen; its size includes the frame once the window
// system has given one.
void CentreOnScreen(QWidget* window) {
  if (QLayout* layout = window->layout()) layout->activate();
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  const QSize size = window->frameGeometry().size();
  window->move(area.x() + std::max(0, (area.width() - size.width()) / 2),
               area.y() + std::max(0, (area.height() - size.height()) / 2));
}

}  // namespace

TForm::TForm(const char* name) : TWinControl(std::make_unique<Handle>()) { BuildWindow(*this, name, nullptr); }

TForm::TForm(const char* name, TForm& owner) : TWinControl(std::make_unique<Handle>()), FOwner(&owner) {
  BuildWindow(*this, name, owner.GetHandle().widget);
  owner.FOwned.push_back(this);
}

TForm::~TForm() {
  while (!FOwned.empty()) delete FOwned.back();  // each takes itself off the list
  if (FOwner != nullptr) std::erase(FOwner->FOwned, this);
}

void TForm::SetCaption(std::string caption) {
  // Qt reads "[*]" in a title as the place of the modified mark; doubled, it stands for itself.
  GetHandle().widget->setWindowTitle(Display(caption).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
}

void TForm::SetPosition(int left, int top) { GetHandle().widget->move(left, top); }

void TForm::SetClientSize(int width, int height) { GetHandle().client->setFixedSize(width, height); }

void TForm::SetFormFont(const TFont& font) { GetHandle().client->setFont(MakeFont(font)); }

void TForm::SetFormStyle(TFormStyle style) {
  Handle& handle = GetHandle();
  QWidget* window = handle.widget;
  if (style != fsStayOnTop) return;
  window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  QObject::disconnect(handle.stayOnTop);
  // While another program is active, the window is an ordinary one.
  handle.stayOnTop = QObject::connect(qApp, &QGuiApplication::applicationStateChanged, window,
                                      [window](Qt::ApplicationState state) {
                                        if (QWindow* shown = window->windowHandle()) {
                                          shown->setFlag(Qt::WindowStaysOnTopHint, state == Qt::ApplicationActive);
                                        }
                                      });
}

void TForm::SetIcon(TXpm xpm) { GetHandle().widget->setWindowIcon(QIcon(QPixmap(xpm))); }

void TForm::Show() {
  QWidget* window = GetHandle().widget;
  if (FPosition == poScreenCenter) CentreOnScreen(window);
  window->show();
  if (FPosition == poScreenCenter) CentreOnScreen(window);  // now with the frame the window got
  if (window->focusWidget() == nullptr) {
    for (QWidget* control : FocusOrder(window)) {
      if (control->isEnabled() && control->isVisibleTo(window)) {
        control->setFocus(Qt::TabFocusReason);
        break;
      }
    }
  }
}

int TForm::ShowModal() {
  Handle& handle = GetHandle();
  QWidget* window = handle.widget;
  const QPointer<QWidget> before = QApplication::activeWindow();
  FModalResult = mrNone;
  window->setWindowModality(Qt::ApplicationModal);
  Show();
  window->raise();
  window->activateWindow();
  QEventLoop loop;
  handle.modalLoop = &loop;
  while (FModalResult == mrNone) {
    // Ends with 0 when the modal result is set; otherwise the application is quitting.
    if (loop.exec(QEventLoop::DialogExec) != 0) break;
  }
  handle.modalLoop = nullptr;
  if (FModalResult == mrNone) FModalResult = mrCancel;
  window->hide();
  window->setWindowModality(Qt::NonModal);
  if (before != nullptr && before != window) before->activateWindow();
  return FModalResult;
}

void TForm::SetModalResult(int result) {
  FModalResult = result;
  if (result != mrNone && GetHandle().modalLoop != nullptr) GetHandle().modalLoop->quit();
}

void TForm::Close() { GetHandle().widget->close(); }

void TForm::Update() {
  constexpr auto kFrame = std::chrono::milliseconds(33);
  const auto now = std::chrono::steady_clock::now();
  if (now - FLastPaint < kFrame) return;
  FLastPaint = now;
  // Paints at once, dispatching nothing: no input reaches the window meanwhile.
  GetHandle().widget->repaint();
}

// ---- TApplication

TApplication::TApplication(int& argc, char** argv) : FHandle(std::make_unique<Handle>(argc, argv)) {
  QApplication::setQuitOnLastWindowClosed(false);  // the main form's closing ends the loop
  Application = this;
}

TApplication::~TApplication() {
  FForms.clear();
  if (Application == this) Application = nullptr;
}

void TApplication::SetTitle(std::string title) {
  FTitle = std::move(title);
  QCoreApplication::setApplicationName(Display(FTitle));
}

int TApplication::Run() {
  if (FMainForm == nullptr) return 0;
  FMainForm->Show();
  QApplication::exec();
  return 0;
}

void TApplication::FormClosed(TForm& form) {
  if (&form == FMainForm) QCoreApplication::quit();
}

void TApplication::Dispatch(const TNotifyEvent& handler, TObject* sender) noexcept {
  try {
    if (handler) handler(sender);
  } catch (const std::exception& failure) {
    ShowException(failure);
  } catch (...) {
    ShowException("Unknown failure");
  }
}

void TApplication::ShowException(const std::exception& failure) noexcept {
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
    ShowException(kOutOfMemory);
  } else {
    ShowException(failure.what());
  }
}

void TApplication::ShowException(std::string_view message) noexcept {
  try {
    QMessageBox box(QMessageBox::Critical, Display(FTitle), Display(WithFullStop(message)), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  } catch (...) {
    // Nothing is left to report with.
  }
}

bool OpenURL(std::string_view address) {
  return QDesktopServices::openUrl(QUrl(Display(address), QUrl::TolerantMode));
}

void ShowMessage(std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, Display(Application != nullptr ? Application->Title() : std::string()),
                  Display(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

}  // namespace quenlow::forms
