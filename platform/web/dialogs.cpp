// Dialogs built from templates as elements of the page, their test driver,
// message boxes, the file picker and downloads, and the clipboard.
#include "platform/common/dialog_units.hpp"
#include "platform/web/web_p.hpp"

#include <emscripten.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <stdexcept>

namespace hh::platform {

namespace {

using scripts::RecordMessage;

// Modal pieces of the page wait for their answer under a token.
int g_nextToken = 1;
std::map<int, std::string> g_answers;  // message boxes and file pickers answered

void RunMessageBox(const std::string& text) {
    if (!web::HaveDocument()) return;
    const int token = g_nextToken++;
    MAIN_THREAD_EM_ASM({ Module.hhUi.messageBox($0, UTF8ToString($1)); }, token, text.c_str());
    web::RunUntil([token] { return g_answers.count(token) != 0; }, -1);
    g_answers.erase(token);
}

class DialogImpl;
std::map<int, DialogImpl*> g_dialogs;

struct Control {
    ControlKind kind;
    std::string text;
    bool checked = false;
    bool hidden = false;
};

class DialogImpl final : public Dialog, public DialogTester {
public:
    // A modeless one (a form) leaves the rest of the page usable.
    DialogImpl(const DialogTemplate& t, DialogProc proc, bool modeless = false)
        : t_(t), proc_(std::move(proc)), token_(g_nextToken++), modeless_(modeless) {
        for (const ControlTemplate& c : t_.controls) controls_[c.id] = Control{c.kind, c.text, false};
        g_dialogs[token_] = this;
        if (web::HaveDocument()) Build();
    }
    ~DialogImpl() override {
        g_dialogs.erase(token_);
        if (web::HaveDocument()) MAIN_THREAD_EM_ASM({ Module.hhUi.closeDialog($0); }, token_);
    }

    void SendToProc(const Message& m) {
        if (proc_) proc_(*this, m);
    }
    bool HasControl(int id) const { return controls_.count(id) != 0; }
    int Token() const { return token_; }
    const ControlTemplate* FindTemplate(int id) const {
        for (const ControlTemplate& c : t_.controls)
            if (c.id == id) return &c;
        return nullptr;
    }
    void Show() {
        if (web::HaveDocument()) MAIN_THREAD_EM_ASM({ Module.hhUi.showDialog($0); }, token_);
    }

    // What the page reports.
    void OnPage(int kind, int id, const std::string& text) {
        if (!open_) return;
        auto it = controls_.find(id);
        switch (kind) {
            case 1:  // a push button
                if (it != controls_.end()) SendToProc(Msg(WM_COMMAND, id, 0));
                break;
            case 2:  // a check or radio button
                if (it != controls_.end()) ClickCheck(id);
                break;
            case 3:  // an entry field's new text
                if (it != controls_.end()) it->second.text = text;
                break;
            case 4:  // Escape
                SendToProc(scripts::EscapeMessage(t_, [this](int id) { return HasControl(id); }));
                break;
            case 5:  // Enter: the default button
                for (const ControlTemplate& c : t_.controls)
                    if (c.kind == ControlKind::DefaultButton) {
                        SendToProc(Msg(WM_COMMAND, c.id, 0));
                        break;
                    }
                break;
            case 6:  // F1
                SendToProc(Msg(WM_HELP));
                break;
            case 7:  // a form's frame closed: its procedure decides
                if (modeless_) SendToProc(Msg(WM_CLOSE));
                break;
            case 8:  // a slider moved
                if (it != controls_.end()) {
                    it->second.text = text;
                    SendToProc(Msg(WM_CONTROL, id, SLN_CHANGE));
                }
                break;
            case 9:  // a slider let go
                if (it != controls_.end()) {
                    it->second.text = text;
                    SendToProc(Msg(WM_CONTROL, id, SLN_RELEASE));
                }
                break;
        }
    }

