// Reads the running window through UI Automation, as Windows' screen readers
// (Narrator, NVDA, JAWS) do, and checks what a user without sight is told:
// the controls' names, where the focus starts and how Tab moves it, that a
// draw started by a real click is announced, and that the error box is read
// as an alert whose message, icon and button can be heard.
// Usage: screen-reader-client TRACE
// TRACE is the program's own Wine log, written with WINEDEBUG=+uiautomation.
// Wine takes a notification or an alert from the program but does not pass
// it on: its log shows what it was given. An event that reaches this client
// counts too, as it does on Windows, where TRACE may be "-".
// Prints a line a check ("ok   ..." or "FAIL ...") and what it heard ("  ..."),
// then "N passed, N failed"; the status is 1 if any check failed.
#include <windows.h>
#include <uiautomation.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// These texts are compared whole, with ==, so a single changed letter in the program's caption,
// labels or messages fails the checks that use them.
const std::wstring Caption = L"Фрактал Мадельброта";
const std::wstring BoxCaption = L"mandelbrot";
const std::wstring Button = L"Рисовать";
const std::wstring Announcement = L"Рисунок готов. Множество Мандельброта: p от -1 до 0, q от -1 до 1";
const std::wstring Message = L"'abc' is not a valid floating point value.";
// The entries in the window's Tab order, after the button.
const std::vector<std::wstring> Entries = {L"Pmin", L"Pmax", L"Qmin", L"Qmax"};

// The first call only measures, the second writes. As the length is passed, no terminating null is
// counted or written: "Рисовать", 8 letters, gives 16 bytes. An empty or unconvertible text
// measures 0 and comes back as an empty string.
std::string utf8Of(const std::wstring& text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string result(static_cast<std::size_t>(std::max(size, 0)), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                              nullptr);
    return result;
}

// Changed by check() alone, which runs on the main thread and not in the event handlers, so plain
// ints will do.
int passed = 0, failed = 0;

// Hands `ok` back so that a caller can stop where its next steps need what was checked. `seen` is
// printed only when the check fails.
bool check(const std::string& what, bool ok, const std::wstring& seen = L"")
{
    // The joined string is a temporary that lives until the end of this statement, so its c_str()
    // stays valid while printf reads it.
    std::printf("%s%s%s\n", ok ? "ok   " : "FAIL ", what.c_str(), ok || seen.empty() ? "" : (": " + utf8Of(seen)).c_str());
    std::fflush(stdout);
    ++(ok ? passed : failed);
    return ok;
}

void note(const std::wstring& text)
{
    std::printf("  %s\n", utf8Of(text).c_str());
    std::fflush(stdout);
}

