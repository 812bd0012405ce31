// The Qt implementation's shared helpers: display decoding, fonts and colours, control handles and
// the focus order.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMetaObject>
#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include "ui/forms/ansi.h"
#include "ui/forms/qt/private.h"

namespace quenlow::forms::qt {

namespace {

struct Deferred {
  QPointer<QWidget> widget;
  std::function<void()> apply;
};
// By widget and kind; the order of the work does not matter, as each entry touches its widget only.
std::map<std::pair<QWidget*, int>, Deferred>& DeferredWork() {
  static std::map<std::pair<QWidget*, int>, Deferred> work;
  return work;
}
bool flushPosted = false;

}  // namespace

void DeferUntilPaint(QWidget* widget, int kind, std::function<void()> apply) {
  DeferredWork()[{widget, kind}] = Deferred{widget, std::move(apply)};
  if (!flushPosted) {
    flushPosted = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { ApplyDeferred(); }, Qt::QueuedConnection);
  }
}

void ApplyDeferred() {
  flushPosted = false;
  std::map<std::pair<QWidget*, int>, Deferred> work;
  work.swap(DeferredWork());
  for (auto& [key, entry] : work) {
    if (entry.widget) entry.apply();
  }
}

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

namespace {

// The face for "name": itself when installed; else a face with Arial's metrics, which sets text at
// about the widths of the Windows faces the layouts were made for ("MS Sans Serif" among them), so
// that captions fit their boxes as laid out; else the desktop's sans-serif face, for which the
// window fits its layout to its captions when it first shows.
QString FaceFor(const QString& name) {
  if (QFontDatabase::hasFamily(name)) return name;
  for (const char* face : {"Liberation Sans", "Arimo", "Arial"}) {
    if (QFontDatabase::hasFamily(QString::fromLatin1(face))) return QString::fromLatin1(face);
  }
  static const QString sans = [] {
    QFont generic(QStringLiteral("Sans Serif"));
    generic.setStyleHint(QFont::SansSerif);
    return QFontInfo(generic).family();
  }();
  return sans;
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

}  // namespace

QFont MakeFont(const TFont& font) {
  QFont result(FaceFor(QString::fromStdString(font.Name)));
  result.setStyleHint(QFont::SansSerif);
  result.setPixelSize(font.Height);
  result.setBold(font.Bold);
  result.setItalic(font.Italic);
  result.setUnderline(font.Underline);
  return result;
}

QString LayoutFace() { return FaceFor(QStringLiteral("MS Sans Serif")); }

namespace {

// The relative luminance of a colour, as the contrast of two colours is reckoned from it.
double Luminance(const QColor& colour) {
  const auto linear = [](double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

}  // namespace

double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Readable(QColor text, QColor ground) {
  constexpr double kEnough = 4.5;
  if (Contrast(text, ground) >= kEnough) return text;
  // Towards white or towards black, whichever stands out more from the ground: one of the two
  // always reaches 4.5:1. Lighter: brighter first, then paler; darker: only darker, the hue kept.
  const bool lighter = Contrast(Qt::white, ground) >= Contrast(Qt::black, ground);
  int hue = 0, saturation = 0, value = 0;
  text.getHsv(&hue, &saturation, &value);
  while (Contrast(text, ground) < kEnough) {
    if (lighter) {
      if (value < 255) {
        ++value;
      } else if (saturation > 0) {
        --saturation;
      } else {
        break;
      }
    } else if (value > 0) {
      --value;
    } else {
      break;
    }
    text.setHsv(hue, saturation, value);
  }
  return text;
}

QColor MakeColor(TColor color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

std::unique_ptr<TControl::Handle> NewHandle(QWidget* widget, const char* name) {
  auto handle = std::make_unique<TControl::Handle>();
  widget->setObjectName(QString::fromUtf8(name));
  widget->setProperty(kControlProperty, true);
  handle->Set(widget);
  return handle;
}

std::vector<QWidget*> FocusOrder(QWidget* window) {
  auto* client = window->findChild<QWidget*>(QStringLiteral("client"), Qt::FindDirectChildrenOnly);
  std::vector<QWidget*> controls;
  AppendInTabOrder(client != nullptr ? client : window, controls);
  std::erase_if(controls, [](const QWidget* widget) { return (widget->focusPolicy() & Qt::TabFocus) != Qt::TabFocus; });
  return controls;
}

}  // namespace quenlow::forms::qt
