// Looks at the program's windows from outside, as Windows shows them, for the
// tests that run under Wine.
// Usage: window-probe rect TITLE       the window's frame as Windows 10 and 11 show it, and its client
//                                      area's origin: X Y WIDTH HEIGHT CLIENT-X CLIENT-Y; then the
//                                      whole window rectangle, invisible borders included: X Y WIDTH HEIGHT
//        window-probe gone TITLE       waits until no window has that title
//        window-probe close TITLE      asks the window to close, as its close button does
//        window-probe clipboard        the clipboard's text
//        window-probe shortcut FILE    the program a shortcut (.lnk) starts
//        window-probe reason CODE      Windows' own text for an error code
// TITLE is matched whole; the commands that look for a window wait up to 20 s.
#include <windows.h>
#include <dwmapi.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::string utf8Of(const std::wstring& text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                              nullptr);
    return result;
}

struct Search {
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK match(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<Search*>(data);
    wchar_t title[512];
    const int length = ::GetWindowTextW(window, title, 512);
    if (::IsWindowVisible(window) && std::wstring(title, static_cast<std::size_t>(length)) == search->title) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND findWindow(const std::wstring& title)
{
    Search search{title};
    ::EnumWindows(match, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND waitForWindow(const std::wstring& title, bool present)
{
    for (int tries = 0; tries < 200; ++tries) {
        const HWND window = findWindow(title);
        if ((window != nullptr) == present)
            return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return present ? nullptr : findWindow(title);
}

int clipboardText()
{
    if (!::OpenClipboard(nullptr))
        return 1;
    const HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
    const auto* text = data ? static_cast<const wchar_t*>(::GlobalLock(data)) : nullptr;
    if (text) {
        std::fputs(utf8Of(text).c_str(), stdout);
        ::GlobalUnlock(data);
    }
    ::CloseClipboard();
    return text ? 0 : 1;
}

int shortcutTarget(const std::wstring& file)
{
    ::CoInitialize(nullptr);
    IShellLinkW* link = nullptr;
    IPersistFile* persist = nullptr;
    wchar_t target[MAX_PATH] = {};
    const bool read = SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                                   reinterpret_cast<void**>(&link))) &&
                      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
                      SUCCEEDED(persist->Load(file.c_str(), STGM_READ)) &&
                      SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, 0));
    if (persist)
        persist->Release();
    if (link)
        link->Release();
    if (read)
        std::printf("%s\n", utf8Of(target).c_str());
    return read ? 0 : 1;
}

} // namespace

int main()
{
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    const std::wstring command = count > 1 ? argv[1] : L"";
    const std::wstring argument = count > 2 ? argv[2] : L"";
    if (command == L"clipboard")
        return clipboardText();
    if (command == L"shortcut" && count == 3)
        return shortcutTarget(argument);
    if (command == L"reason" && count == 3) {
        wchar_t* message = nullptr;
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(std::stoul(argument)), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
        std::printf("%s\n", length ? utf8Of(std::wstring(message, length)).c_str() : "");
        ::LocalFree(message);
        return length ? 0 : 1;
    }
    if (command == L"gone" && count == 3)
        return waitForWindow(argument, false) ? 1 : 0;
    const HWND window = count == 3 ? waitForWindow(argument, true) : nullptr;
    if (command == L"rect" && window) {
        RECT whole{};
        POINT client{0, 0};
        ::GetWindowRect(window, &whole);
        ::ClientToScreen(window, &client);
        // Windows 10 and 11 draw no resizing border at the sides and bottom: the
        // frame the user sees is the desktop window manager's. Where there is
        // none to ask (Wine), it is the window less those borders, as Windows
        // reckons them.
        RECT frame = whole;
        if (FAILED(::DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame))) {
            const int border = ::GetSystemMetrics(SM_CXSIZEFRAME) + ::GetSystemMetrics(SM_CXPADDEDBORDER);
            frame = {whole.left + border, whole.top, whole.right - border, whole.bottom - border};
        }
        std::printf("%ld %ld %ld %ld %ld %ld %ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left,
                    frame.bottom - frame.top, client.x, client.y, whole.left, whole.top, whole.right - whole.left,
                    whole.bottom - whole.top);
        return 0;
    }
    if (command == L"close" && window)
        return ::PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    std::fputs("window-probe: no such window, or usage: window-probe rect|gone|close TITLE | clipboard | shortcut FILE\n",
               stderr);
    return 2;
}