// Asks at once, then after each 100 ms sleep. Only the sleeps count towards the limit, so a slow
// `done` makes the wait longer: the default of 10000 allows 100 questions and a last one. Callers
// let `done` store what it found in captured variables.
bool waitFor(const std::function<bool()>& done, int milliseconds = 10000)
{
    for (int waited = 0; waited < milliseconds; waited += 100) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

// A COM reference that lets go of what it holds.
template <typename T>
class Ref {
public:
    Ref() = default;
    // A copy takes a reference of its own, so each Ref releases exactly one.
    Ref(const Ref& other) : p_(other.p_) { if (p_) p_->AddRef(); }
    // `other` is taken by value: it arrives already counted, and after the swap it carries the old
    // pointer away and releases it. Assigning a Ref to itself works for the same reason.
    Ref& operator=(Ref other) { std::swap(p_, other.p_); return *this; }
    ~Ref() { if (p_) p_->Release(); }
    // For COM calls that return an interface through a pointer. They overwrite the pointer without
    // releasing it, so what was held is let go first. The reference they store is already counted,
    // and the destructor gives it back.
    T** out() { *this = Ref(); return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// --- what the program's Wine log shows it gave Wine ------------------------

// A string as Wine's log writes it (L"..." with \XXXX for what is not
// printable ASCII), from its first character after L".
std::wstring wineString(const std::string& line, std::size_t from)
{
    std::wstring text;
    // Stops at the closing quote. An escaped quote does not end the text, since the character
    // after a backslash is consumed further down.
    for (std::size_t i = from; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] != '\\' || i + 1 >= line.size()) {
            // The cast through unsigned char keeps a byte above 127 from turning negative and
            // widening into a wrong character.
            text += static_cast<wchar_t>(static_cast<unsigned char>(line[i]));
            continue;
        }
        // What follows the backslash decides: n, r and t are control characters, a hex digit
        // begins a four-digit code, and anything else, such as a quote or a second backslash,
        // stands for itself.
        const char c = line[++i];
        if (c == 'n') text += L'\n';
        else if (c == 'r') text += L'\r';
        else if (c == 't') text += L'\t';
        else if (std::isxdigit(static_cast<unsigned char>(c)) && i + 3 < line.size()) {
            // For \0420, `i` is on the first 0: "0420" is read as hex 0x420, the letter Р.
            // Skipping 3 here and 1 in the loop's own step lands just after the code.
            text += static_cast<wchar_t>(std::stoul(line.substr(i, 4), nullptr, 16));
            i += 3;
        } else text += static_cast<wchar_t>(c);
    }
    return text;
}

class WineLog {
public:
    explicit WineLog(std::string path) : path_(std::move(path)) {}
    bool present() const { return path_ != "-"; }
    // From here on, only what is written after now is looked at.
    void mark()
    {
        // Opened at its end, so tellg() gives the size in bytes, which since() later seeks to. If
        // the file cannot be opened the mark is 0, and the log is read from its beginning.
        std::ifstream file(path_, std::ios::binary | std::ios::ate);
        start_ = file ? static_cast<std::streamoff>(file.tellg()) : 0;
    }
    // The texts of the notifications the program raised since the mark.
    std::vector<std::wstring> notifications() const
    {
        std::vector<std::wstring> texts;
        for (const std::string& line : since()) {
            const std::size_t call = line.find("UiaRaiseNotificationEvent");
            // Takes the first L"..." after the call's name. A line without the call passes npos
            // on, so the test below drops it along with a line that has no string.
            const std::size_t text = call == std::string::npos ? call : line.find("L\"", call);
            if (text != std::string::npos)
                texts.push_back(wineString(line, text + 2));
        }
        return texts;
    }
    bool raised(int eventId) const
    {
        // The id must be the last argument, closed by its bracket: the system alert is looked for
        // as ", 20023)", which a longer number that merely starts with the same digits does not
        // match.
        const std::string call = "UiaRaiseAutomationEvent (";
        const std::string id = ", " + std::to_string(eventId) + ")";
        const std::vector<std::string> lines = since();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            const std::size_t at = line.find(call);
            return at != std::string::npos && line.find(id, at) != std::string::npos;
        });
    }

