// The about box and the explanation window on the Win32 controls, opened from the Help menu as the
// user opens them and closed by OK, the keyboard or the title bar.
#include "gui.h"  // first: see handles.h

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ui/About.h"
#include "common/window_test.h"
#include "ui/main.h"
#include "ui/problem.h"

namespace quenlow {
namespace {

using gui::Modals;

HWND Of(const forms::TControl& control) { return control.GetHandle().hwnd; }

std::string ProblemText() { return gui::ReadBytes(QUENLOW_PROBLEM_TEXT); }

void PostKey(HWND window, WPARAM key) {
  PostMessageA(window, WM_KEYDOWN, key, 0);
  PostMessageA(window, WM_KEYUP, key, static_cast<LPARAM>(0xC0000000));
}

// The Help menu's two items: the keys that choose them (The Problem... is the first item and has no
// underlined letter), the window's title and client size.
struct Help {
  const char* keys;
  const char* title;
  int width, height;
  bool about;
};
const Help kAbout{"ha", "About Quenlow", 280, 172, true};
const Help kProblem{"h\r", "The Problem with the Convertor...", 362, 393, false};

class HelpWindowsTest : public gui::MainFormTest {
 protected:

  // Chooses the Help item and lets "answer" deal with the window it shows.
  void Choose(const Help& help, const std::function<void(HWND)>& answer) {
    Modals modals({[&answer](HWND modal) { answer(modal); }});
    gui::Choose(Of(*form), help.keys);
    gui::Settle(200);
    gui::ExpectAllAnswered(modals);
  }
};

TEST_F(HelpWindowsTest, EachChoiceShowsAFreshWindowAndFreesIt) {
  const struct {
    const char* what;
    const Help& help;
    void (*close)(HWND window, HWND ok);
  } cases[] = {
      {"about, OK", kAbout, [](HWND, HWND ok) { PostMessageA(ok, BM_CLICK, 0, 0); }},
      {"about, close button", kAbout, [](HWND w, HWND) { PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"problem, OK", kProblem, [](HWND, HWND ok) { PostMessageA(ok, BM_CLICK, 0, 0); }},
      {"problem, close button", kProblem, [](HWND w, HWND) { PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  HWND main = Of(*form);
  HWND before = nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND shown = nullptr;
    Choose(c.help, [&](HWND window) {
      shown = window;
      EXPECT_NE(window, before) << "a window of its own each time";
      EXPECT_EQ(gui::Text(window), c.help.title);
      EXPECT_EQ(GetWindow(window, GW_OWNER), main);
      EXPECT_FALSE(IsWindowEnabled(main)) << "the main window takes no input meanwhile";
      EXPECT_NE(GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << "always on top";
      EXPECT_EQ(GetWindowLongPtrA(window, GWL_STYLE) & WS_THICKFRAME, 0);
      EXPECT_NE(SendMessageA(window, WM_GETICON, ICON_BIG, 0), 0);
      RECT client, outer;
      GetClientRect(window, &client);
      GetWindowRect(window, &outer);
      EXPECT_EQ(client.right, forms::win32::Scaled(c.help.width));
      EXPECT_EQ(client.bottom, forms::win32::Scaled(c.help.height));
      // Centred on the screen.
      EXPECT_EQ(outer.left, std::max(0L, (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2));
      EXPECT_EQ(outer.top, std::max(0L, (GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2));

      HWND ok = nullptr;
      if (c.help.about) {
        ASSERT_NE(AboutBox, nullptr);
        EXPECT_EQ(Of(*AboutBox), window);
        ok = Of(AboutBox->btnOK);
        EXPECT_EQ(GetFocus(), ok) << "OK has the focus";
        EXPECT_EQ(gui::Text(Of(AboutBox->Product)), "Quenlow");
        EXPECT_EQ(gui::Text(Of(AboutBox->Version)), "Version: 1.00");
        EXPECT_EQ(gui::Text(Of(AboutBox->rxlblTamsell)), QUENLOW_SITE_CAPTION);
      } else {
        ASSERT_NE(Problem, nullptr);
        EXPECT_EQ(Of(*Problem), window);
        ok = Of(Problem->btnOK);
        HWND memo = Of(Problem->Memo1);
        EXPECT_EQ(GetFocus(), memo) << "the memo has the focus";
        // The text, from its first line on; lines end in CR LF in the edit control.
        std::string expected;
        for (const char ch : ProblemText()) {
          if (ch == '\n' && (expected.empty() || expected.back() != '\r')) expected += '\r';
          expected += ch;
        }
        EXPECT_EQ(gui::Text(memo), expected);
        EXPECT_EQ(SendMessageA(memo, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
        EXPECT_NE(GetWindowLongPtrA(memo, GWL_STYLE) & WS_VSCROLL, 0);
        EXPECT_EQ(GetWindowLongPtrA(memo, GWL_STYLE) & ES_READONLY, 0);
        // Typed text is gone the next time: the window is built afresh.
        PostMessageA(memo, WM_CHAR, 'Z', 0);
        gui::Settle(30);
        EXPECT_EQ(gui::Text(memo).front(), 'Z');
      }
      c.close(window, ok);
    });
    EXPECT_NE(shown, nullptr);
    EXPECT_FALSE(IsWindow(shown)) << "the window was freed";
    EXPECT_EQ(AboutBox, nullptr);
    EXPECT_EQ(Problem, nullptr);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(GetActiveWindow(), main) << "the main window is active again";
    before = shown;
  }
}

TEST_F(HelpWindowsTest, KeysOnOKAndInTheMemo) {
  const struct {
    const char* what;
    const Help& help;
    void (*keys)(HWND window);
  } cases[] = {
      {"about: Esc does nothing, then Enter on OK", kAbout,
       [](HWND window) {
         PostKey(GetFocus(), VK_ESCAPE);
         gui::Settle(50);
         EXPECT_TRUE(IsWindowVisible(window)) << "Esc does not close the about box";
         PostKey(GetFocus(), VK_RETURN);
       }},
      {"about: Space on OK", kAbout, [](HWND) { PostKey(GetFocus(), VK_SPACE); }},
      {"problem: Esc in the memo leaves the window as it is, Tab moves to OK, Esc there too, Enter closes",
       kProblem,
       [](HWND window) {
         HWND memo = GetFocus();
         ASSERT_EQ(memo, Of(Problem->Memo1));
         const std::string text = gui::Text(memo);
         HWND panel = GetParent(memo);
         PostKey(memo, VK_ESCAPE);
         PostMessageA(memo, WM_CHAR, 0x1B, 0);
         gui::Settle(100);
         EXPECT_TRUE(IsWindowVisible(window));
         if (!IsWindow(memo) || !IsWindow(panel)) {
           ADD_FAILURE() << "Esc destroyed the memo";
           PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);  // the only way left to close it
           return;
         }
         EXPECT_TRUE(IsWindowVisible(memo));
         EXPECT_TRUE(IsWindow(panel));
         EXPECT_EQ(Of(Problem->Memo1), memo);
         EXPECT_EQ(gui::Text(memo), text) << "Esc changed the text";
         EXPECT_EQ(GetFocus(), memo);
         PostKey(memo, VK_TAB);
         gui::Settle(50);
         EXPECT_EQ(GetFocus(), Of(Problem->btnOK));
         PostKey(GetFocus(), VK_ESCAPE);
         gui::Settle(50);
         EXPECT_TRUE(IsWindowVisible(window)) << "Esc on OK closed the window";
         PostKey(GetFocus(), VK_RETURN);
       }},
      {"problem: Enter makes a new line, Tab moves to OK, Enter closes", kProblem,
       [](HWND window) {
         HWND memo = GetFocus();
         PostKey(memo, VK_RETURN);
         gui::Settle(50);
         EXPECT_TRUE(IsWindowVisible(window));
         EXPECT_EQ(gui::Text(memo).substr(0, 2), "\r\n") << "Enter starts a new line";
         PostKey(memo, VK_TAB);
         gui::Settle(50);
         EXPECT_EQ(GetFocus(), Of(Problem->btnOK)) << "Tab moves the focus on";
         PostKey(GetFocus(), VK_RETURN);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND shown = nullptr;
    Choose(c.help, [&](HWND window) {
      shown = window;
      c.keys(window);
    });
    EXPECT_FALSE(IsWindow(shown)) << "closed and freed";
  }
}

TEST_F(HelpWindowsTest, TheLinkHandsItsTargetToTheShell) {
  for (const INT_PTR result : {INT_PTR{42}, INT_PTR{SE_ERR_NOASSOC}}) {
    SCOPED_TRACE(result == 42 ? "a browser is registered" : "no program for web addresses");
    gui::ShellSeam shell;
    shell.result = result;
    Choose(kAbout, [&](HWND window) {
      HWND link = Of(AboutBox->rxlblTamsell);
      // The hand pointer over it.
      SendMessageA(link, WM_SETCURSOR, reinterpret_cast<WPARAM>(link), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
      EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_HAND));
      // The hint, by the tooltip of the window.
      HWND tooltip = AboutBox->GetHandle().tooltip;
      ASSERT_NE(tooltip, nullptr);
      char hint[128] = {};
      TTTOOLINFOA tool{};
      tool.cbSize = TTTOOLINFOA_V2_SIZE;
      tool.hwnd = window;
      tool.uId = reinterpret_cast<UINT_PTR>(link);
      tool.lpszText = hint;
      SendMessageA(tooltip, TTM_GETTEXTA, sizeof hint, reinterpret_cast<LPARAM>(&tool));
      EXPECT_STREQ(hint, "Click to launch browser to Orvantis' Website");
      const LOGFONTA font = [&] {
        LOGFONTA f{};
        GetObjectA(reinterpret_cast<HFONT>(SendMessageA(link, WM_GETFONT, 0, 0)), sizeof f, &f);
        return f;
      }();
      EXPECT_TRUE(font.lfUnderline);
      EXPECT_EQ(font.lfWeight, FW_BOLD);

      // A click: pressed and released over the label.
      PostMessageA(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
      PostMessageA(link, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
      gui::Settle(50);
      ASSERT_EQ(shell.calls.size(), 1u);
      const gui::ShellCall& call = shell.calls[0];
      EXPECT_EQ(call.owner, window);
      EXPECT_EQ(call.verb, "open");
      EXPECT_EQ(call.file, QUENLOW_LINK_URL);
      EXPECT_FALSE(call.parameters);
      EXPECT_FALSE(call.directory);
      EXPECT_EQ(call.show, SW_SHOWNORMAL);
      EXPECT_TRUE(IsWindowVisible(window)) << "the about box stays open";

      // Pressed over the label but released elsewhere: no click.
      PostMessageA(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
      PostMessageA(link, WM_LBUTTONUP, 0, MAKELPARAM(3000, 3));
      gui::Settle(50);
      EXPECT_EQ(shell.calls.size(), 1u);
      PostMessageA(Of(AboutBox->btnOK), BM_CLICK, 0, 0);
    });
  }
}

}  // namespace
}  // namespace quenlow
