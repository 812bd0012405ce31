// What every implementation of the window framework does alike: the application object's dispatch
// of event handlers and its report of failures, the ownership of forms, the pace of a form's
// Update, and the hand-over of dropped files. The implementations only show and draw.
#include <utility>

#include "ui/forms/forms.h"
#include "ui/forms/report.h"

namespace quenlow::forms {

void TApplication::Dispatch(const TNotifyEvent& handler, TObject* sender) noexcept {
  try {
    if (handler) handler(sender);
  } catch (const std::exception& failure) {
    ShowException(failure);
  } catch (...) {
    ShowException(kUnknownFailure);
  }
}

void TApplication::ShowException(const std::exception& failure) noexcept { ShowException(FailureMessage(failure)); }

TForm::~TForm() {
  while (!FOwned.empty()) delete FOwned.back();  // each takes itself off the list
  if (FOwner != nullptr) std::erase(FOwner->FOwned, this);
}

void TForm::Update() {
  constexpr auto kFrame = std::chrono::milliseconds(33);
  const auto now = std::chrono::steady_clock::now();
  if (now - FLastPaint < kFrame) return;
  FLastPaint = now;
  PaintNow();
}

void TForm::SetOnDropFiles(TDropFilesEvent handler) {
  FOnDropFiles = std::move(handler);
  AcceptDrops(static_cast<bool>(FOnDropFiles));
}

void TForm::DropFiles(const std::vector<std::string>& files) {
  if (!FOnDropFiles || files.empty() || Application == nullptr) return;
  Application->Dispatch([this, &files](TObject* sender) { FOnDropFiles(sender, files); }, this);
}

}  // namespace quenlow::forms