private:
    // The lines that name the calls looked for, written since the mark.
    std::vector<std::string> since() const
    {
        // The file is opened and read anew on each call, because the program goes on writing while
        // waitFor polls. With no log the list is empty, so notifications() and raised() find
        // nothing.
        std::vector<std::string> lines;
        if (!present())
            return lines;
        std::ifstream file(path_, std::ios::binary);
        file.seekg(start_);
        for (std::string line; std::getline(file, line);)
            if (line.find("UiaRaise") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    std::string path_;
    std::streamoff start_ = 0;
};

// --- what reaches this client ----------------------------------------------

struct Heard {
    // UI Automation calls the handlers on other threads while the checks read on the main one. The
    // lists are read and written only through add() and copy(), which hold this lock; new code
    // should keep to them.
    std::mutex lock;
    std::vector<std::wstring> notifications;
    std::vector<std::wstring> alerts;
    std::vector<std::wstring> focus;

    void add(std::vector<std::wstring>& to, std::wstring text)
    {
        const std::lock_guard<std::mutex> hold(lock);
        to.push_back(std::move(text));
    }
    // Returns a snapshot that can be searched without the lock. Texts are only ever appended, so a
    // size taken earlier still marks where the newer ones begin.
    std::vector<std::wstring> copy(const std::vector<std::wstring>& of)
    {
        const std::lock_guard<std::mutex> hold(lock);
        return of;
    }
};

// The BSTR belongs to the caller, so it is freed here; SysFreeString accepts null. A failed
// question gives an empty name, the same as a control that has none.
std::wstring nameOf(IUIAutomationElement* element)
{
    BSTR name = nullptr;
    std::wstring result;
    if (SUCCEEDED(element->get_CurrentName(&name)) && name)
        result.assign(name, ::SysStringLen(name));
    ::SysFreeString(name);
    return result;
}

template <typename Interface>
class Handler : public Interface {
public:
    // Only a reference is kept, so the Heard must outlive the handler's registration. run() owns
    // it and removes all handlers before it returns.
    explicit Handler(Heard& heard) : heard_(heard) {}
    virtual ~Handler() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        // Answers for IUnknown and the one event interface only. Any other request must set the
        // pointer to null and return E_NOINTERFACE, as COM demands.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface)) {
            *object = static_cast<Interface*>(this);
            // The pointer handed out is a new reference, which the receiver will release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The new count is kept in a local because the object, and count_ with it, may be gone by
        // the time of the return.
        const ULONG left = --count_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    Heard& heard_;

private:
    // Starts at 1, the reference of whoever calls new; run() gives it back with Release(). Atomic,
    // since COM may count from several threads.
    std::atomic<ULONG> count_{1};
};

class NotificationHandler : public Handler<IUIAutomationNotificationEventHandler> {
public:
    using Handler::Handler;
    HRESULT STDMETHODCALLTYPE HandleNotificationEvent(IUIAutomationElement*, NotificationKind, NotificationProcessing,
                                                      BSTR text, BSTR) override
    {
        // A notification without text is kept as an empty string, so it still shows in what was
        // heard. The BSTR is an input argument and is not freed here.
        heard_.add(heard_.notifications, text ? std::wstring(text, ::SysStringLen(text)) : std::wstring());
        return S_OK;
    }
};

class AlertHandler : public Handler<IUIAutomationEventHandler> {
public:
    using Handler::Handler;
    HRESULT STDMETHODCALLTYPE HandleAutomationEvent(IUIAutomationElement* sender, EVENTID id) override
    {
        if (id == UIA_SystemAlertEventId)
            heard_.add(heard_.alerts, sender ? nameOf(sender) : std::wstring());
        return S_OK;
    }
};

class FocusHandler : public Handler<IUIAutomationFocusChangedEventHandler> {
public:
    using Handler::Handler;
    HRESULT STDMETHODCALLTYPE HandleFocusChangedEvent(IUIAutomationElement* sender) override
    {
        // Wine also tells of each window that becomes active; the focus is
        // on a control inside it.
        CONTROLTYPEID type = 0;
        // An element whose type cannot be read is left out too, so the last entry in the list is
        // the last control known to have taken the focus.
        if (sender && SUCCEEDED(sender->get_CurrentControlType(&type)) && type != UIA_WindowControlTypeId &&
            type != UIA_PaneControlTypeId)
            heard_.add(heard_.focus, nameOf(sender));
        return S_OK;
    }
};

// --- the tree ----------------------------------------------------------------

struct Control {
    // `type` and `name` are as they were when the tree was searched, while `element` is a live
    // reference that can still be asked for its focus or its place on the screen.
    Ref<IUIAutomationElement> element;
    CONTROLTYPEID type = 0;
    std::wstring name;
};

// Every control under `top`, as one search (Wine has no tree walkers).
std::vector<Control> controlsOf(IUIAutomation* automation, IUIAutomationElement* top)
{
    // Descendants leave out `top` itself. If the search fails the list is empty, so the checks on
    // it fail with nothing seen instead of the client stopping.
    std::vector<Control> found;
    Ref<IUIAutomationCondition> all;
    Ref<IUIAutomationElementArray> elements;
    if (FAILED(automation->CreateTrueCondition(all.out())) ||
        FAILED(top->FindAll(TreeScope_Descendants, all.get(), elements.out())) || !elements)
        return found;
    int length = 0;
    elements->get_Length(&length);
    for (int i = 0; i < length; ++i) {
        Control control;
        if (FAILED(elements->GetElement(i, control.element.out())) || !control.element)
            continue;
        // If this call fails the type stays 0, which matches none of the control types looked for.
        control.element->get_CurrentControlType(&control.type);
        control.name = nameOf(control.element.get());
        found.push_back(control);
    }
    return found;
}

std::vector<std::wstring> namesOf(const std::vector<Control>& controls, CONTROLTYPEID type)
{
    // Duplicates are kept, so comparing with a list of one name also checks that there is only one
    // control of that type.
    std::vector<std::wstring> names;
    for (const Control& control : controls)
        if (control.type == type)
            names.push_back(control.name);
    return names;
}

// Shows a list in one line: Pmin and Pmax give [Pmin | Pmax], and an empty list gives [].
std::wstring joined(const std::vector<std::wstring>& texts)
{
    std::wstring all;
    for (const std::wstring& text : texts)
        all += (all.empty() ? L"" : L" | ") + text;
    return L"[" + all + L"]";
}

bool hasFocus(const Control& control)
{
    BOOL focus = FALSE;
    // A control that cannot be asked, perhaps because it is gone, counts as not having the focus.
    return SUCCEEDED(control.element->get_CurrentHasKeyboardFocus(&focus)) && focus;
}

// Whether the focus is on the control `name` of `controls`: as the last
// focus event says, or as the control says. Under Wine's trace each question
// to the program takes long, so only that control is asked.
bool focusIs(const std::vector<Control>& controls, Heard& heard, const std::wstring& name, std::wstring& seen)
{
    // Only buttons and entries are considered, so a label that bears the same text as its entry is
    // not picked. If nothing matches, the focus events alone decide.
    const auto control = std::find_if(controls.begin(), controls.end(), [&](const Control& c) {
        return (c.type == UIA_ButtonControlTypeId || c.type == UIA_EditControlTypeId) && c.name == name;
    });
    return waitFor([&] {
        const std::vector<std::wstring> events = heard.copy(heard.focus);
        // Written anew on each try, so after a failure the caller can print what was true at the
        // last one.
        seen = L"the last focus event " + (events.empty() ? L"none" : events.back());
        // Only the newest event counts; an earlier one with this name says where the focus has
        // been, not where it is.
        if (!events.empty() && events.back() == name)
            return true;
        const bool says = control != controls.end() && hasFocus(*control);
        seen += says ? L", and it says it has the focus" : L", and " + name + L" does not say it has it";
        return says;
    }, 15000);
}

// --- input, as a user gives it ------------------------------------------------

void key(WORD code, bool shift = false, bool control = false)
{
    // All the strokes go in one SendInput call, so no other input can fall between them. Modifiers
    // are pressed first and let go last: Shift+Tab is Shift down, Tab down, Tab up, Shift up.
    std::vector<INPUT> inputs;
    const auto press = [&inputs](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    if (shift) press(VK_SHIFT, false);
    if (control) press(VK_CONTROL, false);
    press(code, false);
    press(code, true);
    if (control) press(VK_CONTROL, true);
    if (shift) press(VK_SHIFT, true);
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    // SendInput only queues the strokes; the pause gives the program time to act on them before
    // the next step.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Wine ignores moves made through SendInput over the window; the cursor is
// put there directly, and the button pressed where it is.
void clickAt(int x, int y)
{
    ::SetCursorPos(x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    INPUT inputs[2]{};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    // Without MOUSEEVENTF_MOVE the press and release happen wherever the cursor is, which is the
    // point set above.
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(2, inputs, sizeof(INPUT));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Aims at the middle of the element's rectangle in screen coordinates: edges at 100 and 180 give
// 140. True means that the click was sent, not that the program acted on it; that is for the
// checks that follow.
bool click(IUIAutomationElement* element)
{
    RECT box{};
    if (FAILED(element->get_CurrentBoundingRectangle(&box)) || box.right <= box.left)
        return false;
    clickAt((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    return true;
}

// Handles this thread's window messages for a while.
void pumpFor(int milliseconds)
{
    // A window made by this thread gets its posted messages only when the thread fetches them, so
    // a plain sleep would leave it unresponsive. The short sleep in the loop keeps it from using a
    // whole processor.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

HWND windowTitled(const std::wstring& title)
{
    // The pair takes the title in and brings the handle out through LPARAM, as a callback for
    // EnumWindows cannot capture anything.
    std::pair<std::wstring, HWND> search{title, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<std::pair<std::wstring, HWND>*>(data);
            wchar_t text[512];
            const int length = ::GetWindowTextW(window, text, 512);
            // The title must match in full and the window must be visible, so one that has been
            // hidden counts as closed. FALSE ends the search at the first match.
            if (::IsWindowVisible(window) && std::wstring(text, static_cast<std::size_t>(length)) == s->first) {
                s->second = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
}

// --- the checks ----------------------------------------------------------------

struct Session {
    // Owns nothing: the pointer and the references are to locals of run(), which outlive every
    // check.
    IUIAutomation* automation;
    const std::vector<Control>& controls;
    WineLog& log;
    Heard& heard;
};

// The pointer leads into `controls` itself, so it holds only while that list is alive and
// unchanged. Null means that no control has both this type and this name.
const Control* named(const std::vector<Control>& controls, CONTROLTYPEID type, const std::wstring& name)
{
    const auto found = std::find_if(controls.begin(), controls.end(),
                                    [&](const Control& c) { return c.type == type && c.name == name; });
    return found == controls.end() ? nullptr : &*found;
}

void controlsNamed(const std::vector<Control>& controls)
{
    // Both lists are sorted because the tree need not follow the Tab order, which tabOrder()
    // checks. A missing, extra or unnamed entry makes them differ.
    std::vector<std::wstring> entries = namesOf(controls, UIA_EditControlTypeId);
    std::sort(entries.begin(), entries.end());
    std::vector<std::wstring> expected = Entries;
    std::sort(expected.begin(), expected.end());
    check("the four entries are named by their labels", entries == expected, joined(entries));
    check("the button is named " + utf8Of(Button), namesOf(controls, UIA_ButtonControlTypeId) == std::vector{Button},
          joined(namesOf(controls, UIA_ButtonControlTypeId)));
    check("the picture is one image named Рисунок",
          namesOf(controls, UIA_ImageControlTypeId) == std::vector<std::wstring>{L"Рисунок"},
          joined(namesOf(controls, UIA_ImageControlTypeId)));
    check("the progress bar is named Ход рисования",
          namesOf(controls, UIA_ProgressBarControlTypeId) == std::vector<std::wstring>{L"Ход рисования"},
          joined(namesOf(controls, UIA_ProgressBarControlTypeId)));
}

void tabOrder(Session& s, HWND main)
{
    std::wstring seen;
    // Qt tells of the focus only once a client has asked it something, so
    // a window of this client's takes the focus and goes, and the window is
    // active again: the focus is where it was at start, nothing having
    // moved it.
    if (!focusIs(s.controls, s.heard, Button, seen)) {
        const HWND other = ::CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 16, 16,
                                             nullptr, nullptr, nullptr, nullptr);
        ::SetForegroundWindow(other);
        // Handling messages here lets the small window be activated, and after it is destroyed
        // lets the change back settle.
        pumpFor(500);
        ::DestroyWindow(other);
        pumpFor(500);
        // Asked for only if Windows has not already made the main window active again by itself.
        if (::GetForegroundWindow() != main)
            ::SetForegroundWindow(main);
    }
    check("the focus starts on " + utf8Of(Button), focusIs(s.controls, s.heard, Button, seen), seen);
    std::vector<std::wstring> order = Entries;
    // The button ends the list because Tab goes round: from Qmax it returns to where it started.
    order.push_back(Button);
    bool forward = true;
    for (const std::wstring& name : order) {
        key(VK_TAB);
        // Stops at the first miss, as later presses would start from the wrong control. `seen`
        // then tells where the focus was instead.
        if (!(forward = focusIs(s.controls, s.heard, name, seen)))
            break;
    }
    check("Tab goes " + utf8Of(joined(order)), forward, L"then " + seen);
    // From the button backwards: Qmax, Qmin, Pmax, Pmin and the button again. Ending there
    // matters, since errorBoxAlert() counts its Tab presses from the button.
    std::vector<std::wstring> back(Entries.rbegin(), Entries.rend());
    back.push_back(Button);
    bool backward = true;
    for (const std::wstring& name : back) {
        key(VK_TAB, true);
        if (!(backward = focusIs(s.controls, s.heard, name, seen)))
            break;
    }
    check("Shift+Tab goes " + utf8Of(joined(back)), backward, L"then " + seen);
}

void drawAnnounced(Session& s, const Control& button)
{
    // The mark and the count are both taken before the click, so an announcement made earlier
    // cannot pass for this one.
    s.log.mark();
    const std::size_t before = s.heard.copy(s.heard.notifications).size();
    check("a real click reaches the button", click(button.element.get()));
    std::wstring how;
    const bool ok = waitFor([&] {
        const std::vector<std::wstring> delivered = s.heard.copy(s.heard.notifications);
        // The search skips what had been delivered before the click. Delivery is tried first and
        // the log second, so `how` names the log only if nothing has arrived by then.
        if (std::find(delivered.begin() + static_cast<std::ptrdiff_t>(before), delivered.end(), Announcement) !=
            delivered.end()) {
            how = L"delivered to this client";
            return true;
        }
        const std::vector<std::wstring> raised = s.log.notifications();
        if (std::find(raised.begin(), raised.end(), Announcement) != raised.end()) {
            how = L"raised through UiaRaiseNotificationEvent (Wine's log; Wine does not deliver it)";
            return true;
        }
        return false;
    });
    // Gathered for the failure message: all that was delivered since the start, and what the log
    // shows since the mark.
    std::vector<std::wstring> everything = s.heard.copy(s.heard.notifications);
    for (const std::wstring& text : s.log.notifications())
        everything.push_back(text);
    check("the draw is announced: " + utf8Of(Announcement), ok, L"heard " + joined(everything));
    if (ok)
        note(L"the announcement was " + how);
}

void errorBoxAlert(Session& s, const Control& button)
{
    // Pmax, the second entry after the button, gets "abc".
    key(VK_TAB);
    key(VK_TAB);
    // Ctrl+A selects the old value, so the letters replace it. The codes 'A' to 'C' name keys;
    // pressed without Shift they type "abc", the text quoted in Message.
    key('A', false, true);
    for (const WORD letter : {'A', 'B', 'C'})
        key(letter);
    // Marked after the typing and before the click, so that only an alert raised by the refused
    // draw counts.
    s.log.mark();
    const std::size_t alertsBefore = s.heard.copy(s.heard.alerts).size();
    click(button.element.get());
    HWND boxWindow = nullptr;
    // The test also stores the handle, so when the wait ends boxWindow is the box found, or null
    // if none appeared.
    waitFor([&] { return (boxWindow = windowTitled(BoxCaption)) != nullptr; });
    // Everything below needs the box, so the function ends here without one, and the later checks
    // are not counted at all.
    if (!check("a refused entry brings up the error box", boxWindow != nullptr))
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Ref<IUIAutomationElement> box;
    if (!check("the error box is in UI Automation's tree",
               SUCCEEDED(s.automation->ElementFromHandle(boxWindow, box.out())) && box))
        return;
    // These are the box's own controls. s.controls still holds the main window's, which the last
    // check goes back to.
    const std::vector<Control> controls = controlsOf(s.automation, box.get());
    std::vector<std::wstring> all;
    for (const Control& control : controls)
        all.push_back(std::to_wstring(control.type) + L" " + control.name);
    note(L"the error box " + nameOf(box.get()) + L": " + joined(all));

    // The message may be held by a text, entry or document control, or be the name of the box
    // itself; either is accepted.
    const bool textNamed = std::any_of(controls.begin(), controls.end(), [](const Control& c) {
        return (c.type == UIA_TextControlTypeId || c.type == UIA_EditControlTypeId ||
                c.type == UIA_DocumentControlTypeId) && c.name == Message;
    });
    check("its message is the name of its text", textNamed || nameOf(box.get()) == Message, joined(all));
    const std::vector<std::wstring> icons = namesOf(controls, UIA_ImageControlTypeId);
    // With no image in the tree the list is empty and none_of is true, so only an image without a
    // name fails.
    check("its icon is named or not in the tree",
          std::none_of(icons.begin(), icons.end(), [](const std::wstring& name) { return name.empty(); }),
          joined(icons));
    std::wstring how;
    const bool alerted = waitFor([&] {
        // Alerts are counted, not compared by name, since one may arrive without a sender and be
        // stored as an empty text.
        if (s.heard.copy(s.heard.alerts).size() > alertsBefore) {
            how = L"delivered to this client";
            return true;
        }
        if (s.log.raised(UIA_SystemAlertEventId)) {
            how = L"raised through UiaRaiseAutomationEvent (Wine's log; Wine does not deliver it)";
            return true;
        }
        return false;
    }, 5000);
    if (check("an alert is raised as it opens", alerted))
        note(L"the alert was " + how);
    std::wstring seen;
    check("the focus is on OK", focusIs(controls, s.heard, L"OK", seen), seen);
    // Return presses OK only because the focus is on it, which the check above has just looked at.
    key(VK_RETURN);
    check("Return closes it", waitFor([&] { return windowTitled(BoxCaption) == nullptr; }));
    check("the focus is back on " + utf8Of(Button), focusIs(s.controls, s.heard, Button, seen), seen);
}

int run(const std::string& tracePath)
{
    WineLog log(tracePath);
    Heard heard;
    Ref<IUIAutomation> automation;
    // CUIAutomation8 is asked for because on Windows the older CUIAutomation class does not offer
    // the later interfaces, such as the IUIAutomation5 requested below for notifications.
    HRESULT made = ::CoCreateInstance(__uuidof(CUIAutomation8), nullptr, CLSCTX_INPROC_SERVER,
                                      __uuidof(IUIAutomation), reinterpret_cast<void**>(automation.out()));
    if (!check("a UI Automation client (CUIAutomation8) is made", SUCCEEDED(made) && automation))
        return 1;
    HWND main = nullptr;
    // The program may still be starting, so its window gets twice the usual wait.
    waitFor([&] { return (main = windowTitled(Caption)) != nullptr; }, 20000);
    Ref<IUIAutomationElement> window;
    if (!check("the window is in UI Automation's tree",
               main && SUCCEEDED(automation->ElementFromHandle(main, window.out())) && window))
        return 1;
    CONTROLTYPEID type = 0;
    window->get_CurrentControlType(&type);
    check("the window is named by its caption", nameOf(window.get()) == Caption && type == UIA_WindowControlTypeId,
          nameOf(window.get()));

    // Whatever Wine passes on is heard; what it does not is read from its log.
    Ref<IUIAutomationElement> root;
    automation->GetRootElement(root.out());
    Ref<IUIAutomation5> automation5;
    automation->QueryInterface(__uuidof(IUIAutomation5), reinterpret_cast<void**>(automation5.out()));
    auto* notifications = new NotificationHandler(heard);
    // Without IUIAutomation5 there is nothing to register with. The result is only reported here
    // and weighed, together with the log, in the check below.
    const HRESULT listening = automation5 ? automation5->AddNotificationEventHandler(window.get(), TreeScope_Subtree,
                                                                                     nullptr, notifications)
                                          : E_NOINTERFACE;
    auto* alerts = new AlertHandler(heard);
    // Registered from the root and not the main window, so that the error box's alert is covered
    // wherever the box stands in the tree.
    const HRESULT alerting = root ? automation->AddAutomationEventHandler(UIA_SystemAlertEventId, root.get(),
                                                                          TreeScope_Subtree, nullptr, alerts)
                                  : E_POINTER;
    auto* focus = new FocusHandler(heard);
    // A refusal is noted but is no failure, because focusIs() also asks the control itself.
    const HRESULT following = automation->AddFocusChangedEventHandler(nullptr, focus);
    note(L"following the focus: " + std::wstring(SUCCEEDED(following) ? L"yes" : L"refused"));
    note(L"listening for notifications: " + std::wstring(SUCCEEDED(listening) ? L"yes" : L"refused") +
         L"; for alerts: " + (SUCCEEDED(alerting) ? L"yes" : L"refused") +
         (log.present() ? L"; and reading Wine's log" : L""));
    // With a log either way of hearing will do; without one both registrations must have
    // succeeded, or the later checks could hear nothing.
    check("notifications or alerts can be seen", log.present() || (SUCCEEDED(listening) && SUCCEEDED(alerting)));

    // Must not be changed after this: the session refers to it and `button` points into it.
    const std::vector<Control> controls = controlsOf(automation.get(), window.get());
    std::vector<std::wstring> all;
    for (const Control& control : controls)
        all.push_back(std::to_wstring(control.type) + L" " + control.name);
    note(L"the window's tree: " + joined(all));
    Session session{automation.get(), controls, log, heard};
    // The order matters: tabOrder() needs the focus where it was at start, and errorBoxAlert()
    // needs it on the button, where tabOrder() and the click in drawAnnounced() leave it.
    controlsNamed(controls);
    tabOrder(session, main);
    const Control* button = named(controls, UIA_ButtonControlTypeId, Button);
    // If the button is missing both checks are skipped, but controlsNamed() has already counted a
    // failure, so the status is still 1.
    if (button) {
        drawAnnounced(session, *button);
        errorBoxAlert(session, *button);
    }

    // Comes before the releases and the return, because the handlers write to `heard`, a local of
    // this function.
    automation->RemoveAllEventHandlers();
    notifications->Release();
    alerts->Release();
    focus->Release();
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: screen-reader-client TRACE\n");
        // Wrong usage has a status of its own, apart from the 1 of failed checks.
        return 2;
    }
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // In the multithreaded apartment entered above, events can arrive on other threads while this
    // one sleeps in waitFor(). run() is a separate function so that its COM references are
    // released before CoUninitialize.
    const int status = run(argv[1]);
    std::printf("screen reader's view: %d passed, %d failed\n", passed, failed);
    ::CoUninitialize();
    return status;
}
