#include "Alert.h"

#include <QWidget>

#include <windows.h>
#include <uiautomation.h>

void raiseAlert(QWidget* box)
{
    if (!UiaClientsAreListening())
        return;
    // The window's host provider stands for Qt's own one: UI Automation
    // joins the two into the element for the window.
    IRawElementProviderSimple* provider = nullptr;
    if (FAILED(UiaHostProviderFromHwnd(reinterpret_cast<HWND>(box->winId()), &provider)) || !provider)
        return;
    UiaRaiseAutomationEvent(provider, UIA_SystemAlertEventId);
    provider->Release();
}
