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
//        window-probe dialog-texts PART         a dialog's title, then its controls' texts (without '&'),
//                                               one a line
//        window-probe dialog-press PART TEXT    presses the dialog's button TEXT, once it is enabled
//        window-probe manifest FILE    the program's application manifest
//        window-probe has-font FAMILY  whether the system has that font (status 0) or not
//        window-probe version FILE     its version information, NAME=VALUE a line, and how many icons it has
// TITLE is matched whole; PART is any part of the title of a dialog (an installer's
// window, a message box), the topmost first; the commands that look for a window
// wait up to 20 s. Coordinates are the screen's own pixels, whatever its scale.
#include <windows.h>
#include <dwmapi.h>
#include <winver.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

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

// --- dialogs, and what a program file carries ---

struct DialogSearch {
    std::wstring part;
    HWND found = nullptr;
};

BOOL CALLBACK matchDialog(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<DialogSearch*>(data);
    wchar_t title[512];
    wchar_t windowClass[64];
    const int length = ::GetWindowTextW(window, title, 512);
    ::GetClassNameW(window, windowClass, 64);
    if (::IsWindowVisible(window) && std::wstring(windowClass) == L"#32770" &&
        std::wstring(title, static_cast<std::size_t>(length)).find(search->part) != std::wstring::npos) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND waitForDialog(const std::wstring& part)
{
    for (int tries = 0; tries < 200; ++tries) {
        DialogSearch search{part};
        ::EnumWindows(matchDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

// A control's text, asked of the window itself: GetWindowText gives only
// captions of another program's windows.
std::wstring textOf(HWND window)
{
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
        return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                          2000, &copied);
    text.resize(copied);
    std::wstring shown;
    for (const wchar_t c : text)
        if (c != L'&')
            shown += c;
    return shown;
}

BOOL CALLBACK collectControl(HWND control, LPARAM data)
{
    if (::IsWindowVisible(control))
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(control);
    return TRUE;
}

std::vector<HWND> controlsOf(HWND dialog)
{
    std::vector<HWND> controls;
    ::EnumChildWindows(dialog, collectControl, reinterpret_cast<LPARAM>(&controls));
    return controls;
}

int dialogTexts(const std::wstring& part)
{
    const HWND dialog = waitForDialog(part);
    if (!dialog)
        return 1;
    std::printf("%s\n", utf8Of(textOf(dialog)).c_str());
    for (const HWND control : controlsOf(dialog)) {
        const std::wstring text = textOf(control);
        if (!text.empty())
            std::printf("%s\n", utf8Of(text).c_str());
    }
    return 0;
}

// As a click does: the dialog hears that the button was pressed. Posted, so
// that a message box the press opens does not hold the probe.
int pressButton(const std::wstring& part, const std::wstring& label)
{
    for (int tries = 0; tries < 200; ++tries) {
        if (const HWND dialog = waitForDialog(part)) {
            for (const HWND control : controlsOf(dialog)) {
                if (::IsWindowEnabled(control) && textOf(control) == label) {
                    const int id = ::GetDlgCtrlID(control);
                    return ::PostMessageW(::GetParent(control), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                          reinterpret_cast<LPARAM>(control))
                               ? 0
                               : 1;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 1;
}

int CALLBACK fontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

int hasFont(const std::wstring& family)
{
    LOGFONTW font{};
    font.lfCharSet = DEFAULT_CHARSET;
    family.copy(font.lfFaceName, LF_FACESIZE - 1);
    bool found = false;
    const HDC screen = ::GetDC(nullptr);
    ::EnumFontFamiliesExW(screen, &font, fontFound, reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, screen);
    return found ? 0 : 1;
}

int manifestOf(const std::wstring& file)
{
    const HMODULE module =
        ::LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    constexpr WORD Manifest = 24;  // RT_MANIFEST, which MinGW-w64 spells only as narrow text
    const HRSRC resource = module ? ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(Manifest)) : nullptr;
    const HGLOBAL loaded = resource ? ::LoadResource(module, resource) : nullptr;
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    if (bytes)
        std::fwrite(bytes, 1, ::SizeofResource(module, resource), stdout);
    if (module)
        ::FreeLibrary(module);
    return bytes ? 0 : 1;
}

int versionOf(const std::wstring& file)
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
    std::vector<char> info(size);
    if (size == 0 || !::GetFileVersionInfoW(file.c_str(), 0, size, info.data()))
        return 1;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
        std::printf("FILEVERSION=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                    HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    if (!::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                          &length) ||
        length < sizeof *translation)
        return 1;
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
                                L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        wchar_t key[128];
        std::swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage,
                      name);
        wchar_t* value = nullptr;
        if (::VerQueryValueW(info.data(), key, reinterpret_cast<void**>(&value), &length) && value)
            std::printf("%s=%s\n", utf8Of(name).c_str(), utf8Of(value).c_str());
    }
    std::printf("icons=%u\n", ::ExtractIconExW(file.c_str(), -1, nullptr, nullptr, 0));
    return 0;
}

} // namespace

int main()
{
    // The screen's own pixels, not those Windows would scale for a program
    // unaware of the screen's scale.
    ::SetProcessDPIAware();
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    const std::wstring command = count > 1 ? argv[1] : L"";
    const std::wstring argument = count > 2 ? argv[2] : L"";
    if (command == L"dialog-texts" && count == 3)
        return dialogTexts(argument);
    if (command == L"dialog-press" && count == 4)
        return pressButton(argument, argv[3]);
    if (command == L"manifest" && count == 3)
        return manifestOf(argument);
    if (command == L"has-font" && count == 3)
        return hasFont(argument);
    if (command == L"version" && count == 3)
        return versionOf(argument);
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
        // none to ask (Wine 8), or it gives the whole window (Wine 10), it is
        // the window less those borders, as Windows reckons them.
        RECT frame = whole;
        if (FAILED(::DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame)) ||
            ::EqualRect(&frame, &whole)) {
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
