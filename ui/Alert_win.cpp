#include "Alert.h"

#include <QWidget>

#include <windows.h>
#include <uiautomation.h>

namespace {

// Taken from UI Automation's library at run time, as Qt takes the rest.
template <typename Function>
Function uiAutomation(const char* name)
{
    const HMODULE library = ::LoadLibraryW(L"uiautomationcore.dll");
    return library ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name))) : nullptr;
}

} // namespace

void raiseAlert(QWidget* box)
{
    using HostProvider = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
    using RaiseEvent = HRESULT(WINAPI*)(IRawElementProviderSimple*, EVENTID);
    static const auto hostProvider = uiAutomation<HostProvider>("UiaHostProviderFromHwnd");
    static const auto raiseEvent = uiAutomation<RaiseEvent>("UiaRaiseAutomationEvent");
    if (!hostProvider || !raiseEvent)
        return;
    // The window's host provider stands for Qt's own one: UI Automation
    // joins the two into the element for the window.
    IRawElementProviderSimple* provider = nullptr;
    if (FAILED(hostProvider(reinterpret_cast<HWND>(box->winId()), &provider)) || !provider)
        return;
    raiseEvent(provider, UIA_SystemAlertEventId);
    provider->Release();
}
