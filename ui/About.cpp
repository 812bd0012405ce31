#include "ui/About.h"

#include "ui/pictures.h"

// The two addresses of the link label, set when the program is built (see ui/CMakeLists.txt).
#ifndef QUENLOW_SITE_CAPTION
#error "QUENLOW_SITE_CAPTION: the site address the link label shows"
#endif
#ifndef QUENLOW_LINK_URL
#error "QUENLOW_LINK_URL: the address the link label opens"
#endif

namespace quenlow {

TAboutBox* AboutBox = nullptr;

namespace {

constexpr char kSiteCaption[] = QUENLOW_SITE_CAPTION;
constexpr char kLinkTarget[] = QUENLOW_LINK_URL;

// In the ANSI code page: 0xA9 is the copyright sign.
constexpr char kCopyright[] = "Copyright \xA9 2026 Orvantis. All rights reserved.";

}  // namespace

TAboutBox::TAboutBox(forms::TForm& owner) : TForm("AboutBox", owner) {
  SetCaption("About Quenlow");
  SetClientSize(280, 172);
  SetFormStyle(forms::fsStayOnTop);
  SetPosition(forms::poScreenCenter);
  SetIcon(kProgramIcon);
  SetFormFont(forms::TFont{"System", 13, false, false});

  Panel1.SetBounds(8, 8, 263, 126);
  Panel1.SetBevelOuter(forms::bvLowered);
  Panel1.SetBevelInner(forms::bvRaised);
  Panel1.SetTabOrder(0);

  ProgramIcon.SetBounds(19, 17, 43, 39);
  ProgramIcon.SetPicture(kAboutPicture);

  // Black on the usual light button face; in the colours of the desktop, its window text.
  const forms::TFont textFont{"MS Sans Serif", 11, true, false, false, forms::clWindowText};
  const struct {
    forms::TLabel& label;
    const char* caption;
    int left, top, width;
  } texts[] = {
      {Product, "Quenlow", 61, 22, 198}, {Version, "Version: 1.00", 110, 42, 76}, {Copyright, kCopyright, 12, 80, 240}};
  // Each label takes its size from its caption.
  for (const auto& t : texts) {
    t.label.SetFont(textFont);
    t.label.SetBounds(t.left, t.top, t.width, 13);
    t.label.SetCaption(t.caption);
  }

  rxlblTamsell.SetFont(forms::TFont{"MS Sans Serif", 11, true, false, true, forms::clGreen});
  rxlblTamsell.SetCursor(forms::crHandPoint);
  rxlblTamsell.SetHint("Click to launch browser to Orvantis' Website");
  rxlblTamsell.SetBounds(38, 96, 187, 13);
  rxlblTamsell.SetCaption(kSiteCaption);
  rxlblTamsell.OnClick = [this](forms::TObject* sender) { rxlblTamsellClick(sender); };

  btnOK.SetFont(textFont);
  btnOK.SetBounds(103, 141, 75, 25);
  btnOK.SetCaption("OK");
  btnOK.SetModalResult(forms::mrOk);
  btnOK.SetTabOrder(1);

  FormCreate(this);
}

void TAboutBox::FormCreate(forms::TObject* /*Sender*/) {}

void TAboutBox::rxlblTamsellClick(forms::TObject* /*Sender*/) { (void)forms::OpenURL(kLinkTarget); }

void TAboutBox::RunModal() { ShowModal(); }

}  // namespace quenlow
