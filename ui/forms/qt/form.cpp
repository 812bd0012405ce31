// Forms of the Qt implementation: the window with its client area and menu bar, its placement and
// stacking, and its modal showing in a loop of its own.
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QPixmap>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/forms/fit.h"
#include "ui/forms/qt/private.h"

namespace quenlow::forms {

using namespace qt;

namespace {

// The local files of a drag's data, as native paths; none when it carries no file.
std::vector<std::string> DroppedFiles(const QMimeData* data) {
  std::vector<std::string> files;
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) files.push_back(ToPath(url.toLocalFile()));
  }
  return files;
}

}  // namespace

void qt::FormWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void qt::FormWindow::dropEvent(QDropEvent* event) {
  const std::vector<std::string> files = DroppedFiles(event->mimeData());
  if (files.empty()) return;
  event->acceptProposedAction();
  FForm.DropFiles(files);
}

bool qt::FormWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (keepOnScreen && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                       event->type() == QEvent::WindowActivate)) {
    const QWindow* shown = windowHandle();
    if (shown != nullptr && !shown->frameMargins().isNull()) {
      keepOnScreen = false;
      KeepOnScreen(this);
    }
  }
  return handled;
}

void qt::FormWindow::closeEvent(QCloseEvent* event) {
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

// Moves "window", frame included, inside the available area of the screen it is on (the primary
// screen when it is on none): as far as it runs past the right or bottom edge to the left or up,
// and never past the left or top edge. A window larger than the area keeps its top-left corner in it.
void qt::KeepOnScreen(QWidget* window) {
  if (QLayout* layout = window->layout()) layout->activate();
  const QRect frame = window->frameGeometry();
  const QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const int left = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
  const int top = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
  if (left != frame.left() || top != frame.top()) window->move(window->pos() + QPoint(left - frame.left(), top - frame.top()));
}

namespace {

// A caption of the layout and the box it must fit.
struct Caption {
  QLabel* label;
  QRect box;      // as laid out
  bool autoSize;  // sized to its text, which may reach up to its parent's edge
  int room;       // auto-sized: the parent's width, less its frame
  int textWidth;  // auto-sized: the width the text takes
};

bool Fits(const Caption& caption, double factor) {
  if (caption.autoSize) {
    return ScaledLength(caption.box.left(), factor) + caption.textWidth <= ScaledLength(caption.room, factor);
  }
  const int width = ScaledLength(caption.box.width(), factor);
  const int height = ScaledLength(caption.box.height(), factor);
  // The label's own measure: the lines it breaks its text into at that width.
  if (caption.label->wordWrap()) return caption.label->heightForWidth(width) <= height;
  return caption.label->sizeHint().width() <= width;
}

// Grows the layout of the form whose client area is "client" by the smallest factor for which
// every caption fits its box in the faces in use: the controls' places and sizes and the client
// area, while the fonts keep their sizes. Labels sized to their text keep that size. With the faces
// the layouts were made for, the factor is 1 and nothing moves.
void FitCaptions(QWidget* client) {
  ApplyDeferred();  // the captions as they are
  std::vector<Caption> captions;
  std::vector<QWidget*> controls;
  for (QWidget* widget : client->findChildren<QWidget*>()) {
    if (!widget->property(kControlProperty).toBool() || widget->isWindow()) continue;
    controls.push_back(widget);
    auto* label = qobject_cast<QLabel*>(widget);
    if (label == nullptr || label->text().isEmpty()) continue;
    const bool autoSize = label->property(kAutoSizeProperty).toBool();
    QWidget* parent = label->parentWidget();
    const int room = parent == client ? parent->width() : parent->width() - kFramedMargin;
    captions.push_back({label, label->geometry(), autoSize, room, label->width()});
  }
  const double factor = LayoutScale([&captions](double f) {
    return std::all_of(captions.begin(), captions.end(), [f](const Caption& c) { return Fits(c, f); });
  });
  if (factor == 1.0) return;
  for (QWidget* widget : controls) {
    const QRect at = widget->geometry();
    const bool keepSize = qobject_cast<QLabel*>(widget) != nullptr && widget->property(kAutoSizeProperty).toBool();
    widget->setGeometry(ScaledLength(at.left(), factor), ScaledLength(at.top(), factor),
                        keepSize ? at.width() : ScaledLength(at.width(), factor),
                        keepSize ? at.height() : ScaledLength(at.height(), factor));
  }
  client->setFixedSize(ScaledLength(client->width(), factor), ScaledLength(client->height(), factor));
}

}  // namespace

TForm::TForm(const char* name) : TWinControl(std::make_unique<Handle>()) { BuildWindow(*this, name, nullptr); }

TForm::TForm(const char* name, TForm& owner) : TWinControl(std::make_unique<Handle>()), FOwner(&owner) {
  BuildWindow(*this, name, owner.GetHandle().widget);
  owner.FOwned.push_back(this);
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
  handle.stayOnTop =
      QObject::connect(qApp, &QGuiApplication::applicationStateChanged, window, [window](Qt::ApplicationState state) {
        if (QWindow* shown = window->windowHandle()) {
          shown->setFlag(Qt::WindowStaysOnTopHint, state == Qt::ApplicationActive);
        }
      });
}

// The picture at its own size; at the other sizes the program's icon has (from the desktop's icon
// theme, drawn for each size), those, so that a task bar or a window switcher need not enlarge it.
void TForm::SetIcon(TXpm xpm) {
  const QPixmap picture(xpm);
  QIcon icon(picture);
  const QIcon program = QApplication::windowIcon();
  for (const QSize& size : program.availableSizes()) {
    if (size != picture.size()) icon.addPixmap(program.pixmap(size));
  }
  GetHandle().widget->setWindowIcon(icon);
}

void TForm::Show() {
  Handle& handle = GetHandle();
  QWidget* window = handle.widget;
  if (!handle.fitted) {
    handle.fitted = true;
    FitCaptions(handle.client);
  }
  if (FPosition == poScreenCenter) CentreOnScreen(window);
  KeepOnScreen(window);
  static_cast<FormWindow*>(window)->keepOnScreen = true;
  window->show();
  if (FPosition == poScreenCenter) CentreOnScreen(window);  // now with the frame the window got
  KeepOnScreen(window);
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

void TForm::PaintNow() {
  ApplyDeferred();
  // Paints at once, dispatching nothing: no input reaches the window meanwhile.
  GetHandle().widget->repaint();
}

void TForm::AcceptDrops(bool accept) { GetHandle().widget->setAcceptDrops(accept); }

}  // namespace quenlow::forms
