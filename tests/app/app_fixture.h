// The program on the in-memory desktop: each test starts it afresh through its real entry.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "monitor/monitor.h"
#include "platform/entry.h"
#include "platform/memory/memory_platform.h"
#include "ui/tray.h"
#include "ui/unit1.h"

inline constexpr unsigned kTick = 500;
inline const std::u16string kPinganLine = u"股票：平安银行       代码： 000001";

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory::ResetPlatform();
    memory::SetExecutablePath(u"C:\\Program Files\\Clipstock\\Clipstock.exe");
    ClipText.clear();
    MonitorState = 0;  // start-up must set it
    WindowShown = false;
    Form1 = nullptr;
  }
  void TearDown() override {
    memory::ResetPlatform();
    Form1 = nullptr;
  }

  // Runs the program's entry; the message loop returns once no event is left.
  static void StartProgram() { ProgramMain(); }

  static void StartMonitoring() {
    Form1->Button1->Click();
    ASSERT_TRUE(Form1->Timer1->Enabled());
  }

  static std::vector<std::u16string> MemoLines() { return Form1->Memo1->Lines().ToVector(); }
  static std::size_t ReportCount() { return memory::Reports().size(); }
};
