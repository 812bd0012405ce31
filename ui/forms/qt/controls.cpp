// The controls of the Qt implementation: labels, buttons, panels, pictures, memos, list boxes, group
// boxes, progress bars and bevels, each on the Qt widget that draws it.
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QVariant>

#include <functional>
#include <utility>

#include "ui/forms/qt/private.h"

namespace quenlow::forms {

using namespace qt;

namespace {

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
  // A colour of its own (the about box's green link), made readable on the desktop's window colour,
  // a dark one too.
  QPalette palette = widget->palette();
  const QColor colour = Readable(MakeColor(font.Color), palette.color(QPalette::Window));
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
    palette.setColor(role, colour);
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

namespace {

// Gives an auto-sized label the size of its text. An empty caption keeps the height of one line and
// a sliver of width, so the label stays put.
void SizeLabel(QLabel& label, bool empty) {
  const QFontMetrics metrics(label.font());
  const int width = empty ? 3 : label.sizeHint().width();
  label.resize(width, metrics.height());
}

}  // namespace

TCustomLabel::TCustomLabel(TWinControl& parent, const char* name)
    : TControl(NewHandle(new QLabel(ContainerOf(parent)), name)) {
  auto* label = As<QLabel>(*this);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setFocusPolicy(Qt::NoFocus);
  label->setProperty(kAutoSizeProperty, FAutoSize);
  AdjustSize();
}

// The label takes the text, and the size it needs, when it is next painted, not at each call: a run
// that names file after file lays out one caption per paint, the one the user would see anyway.
void TCustomLabel::SetCaption(std::string caption) {
  FCaption = std::move(caption);
  QLabel* const label = As<QLabel>(*this);
  auto apply = [label = QPointer<QLabel>(label), text = Display(FCaption), size = FAutoSize,
                empty = FCaption.empty()] {
    QLabel* const alive = label.data();
    if (alive == nullptr) return;
    alive->setText(text);
    if (size) SizeLabel(*alive, empty);
  };
  DeferUntilPaint(label, 0, std::move(apply));
}

void TCustomLabel::SetAutoSize(bool autoSize) {
  FAutoSize = autoSize;
  As<QLabel>(*this)->setProperty(kAutoSizeProperty, autoSize);
  ApplyDeferred();
  AdjustSize();
}

void TCustomLabel::SetWordWrap(bool wordWrap) { As<QLabel>(*this)->setWordWrap(wordWrap); }

void TCustomLabel::AdjustSize() {
  if (FAutoSize) SizeLabel(*As<QLabel>(*this), FCaption.empty());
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

TImage::TImage(TWinControl& parent, const char* name) : TControl(NewHandle(new QLabel(ContainerOf(parent)), name)) {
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

namespace {

// Selects row "index" of "list" (none for -1 or a row it does not have) and scrolls it into view,
// unless it is the row selected already.
void SelectRow(QListWidget& list, int index) {
  const QModelIndexList selected = list.selectionModel()->selectedIndexes();
  if (index == (selected.isEmpty() ? -1 : selected.first().row())) return;
  if (index < 0 || index >= list.count()) {
    list.clearSelection();
    return;
  }
  list.setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  if (QListWidgetItem* current = list.currentItem()) list.scrollToItem(current);
}

}  // namespace

// The row is selected, and scrolled to, when the list is next painted: a run that selects row after
// row changes the view once per paint, to the row selected last, as the user would see it anyway.
void TListBox::SetItemIndex(int index) {
  auto* list = As<QListWidget>(*this);
  DeferUntilPaint(list, 0, [list = QPointer<QListWidget>(list), index] {
    if (QListWidget* const alive = list.data()) SelectRow(*alive, index);
  });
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

// The bar takes its range and position when it is next painted (in the message loop or in
// TForm::Update), not at each step: a run that steps it file after file changes it once per paint.
void TProgressBar::Show() {
  auto* bar = As<QProgressBar>(*this);
  DeferUntilPaint(bar, 0, [bar = QPointer<QProgressBar>(bar), min = FMin, max = FMax, position = FPosition] {
    QProgressBar* const alive = bar.data();
    if (alive == nullptr) return;
    // Qt's bar repaints itself at once when its value changes much; with updates held back it is
    // only marked for painting.
    alive->setUpdatesEnabled(false);
    if (max > min) {
      alive->setRange(min, max);
      alive->setValue(position);
    } else {
      alive->setRange(0, 1);  // an empty range would make Qt's bar show "busy"
      alive->setValue(0);
    }
    alive->setUpdatesEnabled(true);
  });
}

// ---- TBevel

TBevel::TBevel(TWinControl& parent, const char* name) : TControl(NewHandle(new QFrame(ContainerOf(parent)), name)) {
  auto* frame = As<QFrame>(*this);
  frame->setFrameShape(QFrame::Box);
  frame->setFrameShadow(QFrame::Sunken);
}

}  // namespace quenlow::forms