    // -------------------------------------------------------------- Dialog
    std::string ItemText(int id) const override {
        auto it = controls_.find(id);
        return it == controls_.end() ? std::string() : it->second.text;
    }
    void SetItemText(int id, const std::string& text) override {
        auto it = controls_.find(id);
        if (it == controls_.end()) return;
        it->second.text = text;
        if (web::HaveDocument())
            MAIN_THREAD_EM_ASM({ Module.hhUi.setText($0, $1, UTF8ToString($2)); }, token_, id, text.c_str());
    }
    bool IsChecked(int id) const override {
        auto it = controls_.find(id);
        return it != controls_.end() && Checkable(it->second.kind) && it->second.checked;
    }
    void SetChecked(int id, bool checked) override {
        auto it = controls_.find(id);
        if (it == controls_.end() || !Checkable(it->second.kind)) return;
        it->second.checked = checked;
        SyncChecks();
    }
    void Dismiss(int result) override {
        if (!open_) return;
        open_ = false;
        result_ = result;
        if (web::HaveDocument()) MAIN_THREAD_EM_ASM({ Module.hhUi.closeDialog($0); }, token_);
    }
    void ShowMessage(const std::string& text) override {
        if (!RecordMessage(text)) RunMessageBox(text);
    }
    void FocusItem(int id) override {
        if (!HasControl(id)) return;
        focused_ = id;
        if (web::HaveDocument()) MAIN_THREAD_EM_ASM({ Module.hhUi.focus($0, $1); }, token_, id);
    }
    void ShowItem(int id, bool shown) override {
        auto it = controls_.find(id);
        if (it == controls_.end()) return;
        it->second.hidden = !shown;
        if (web::HaveDocument()) MAIN_THREAD_EM_ASM({ Module.hhUi.showItem($0, $1, $2); }, token_, id, shown ? 1 : 0);
    }
    // The page's form keeps the template's size: its client area is cx × cy.
    void PlaceItem(int id, int x, int y, int cx, int cy) override {
        const ControlTemplate* t = FindTemplate(id);
        if (!t) return;
        ControlTemplate c = *t;
        c.x = x;
        c.y = y;
        c.cx = cx;
        c.cy = cy;
        const PixelRect r = ControlRect(c);
        placed_[id] = r;
        if (web::HaveDocument())
            MAIN_THREAD_EM_ASM({ Module.hhUi.placeItem($0, $1, $2, $3, $4, $5); }, token_, id, r.x, r.y, r.w, r.h);
    }

    // -------------------------------------------------------------- DialogTester
    int TemplateId() const override { return t_.id; }
    void SetText(int id, const std::string& text) override {
        RequireOpen("type into");
        Control& c = Require(id);
        if (c.hidden) scripts::ThrowHidden(t_.id, id);
        if (c.kind != ControlKind::Entry)
            scripts::ThrowNotA(t_.id, id, "an entry field");
        SetItemText(id, text);
    }
    std::string Text(int id) const override {
        const Control& c = const_cast<DialogImpl*>(this)->Require(id);
        if (c.kind == ControlKind::Entry || c.kind == ControlKind::Static || c.kind == ControlKind::StaticCentered ||
            c.kind == ControlKind::Table)
            return c.text;
        std::string out;
        for (char ch : c.text)
            if (ch != '~') out += ch;
        return out;
    }
    bool Checked(int id) const override {
        const_cast<DialogImpl*>(this)->Require(id);
        return IsChecked(id);
    }
    void Click(int id) override {
        RequireOpen("click in");
        const Control& c = Require(id);
        if (c.hidden) scripts::ThrowHidden(t_.id, id);
        if (c.kind == ControlKind::PushButton || c.kind == ControlKind::DefaultButton ||
            c.kind == ControlKind::HelpButton)
            SendToProc(Msg(WM_COMMAND, id, 0));
        else if (Checkable(c.kind))
            ClickCheck(id);
        else
            scripts::ThrowNotA(t_.id, id, "a button");
    }
    void MoveSlider(int id, int position) override {
        RequireOpen("move a slider in");
        Control& c = Require(id);
        const ControlTemplate* t = FindTemplate(id);
        if (c.kind != ControlKind::Slider || !t) scripts::ThrowNotA(t_.id, id, "a slider");
        SetItemText(id, std::to_string(std::clamp(position, t->low, t->high)));
        SendToProc(Msg(WM_CONTROL, id, SLN_CHANGE));
    }
    void ReleaseSlider(int id) override {
        RequireOpen("let go of a slider in");
        if (Require(id).kind != ControlKind::Slider) scripts::ThrowNotA(t_.id, id, "a slider");
        SendToProc(Msg(WM_CONTROL, id, SLN_RELEASE));
    }
    bool IsOpen() const override { return open_; }
    int Result() const override { return result_; }
    int FocusedId() const override { return focused_; }
    bool Shown(int id) const override { return !const_cast<DialogImpl*>(this)->Require(id).hidden; }

private:
    static bool Checkable(ControlKind k) { return k == ControlKind::CheckBox || k == ControlKind::RadioButton; }

