// Names and descriptions for screen readers, where a control's window text says nothing of what
// it is (an edit's text is its content; a list box has none): dynamic annotation through oleacc's
// IAccPropServices (Windows 7 and later). It is made through COM, so the program imports nothing
// from oleacc.dll; where it cannot be made, the controls keep the system's own names.
#include "platform/win32/backend.h"

// After the backend's header, which must come before <windows.h>; <initguid.h> makes oleacc's
// GUIDs defined here rather than linked from oleacc's import library.
#include <initguid.h>
#include <oleacc.h>

namespace win32 {

namespace {

IAccPropServices* Services() {
  static IAccPropServices* const services = [] {
    IAccPropServices* made = nullptr;
    // The GUI thread's apartment; a thread that already has one keeps it.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com) && com != RPC_E_CHANGED_MODE) return made;
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                reinterpret_cast<void**>(&made))))
      made = nullptr;
    return made;
  }();
  return services;
}

const MSAAPROPID kAnnotated[] = {PROPID_ACC_NAME, PROPID_ACC_DESCRIPTION};

}  // namespace

void AnnotateAccessibility(HWND window, std::u16string_view name, std::u16string_view description) {
  IAccPropServices* services = Services();
  if (services == nullptr || window == nullptr) return;
  services->ClearHwndProps(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kAnnotated,
                           static_cast<int>(std::size(kAnnotated)));
  const std::u16string_view texts[] = {name, description};
  for (std::size_t i = 0; i < std::size(kAnnotated); ++i) {
    if (texts[i].empty()) continue;
    const std::wstring text = Wide(texts[i]);
    services->SetHwndPropStr(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kAnnotated[i], text.c_str());
  }
}

void ClearAccessibility(HWND window) { AnnotateAccessibility(window, {}, {}); }

}  // namespace win32
