// The application: its message loop runs the events that tests post; error reports are recorded.
#include <utility>

#include "platform/memory/backend.h"

using memory::Desktop;
using memory::desktop;

struct TApplication::Impl {
  bool terminated = false;
};

TApplication::TApplication() : TComponent(nullptr), impl_(std::make_unique<Impl>()) {}
TApplication::~TApplication() { DestroyComponents(); }
void TApplication::Initialize() {}
void TApplication::Run() {
  if (mainForm_ != nullptr) mainForm_->Show();
  Desktop& d = desktop();
  while (!impl_->terminated && !d.events.empty()) {
    auto event = std::move(d.events.front());
    d.events.pop_front();
    event();
  }
}
void TApplication::Terminate() { impl_->terminated = true; }
bool TApplication::Terminated() const { return impl_->terminated; }
std::u16string TApplication::ExecutablePath() const { return desktop().executablePath; }

void TApplication::ShowException(const Exception& error) {
  Desktop& d = desktop();
  d.reports.push_back({Title(), error.Message(), true, mainForm_});
  if (d.whileReportOpen && !d.reportOpen) {
    d.reportOpen = true;
    d.whileReportOpen();
    d.reportOpen = false;
  }
}