    // A check box toggles; a radio button is checked and the dialog's other
    // radio buttons are not (they form one group, as on the desktop).
    void ClickCheck(int id) {
        Control& c = controls_[id];
        if (c.kind == ControlKind::CheckBox) {
            c.checked = !c.checked;
        } else {
            for (auto& [other, oc] : controls_)
                if (oc.kind == ControlKind::RadioButton) oc.checked = other == id;
        }
        SyncChecks();
        SendToProc(Msg(WM_CONTROL, id, BN_CLICKED));
    }
    void SyncChecks() {
        if (!web::HaveDocument()) return;
        std::string json = "{";
        for (const auto& [id, c] : controls_) {
            if (!Checkable(c.kind)) continue;
            if (json.size() > 1) json += ',';
            json += "\"" + std::to_string(id) + "\":" + (c.checked ? "true" : "false");
        }
        json += "}";
        MAIN_THREAD_EM_ASM({ Module.hhUi.setChecks($0, JSON.parse(UTF8ToString($1))); }, token_, json.c_str());
    }
    Control& Require(int id) {
        auto it = controls_.find(id);
        if (it == controls_.end())
            scripts::ThrowNoControl(t_.id, id);
        return it->second;
    }
    void RequireOpen(const char* what) const {
        if (!open_) scripts::ThrowClosed(t_.id, what);
    }

    static DialogUnits Units() {
        const web::FontMetrics& fm = web::Metrics();
        return DialogUnits::ForFont(fm.averageCharWidth, fm.digitWidth, fm.ascent + fm.descent);
    }

public:
    PixelRect ControlRect(const ControlTemplate& c) const { return Units().Control(c, t_.cy); }
    // Where the control now is: placed by PlaceItem, or as its template says.
    PixelRect CurrentRect(const ControlTemplate& c) const {
        auto it = placed_.find(c.id);
        return it != placed_.end() ? it->second : ControlRect(c);
    }

private:
    void Build() {
        const DialogUnits u = Units();
        std::string json = "{\"id\":" + std::to_string(t_.id) + ",\"title\":" + web::Json(t_.title) + ",\"titleBar\":" + (t_.titleBar ? "true" : "false") +
                           ",\"modeless\":" + (modeless_ ? "true" : "false") + ",\"w\":" + std::to_string(u.px(t_.cx)) +
                           ",\"h\":" + std::to_string(u.py(t_.cy)) + ",\"controls\":[";
        bool first = true;
        for (const ControlTemplate& c : t_.controls) {
            if (!first) json += ',';
            first = false;
            const PixelRect r = u.Control(c, t_.cy);
            json += "{\"id\":" + std::to_string(c.id) + ",\"kind\":" + std::to_string(int(c.kind)) +
                    ",\"text\":" + web::Json(c.text) + ",\"x\":" + std::to_string(r.x) + ",\"y\":" + std::to_string(r.y) +
                    ",\"w\":" + std::to_string(r.w) + ",\"h\":" + std::to_string(r.h) +
                    ",\"tab\":" + (c.tabStop ? "true" : "false") + ",\"tip\":" + web::Json(c.tip) +
                    (c.unsignedNumber ? ",\"unsigned\":true" : "") + ",\"low\":" + std::to_string(c.low) +
                    ",\"high\":" + std::to_string(c.high) + "}";
        }
        json += "]}";
        MAIN_THREAD_EM_ASM({ Module.hhUi.openDialog($0, JSON.parse(UTF8ToString($1))); }, token_, json.c_str());
    }

    const DialogTemplate& t_;
    DialogProc proc_;
    int token_;
    bool modeless_;
    std::map<int, Control> controls_;
    bool open_ = true;
    int result_ = 0;
    int focused_ = 0;  // the control last given the focus by FocusItem
    std::map<int, PixelRect> placed_;
};

// A name typed into the save dialog, as a plain file name: folders and
// leading dots are dropped so that the page's answer cannot reach outside
// the download folder.
std::string PlainName(const std::string& typed) {
    std::string name = typed.substr(typed.find_last_of("/\\") == std::string::npos ? 0 : typed.find_last_of("/\\") + 1);
    while (!name.empty() && name.front() == '.') name.erase(0, 1);
    return name;
}

}  // namespace

int RunDialog(Window*, const DialogTemplate& t, DialogProc proc) {
    DialogImpl d(t, std::move(proc));
    d.SendToProc(Msg(WM_INITDLG));
    if (!scripts::RunQueuedScript(d, [&d] { d.Show(); }) && d.IsOpen()) {
        d.Show();
        web::RunUntil([&d] { return !d.IsOpen(); }, -1);
    }
    if (d.IsOpen()) d.Dismiss(0);
    return d.Result();
}

void ShowMessageBox(Window*, const std::string& text) {
    if (!RecordMessage(text)) RunMessageBox(text);
}

// The viewer lies over the whole page, the open dialog included.
void ShowHelp(Window*, const std::string& title, const std::string& html) {
    if (scripts::RecordHelp(title) || !web::HaveDocument()) return;
    const int token = g_nextToken++;
    MAIN_THREAD_EM_ASM({ Module.hhUi.showHelp($0, UTF8ToString($1), UTF8ToString($2)); }, token, title.c_str(),
                       html.c_str());
    web::RunUntil([token] { return g_answers.count(token) != 0; }, -1);
    g_answers.erase(token);
}

// Load: the browser's file picker; the chosen file is copied into the
// page's working folder. Save: a name, and the written file becomes a
// download.
std::string AskFile(Window*, const std::string& title, const std::string& pattern, bool saveAs) {
    if (ScriptedMode()) return scripts::AnswerFileDialog(FileDialogRequest{title, pattern, saveAs});
    if (!web::HaveDocument()) return {};
    const int token = g_nextToken++;
    MAIN_THREAD_EM_ASM({ Module.hhUi.askFile($0, UTF8ToString($1), UTF8ToString($2), $3); }, token, title.c_str(),
                       pattern.c_str(), saveAs ? 1 : 0);
    web::RunUntil([token] { return g_answers.count(token) != 0; }, -1);
    const std::string answer = g_answers[token];
    g_answers.erase(token);
    if (!saveAs || answer.empty()) return answer;
    const std::string name = WithPatternExtension(PlainName(answer), pattern);
    if (name.empty()) return {};
    const std::string path = "/downloads/" + name;
    web::WatchDownload(path, name);
    return path;
}

void Announce(const std::string& text) {
    if (web::HaveDocument() && !ScriptedMode())
        MAIN_THREAD_EM_ASM({ Module.hhUi.announce(UTF8ToString($0)); }, text.c_str());
}

// The page has no program to end: Quit stops the window on it, once the
// user has said so (a stray Q would lose the runs).
bool web::ConfirmPageQuit() {
    if (!web::HaveDocument() || ScriptedMode()) return true;
    const int token = g_nextToken++;
    MAIN_THREAD_EM_ASM({ Module.hhUi.askQuit($0); }, token);
    web::RunUntil([token] { return g_answers.count(token) != 0; }, -1);
    const bool quit = g_answers[token] == "quit";
    g_answers.erase(token);
    return quit;
}

namespace {
std::mutex g_clipboardMutex;
std::string g_clipboard;
}  // namespace

void SetClipboardText(const std::string& text) {
    {
        std::lock_guard lock(g_clipboardMutex);
        g_clipboard = text;
    }
    if (web::HaveDocument()) MAIN_THREAD_EM_ASM({ Module.hhUi.copy(UTF8ToString($0)); }, text.c_str());
}

std::string ClipboardText() {
    std::lock_guard lock(g_clipboardMutex);
    return g_clipboard;
}

// The browser's storage of this site (none under Node: nothing is kept).
std::string UserSetting(const std::string& key) {
    char* p = reinterpret_cast<char*>(MAIN_THREAD_EM_ASM_INT(
        {
            var v = Module.hhUi ? Module.hhUi.userSetting(UTF8ToString($0)) : null;
            return v === null ? 0 : allocateUTF8(v);
        },
        key.c_str()));
    std::string value = p ? p : "";
    std::free(p);
    return value;
}

bool SetUserSetting(const std::string& key, const std::string& value) {
    return MAIN_THREAD_EM_ASM_INT(
               { return Module.hhUi && Module.hhUi.setUserSetting(UTF8ToString($0), UTF8ToString($1)) ? 1 : 0; },
               key.c_str(), value.c_str()) != 0;
}

}  // namespace hh::platform

namespace web = hh::platform::web;

extern "C" {

// kind: 1 push button, 2 check or radio button, 3 entry text, 4 Escape, 5 Enter, 6 F1,
// 7 a form's close button.
EMSCRIPTEN_KEEPALIVE void hh_web_dialog(int token, int kind, int id, char* text) {
    std::string t = text ? text : "";
    std::free(text);
    web::PushInput([token, kind, id, t] {
        auto it = hh::platform::g_dialogs.find(token);
        if (it != hh::platform::g_dialogs.end()) it->second->OnPage(kind, id, t);
    });
}

// A message box's OK or a file picker's answer ("" when cancelled).
EMSCRIPTEN_KEEPALIVE void hh_web_answer(int token, char* text) {
    std::string t = text ? text : "";
    std::free(text);
    web::PushInput([token, t] { hh::platform::g_answers[token] = t; });
}

}  // extern "C"

// ---------------------------------------------------------------- forms

namespace hh::platform {
namespace {

// A form: the dialog's elements in a panel of their own over the page, which
// leaves the main window usable. Its drawing areas are canvases.
class FormImpl final : public Form {
public:
    FormImpl(const DialogTemplate& t, DialogProc proc)
        : template_(t), dialog_(std::make_unique<DialogImpl>(template_, std::move(proc), true)) {}
    // The dialog's end removes the panel; queued messages find it gone.
    ~FormImpl() override { *alive_ = false; }

    DialogImpl& impl() { return *dialog_; }
    Dialog& Controls() override { return *dialog_; }
    DialogTester& Tester() override { return *dialog_; }
    void Post(Message m) override {
        if (!*alive_) return;
        // Handled on the window thread, where the form is also closed and
        // destroyed: the flag read there is the flag set there.
        web::PushTask([alive = alive_, d = dialog_.get(), m = std::move(m)] {
            if (*alive && d->IsOpen()) d->SendToProc(m);
        });
    }
    void PostCall(FormCall call) override {
        if (!*alive_ || !call) return;
        web::PushTask([alive = alive_, d = dialog_.get(), call = std::move(call)] {
            if (*alive && d->IsOpen()) call(*d);
        });
    }
    void Close() override {
        *alive_ = false;
        dialog_->Dismiss(0);
    }
    bool IsOpen() const override { return dialog_->IsOpen(); }

    // A form's pictures are drawn at the screen's ratio, as the main window:
    // a surface attached here is made anew at that ratio (its client size
    // kept), and again before a drawing once the ratio has changed. A picture
    // saved to a file is drawn on a surface of its own, at one.
    void AttachSurface(int id, PresentationSpace* ps) override {
        if (!IsSurface(id)) return;
        surfaces_[id] = ps;
        if (ps) FollowScreenScale(*ps);
        RefreshSurface(id);
    }
    // The surface from the control's top left; the rest of the control is white.
    void RefreshSurface(int id) override {
        auto it = surfaces_.find(id);
        if (it == surfaces_.end() || !it->second || !dialog_->IsOpen() || !web::HaveDocument()) return;
        int w = 0, h = 0, k = 1;
        {
            PresentationSpace::Impl& s = it->second->impl();
            std::lock_guard lock(s.mutex);
            k = s.scale;
            w = s.width * s.scale;
            h = s.height * s.scale;
            rgba_.resize(std::size_t(w) * std::size_t(h));
            std::transform(s.pixels.begin(), s.pixels.begin() + std::ptrdiff_t(rgba_.size()), rgba_.begin(),
                           web::CanvasPixel);
        }
        MAIN_THREAD_EM_ASM({ Module.hhUi.drawSurface($0, $1, $2, $3, $4, $5); }, dialog_->Token(), id, rgba_.data(), w, h, k);
    }
    void SurfaceSize(int id, int& width, int& height) const override {
        width = height = 0;
        if (!IsSurface(id)) return;
        const PixelRect r = dialog_->CurrentRect(*dialog_->FindTemplate(id));
        width = std::max(0, r.w);
        height = std::max(0, r.h);
        // Asked before each drawing: a surface at a ratio no longer the
        // screen's is cleared at the new one, and the drawing fills it.
        const auto it = surfaces_.find(id);
        if (it != surfaces_.end() && it->second) FollowScreenScale(*it->second);
    }

private:
    static void FollowScreenScale(PresentationSpace& ps) {
        const int k = web::ScreenScale();
        int scale = 0;
        {
            std::lock_guard lock(ps.impl().mutex);
            scale = ps.impl().scale;
        }
        if (scale != k) web::SetScreenSize(ps, ps.Width(), ps.Height(), k);
    }
    bool IsSurface(int id) const {
        const ControlTemplate* c = dialog_->FindTemplate(id);
        return c && c->kind == ControlKind::Surface;
    }

    DialogTemplate template_;  // the dialog refers to it
    std::unique_ptr<DialogImpl> dialog_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::map<int, PresentationSpace*> surfaces_;
    std::vector<std::uint32_t> rgba_;  // the pixels handed to the page
};

}  // namespace

std::unique_ptr<Form> Form::Open(Window*, const DialogTemplate& t, DialogProc proc) {
    auto form = std::make_unique<FormImpl>(t, std::move(proc));
    form->impl().SendToProc(Msg(WM_INITDLG));
    if (form->IsOpen()) form->impl().Show();
    return form;
}

}  // namespace hh::platform
