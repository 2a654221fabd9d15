// Dialogs built from templates, their test driver, message boxes, the file
// dialog and the clipboard.
#include "platform/common/scripts.hpp"
#include "platform/platform.hpp"
#include "platform/qt/platform_p.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/common/dialog_units.hpp"

namespace hh::platform {

namespace {

using scripts::RecordMessage;

// Falls back to the active window when the owner has no top-level widget. The result is null when
// there is no active window either, and the dialog is then built without a parent.
QWidget* ParentFor(Window* owner) {
    if (QWidget* w = TopLevelWidget(owner)) return w;
    return QApplication::activeWindow();
}

// Blocks in a nested event loop until the user answers, so timers and posted events keep being
// delivered to the rest of the program meanwhile.
void RunMessageBox(QWidget* parent, const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(), FromUtf8(text), QMessageBox::Ok, parent);
    box.setWindowTitle(QString());
    // Owned by the dialog (or window) it answers, the box opens centred over
    // it and kept on its screen by the toolkit.
    box.exec();
}

// DialogWidget keeps a pointer to this class, which in turn creates a DialogWidget. The widget's
// handlers that call into it are therefore defined after both classes.
class DialogImpl;

// A table control: its cells read-only; Ctrl+C copies the selected ones as
// tab-separated lines (the rectangle around them, headers not included).
class TableWidget : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

    // The first parsed row gives the headers and fixes the column count; the rest become table
    // rows. With 3 parsed rows and 2 headers the table is 2 by 2, and parsed row 1 lands in table
    // row 0. Longer rows are cut at the header count, shorter ones leave cells without an item.
    void Fill(const std::string& text) {
        const std::vector<std::vector<std::string>> rows = scripts::TableCells(text);
        clear();
        const int columns = rows.empty() ? 0 : int(rows.front().size());
        setColumnCount(columns);
        // The header row is not counted. Empty input is handled apart because 0 - 1 would ask for
        // a negative row count.
        setRowCount(rows.empty() ? 0 : int(rows.size()) - 1);
        QStringList headers;
        if (!rows.empty())
            for (const std::string& h : rows.front()) headers << FromUtf8(h);
        setHorizontalHeaderLabels(headers);
        for (std::size_t r = 1; r < rows.size(); ++r)
            for (int c = 0; c < columns && c < int(rows[r].size()); ++c) {
                auto* item = new QTableWidgetItem(FromUtf8(rows[r][std::size_t(c)]));
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                // Leaving out the editable flag makes the cell read-only; selectable must stay,
                // since copying works on the selection.
                item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
                setItem(int(r) - 1, c, item);
            }
        // Measured last, when the headers and the cells are in place.
        resizeColumnsToContents();
    }

protected:
    // Builds the smallest rectangle that holds the selected ranges and writes it row by row.
    // Selecting cell (1,0) and cell (3,2) gives rows 1 to 3 and columns 0 to 2: three lines of
    // three fields, blank except for the two chosen cells.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->matches(QKeySequence::Copy)) {
            e->accept();
            const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
            // With nothing selected the key is still used up, and the clipboard keeps what it had.
            if (ranges.isEmpty()) return;
            // The bounds start inside out, so that the first range replaces them whatever its
            // position.
            int top = rowCount(), left = columnCount(), bottom = -1, right = -1;
            for (const QTableWidgetSelectionRange& r : ranges) {
                top = std::min(top, r.topRow());
                left = std::min(left, r.leftColumn());
                bottom = std::max(bottom, r.bottomRow());
                right = std::max(right, r.rightColumn());
            }
            QString out;
            for (int r = top; r <= bottom; ++r) {
                for (int c = left; c <= right; ++c) {
                    if (c > left) out += QLatin1Char('\t');
                    const QTableWidgetItem* it = item(r, c);
                    // An unselected cell, or one a short row left without an item, adds no text
                    // but keeps its tab, so the columns stay aligned.
                    if (it && it->isSelected()) out += it->text();
                }
                out += QLatin1Char('\n');
            }
            if (QClipboard* clip = QGuiApplication::clipboard()) clip->setText(out);
            return;
        }
        QTableWidget::keyPressEvent(e);
    }
};

// A form's drawing area: copies the attached surface to the screen.
class SurfaceWidget : public QWidget {
public:
    using QWidget::QWidget;
    // Not owned. Set through Form::AttachSurface; it has to stay alive while attached, because a
    // repaint may read it at any moment. Null leaves the area white.
    PresentationSpace* surface = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (!surface) return;
        PresentationSpace::Impl& s = surface->impl();
        // Held until the image has been drawn, so a thread that draws under the same lock cannot
        // change the buffer halfway through the copy.
        std::lock_guard lock(s.mutex);
        if (!s.image.isNull()) painter.drawImage(QPoint(0, 0), s.image);
    }
};

// The event that tells a form's widget that messages wait in its queue. A
// form's messages are delivered as a window's are; dropped once the form is
// closed or its widget is gone.
const QEvent::Type kFormMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// The Qt side of a dialog: it turns keys, resizing, closing and posted events into messages for
// the owner's procedure. It can outlive its DialogImpl when deleted later, so the handlers test
// `owner` before using it.
class DialogWidget : public QDialog {
public:
    DialogWidget(DialogImpl* d, QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags), owner(d) {}
    DialogImpl* owner;
    // Set for a dialog without a title bar: it then paints its own raised edge, for which Build
    // leaves 2 pixels on every side.
    bool framed = false;
    std::shared_ptr<PostQueue<FormCall>> formQueue;  // a form's posted messages and calls

    bool event(QEvent* e) override;

    void reject() override {}  // only the dialog procedure ends the dialog

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void paintEvent(QPaintEvent* e) override {
        QDialog::paintEvent(e);
        if (!framed) return;
        QPainter p(this);
        qDrawWinPanel(&p, rect(), palette(), false);
    }
};

// One control of the dialog. The widget belongs to its Qt parent, not to this record, and `source`
// points into the dialog's template, which must therefore outlive it.
struct Control {
    QWidget* widget;
    std::string text;  // the program's form of a label's or button's text, a table's text
    const ControlTemplate* source;
    // What ShowItem last asked for. The widget's own visibility would not do, since it is also
    // false while the dialog itself has not been shown.
    bool hidden = false;
};

// One object serves both sides: the procedure sees it as a Dialog, a test script as a
// DialogTester. User actions arrive through widget signals and go to the procedure while `open_`
// holds; Dismiss ends that for good.
class DialogImpl final : public Dialog, public DialogTester {
public:
    // Creates the widgets but sends nothing. The caller sends WM_INITDLG afterwards, when the
    // object is complete and the procedure can use its controls.
    DialogImpl(Window* owner, const DialogTemplate& t, DialogProc proc, bool modeless = false)
        : t_(t), proc_(std::move(proc)), modeless_(modeless) {
        Build(ParentFor(owner));
    }
    ~DialogImpl() override {
        // A form may go from inside one of its own widgets' signals.
        if (DialogWidget* w = widget_.data()) {
            // Cleared first, so that events reaching the widget during its destruction, or while
            // it waits for a deferred delete, find no owner to call.
            w->owner = nullptr;
            if (InsideEventDelivery()) w->deleteLater();
            else delete w;
        }
    }

    bool Modeless() const { return modeless_; }
    // Null for an unknown id and for a control of another kind. SurfaceWidget has no Q_OBJECT, so
    // dynamic_cast is used where qobject_cast would not work.
    SurfaceWidget* SurfaceControl(int id) const {
        auto it = controls_.find(id);
        return it == controls_.end() ? nullptr : dynamic_cast<SurfaceWidget*>(it->second.widget);
    }

    DialogWidget* widget() const { return widget_.data(); }

    // Does not test `open_`; that is left to the callers. The procedure may dismiss the dialog
    // during the call, so a caller that goes on afterwards has to test it again.
    void SendToProc(const Message& m) {
        if (proc_) proc_(*this, m);
    }

    bool HasControl(int id) const { return controls_.count(id) != 0; }
    const DialogTemplate& Template() const { return t_; }

    // -------------------------------------------------------------- Dialog
    std::string ItemText(int id) const override {
        auto it = controls_.find(id);
        if (it == controls_.end()) return {};
        // Entry fields and sliders change under the user's hands, so their value is read from the
        // widget. Other controls answer with the stored program text, mnemonic markers included;
        // an unknown id gives an empty string.
        if (auto* e = qobject_cast<QLineEdit*>(it->second.widget)) return e->text().toStdString();
        if (auto* s = qobject_cast<QSlider*>(it->second.widget)) return std::to_string(s->value());
        return it->second.text;
    }
    void SetItemText(int id, const std::string& text) override {
        auto it = controls_.find(id);
        if (it == controls_.end()) return;
        Control& c = it->second;
        // Kept in the program's own form, so that ItemText gives labels, buttons and tables back
        // unconverted.
        c.text = text;
        if (auto* e = qobject_cast<QLineEdit*>(c.widget)) {
            e->setText(FromUtf8(text));
            // setText leaves the cursor at the end, which would scroll a long number to its last
            // digits; position 0 shows its beginning.
            e->setCursorPosition(0);
        } else if (auto* l = qobject_cast<QLabel*>(c.widget)) {
            l->setText(FromUtf8(text));
        } else if (auto* b = qobject_cast<QAbstractButton*>(c.widget)) {
            b->setText(MnemonicText(text));
        } else if (auto* g = qobject_cast<QGroupBox*>(c.widget)) {
            g->setTitle(MnemonicText(text));
        } else if (auto* s = qobject_cast<QSlider*>(c.widget)) {
            // Without the blocker valueChanged would send SLN_CHANGE and SLN_RELEASE back to the
            // procedure for a change it made itself. Text that is not a number sets 0, brought
            // into the slider's range by Qt.
            const QSignalBlocker quiet(s);
            s->setValue(FromUtf8(text).toInt());
        } else if (auto* t = dynamic_cast<TableWidget*>(c.widget)) {
            t->Fill(text);
        }
    }
    bool IsChecked(int id) const override {
        auto* b = Button(id);
        return b && b->isCheckable() && b->isChecked();
    }
    // Sends no message, since setChecked does not emit `clicked`.
    void SetChecked(int id, bool checked) override {
        auto* b = Button(id);
        if (!b || !b->isCheckable()) return;
        // A radio button of an exclusive set cannot be unchecked directly.
        const bool exclusive = b->autoExclusive();
        // While exclusivity is off, checking one radio button does not clear its neighbours: the
        // procedure has to set the buttons of a group one by one. Restoring it makes the user's
        // next click exclusive again.
        b->setAutoExclusive(false);
        b->setChecked(checked);
        b->setAutoExclusive(exclusive);
    }
    // The first call decides the result; later ones are ignored. `open_` falls before the widget
    // is touched, so events caused by hiding no longer reach the procedure. A modal dialog's exec
    // ends through done(); a form is merely hidden and its widget lives on until the form is
    // destroyed.
    void Dismiss(int result) override {
        if (!open_) return;
        open_ = false;
        result_ = result;
        if (!widget_) return;
        if (modeless_) widget_->hide();
        else widget_->done(result);
    }
    void ShowMessage(const std::string& text) override {
        if (!RecordMessage(text)) RunMessageBox(widget_.data(), text);
    }
    void FocusItem(int id) override {
        auto it = controls_.find(id);
        if (it == controls_.end() || !it->second.widget) return;
        it->second.widget->setFocus(Qt::OtherFocusReason);
        // With the old text selected, the user's next typing replaces it.
        if (auto* e = qobject_cast<QLineEdit*>(it->second.widget)) e->selectAll();
    }
    void ShowItem(int id, bool shown) override {
        auto it = controls_.find(id);
        if (it == controls_.end() || !it->second.widget) return;
        it->second.hidden = !shown;
        it->second.widget->setVisible(shown);
    }
    // Takes dialog units counted from the bottom left corner with y upwards, while Qt counts
    // pixels from the top. If py doubled its argument, y = 10 and cy = 15 in a widget 200 pixels
    // high would give top = 200 - 50 = 150 and height 50 - 20 = 30, ending 20 pixels above the
    // bottom.
    void PlaceItem(int id, int x, int y, int cx, int cy) override {
        auto it = controls_.find(id);
        if (it == controls_.end() || !it->second.widget || !widget_) return;
        ControlTemplate c = *it->second.source;
        c.x = x;
        c.y = y;
        c.cx = cx;
        c.cy = cy;
        const int top = widget_->height() - units_.py(y + cy);
        // Width and height are differences of converted edges, not converted lengths, so two
        // controls that share an edge in dialog units share it in pixels too.
        const QRect r(units_.px(x), top, units_.px(x + cx) - units_.px(x), units_.py(y + cy) - units_.py(y));
        it->second.widget->setGeometry(Fitted(c, it->second.widget, r));
    }

    // -------------------------------------------------------------- DialogTester
    int TemplateId() const override { return t_.id; }
    // Acts as a user would: the field must be open to input and shown, and it takes the focus
    // before the text. The stored Control::text is left alone, as ItemText reads an entry field
    // from its widget.
    void SetText(int id, const std::string& text) override {
        RequireOpen("type into");
        RequireShown(id);
        auto* e = qobject_cast<QLineEdit*>(Require(id).widget);
        if (!e) scripts::ThrowNotA(t_.id, id, "an entry field");
        e->setFocus();
        e->setText(FromUtf8(text));
    }
    // Gives what the user sees, unlike ItemText: a Qt caption "&Open" is answered as "Open" and "A
    // && B" as "A & B".
    std::string Text(int id) const override {
        QWidget* w = Require(id).widget;
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return VisibleText(b->text());
        if (auto* g = qobject_cast<QGroupBox*>(w)) return VisibleText(g->title());
        if (auto* s = qobject_cast<QSlider*>(w)) return std::to_string(s->value());
        return Require(id).text;  // a table's
    }
    bool Checked(int id) const override {
        // Makes an unknown id an error; IsChecked alone would report it as unchecked.
        Require(id);
        return IsChecked(id);
    }
    void Click(int id) override {
        RequireOpen("click in");
        RequireShown(id);
        auto* b = qobject_cast<QAbstractButton*>(Require(id).widget);
        if (!b) scripts::ThrowNotA(t_.id, id, "a button");
        // Emits `clicked` synchronously, so the procedure has handled the message, and may have
        // closed the dialog, when this returns. Qt ignores the click on a disabled button.
        b->click();
    }
    // Imitates a drag. Holding the slider down first makes the valueChanged handler send
    // SLN_CHANGE without SLN_RELEASE; the release follows from ReleaseSlider. Moving to the
    // position it already has sends nothing.
    void MoveSlider(int id, int position) override {
        RequireOpen("move a slider in");
        auto* s = qobject_cast<QSlider*>(Require(id).widget);
        if (!s) scripts::ThrowNotA(t_.id, id, "a slider");
        if (!s->isSliderDown()) s->setSliderDown(true);
        s->setValue(position);
    }
    void ReleaseSlider(int id) override {
        RequireOpen("let go of a slider in");
        auto* s = qobject_cast<QSlider*>(Require(id).widget);
        if (!s) scripts::ThrowNotA(t_.id, id, "a slider");
        // Letting go emits sliderReleased, which sends SLN_RELEASE. A slider that is not held
        // sends nothing.
        if (s->isSliderDown()) s->setSliderDown(false);
    }
    bool IsOpen() const override { return open_; }
    int Result() const override { return result_; }
    // Asks the dialog for its own focus child, which Qt remembers even when the window is not
    // active or not yet shown. 0 means that no listed control has the focus.
    int FocusedId() const override {
        const QWidget* focus = widget_ ? widget_->focusWidget() : nullptr;
        for (const auto& [id, c] : controls_)
            if (focus && c.widget == focus) return id;
        return 0;
    }
    bool Shown(int id) const override { return !Require(id).hidden; }

    // Both minimum sizes must be given; a template with just one of them gets a fixed size.
    bool Resizable() const { return t_.minWidth > 0 && t_.minHeight > 0; }
    // The client area in whole dialog units.
    std::pair<int, int> ClientUnits() const {
        if (!widget_) return {0, 0};
        // Rounded down: 205 pixels at 2 pixels per unit count as 102 units.
        return {int(widget_->width() / units_.xu), int(widget_->height() / units_.yu)};
    }

private:
    QAbstractButton* Button(int id) const {
        auto it = controls_.find(id);
        return it == controls_.end() ? nullptr : qobject_cast<QAbstractButton*>(it->second.widget);
    }
    // For the tester's methods, where an unknown id is a mistake in the script. The Dialog methods
    // look the id up themselves and quietly ignore one they do not find.
    const Control& Require(int id) const {
        auto it = controls_.find(id);
        if (it == controls_.end())
            scripts::ThrowNoControl(t_.id, id);
        return it->second;
    }
    void RequireOpen(const char* what) const {
        if (!open_) scripts::ThrowClosed(t_.id, what);
    }
    void RequireShown(int id) const {
        if (Require(id).hidden) scripts::ThrowHidden(t_.id, id);
    }

    // Where control c goes for the pixel rectangle r: an entry field's frame
    // outside it, a control too small for its text grown about its centre.
    static QRect Fitted(const ControlTemplate& c, QWidget* cw, QRect r) {
        // These kinds take the template's rectangle as it is, since they have no caption or text
        // line that must fit it.
        if (c.kind == ControlKind::GroupBox || c.kind == ControlKind::Surface || c.kind == ControlKind::Table) return r;
        const QSize hint = cw->sizeHint();
        if (c.kind == ControlKind::Entry) {
            // The frame and margin lie outside the text area.
            const int extraX = cw->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, cw) + 2;
            // Both sides move out by the same amount, so the text area keeps the template's width.
            // With a frame of 1 pixel extraX is 3: x = 50, width 80 becomes x = 47, width 86.
            r.adjust(-extraX, 0, extraX, 0);
        } else if (hint.width() > r.width()) {
            // Left-aligned labels, check boxes and radio buttons grow to the right, so their left
            // edges stay in line. Other kinds grow on both sides, an odd pixel going right: x =
            // 20, width 50 with a hint of 57 moves 3 left and 4 right, to x = 17, width 57.
            const int grow = hint.width() - r.width();
            if (c.kind == ControlKind::Static || c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton)
                r.setWidth(hint.width());
            else
                r.adjust(-grow / 2, 0, grow - grow / 2, 0);
        }
        if (hint.height() > r.height()) {
            // Same split for the height: y = 40, height 10 with a hint of 13 becomes y = 39,
            // height 13.
            const int grow = hint.height() - r.height();
            r.adjust(0, -grow / 2, 0, grow - grow / 2);
        }
        return r;
    }

    // Makes the widget as a child of the dialog, which deletes it, and connects its signals to the
    // procedure. The handlers test `open_` when they run, so a click after Dismiss is not passed
    // on.
    QWidget* MakeControl(const ControlTemplate& c, QWidget* parent) {
        const int id = c.id;
        switch (c.kind) {
            case ControlKind::Static:
            case ControlKind::StaticCentered: {
                auto* l = new QLabel(FromUtf8(c.text), parent);
                // A label otherwise guesses the format, and text that looks like markup would be
                // rendered as such.
                l->setTextFormat(Qt::PlainText);
                l->setAlignment((c.kind == ControlKind::Static ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
                return l;
            }
            case ControlKind::Entry: {
                auto* e = new QLineEdit(FromUtf8(c.text), parent);
                e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                e->setFrame(true);
                return e;
            }
            case ControlKind::PushButton:
            case ControlKind::DefaultButton:
            case ControlKind::HelpButton: {
                auto* b = new QPushButton(MnemonicText(c.text), parent);
                // Qt makes push buttons in a dialog auto-default, so Enter would press whichever
                // has the focus. Switched off, Enter in an entry field goes to the template's
                // default button.
                b->setAutoDefault(false);
                b->setDefault(c.kind == ControlKind::DefaultButton);
                QObject::connect(b, &QPushButton::clicked, b, [this, id] {
                    if (open_) SendToProc(Msg(WM_COMMAND, id, 0));
                });
                return b;
            }
            case ControlKind::CheckBox:
            case ControlKind::RadioButton: {
                QAbstractButton* b = c.kind == ControlKind::CheckBox
                                         ? static_cast<QAbstractButton*>(new QCheckBox(MnemonicText(c.text), parent))
                                         : new QRadioButton(MnemonicText(c.text), parent);
                // `clicked` and not `toggled`: it follows the user and the tester's Click but not
                // SetChecked, so the procedure hears no echo of its own settings.
                QObject::connect(b, &QAbstractButton::clicked, b, [this, id] {
                    if (open_) SendToProc(Msg(WM_CONTROL, id, BN_CLICKED));
                });
                return b;
            }
            case ControlKind::GroupBox:
                return new QGroupBox(MnemonicText(c.text), parent);
            case ControlKind::Surface:
                return new SurfaceWidget(parent);
            case ControlKind::Slider: {
                auto* s = new QSlider(Qt::Horizontal, parent);
                // The range comes before the value, which Qt clamps: a start of 150 in a range of
                // 0 to 200 would otherwise be cut to the default maximum of 99. Both precede the
                // connections, so the procedure is not told.
                s->setRange(c.low, c.high);
                s->setValue(FromUtf8(c.text).toInt());
                // A change while the slider is held, or one made by a key or
                // a click (which does not hold it) and so let go at once.
                QObject::connect(s, &QSlider::valueChanged, s, [this, id, s](int) {
                    if (!open_) return;
                    SendToProc(Msg(WM_CONTROL, id, SLN_CHANGE));
                    // `open_` is read again because the procedure may have dismissed the dialog on
                    // SLN_CHANGE. A key press gives one change and one release; a drag over three
                    // values gives three changes here and one release from sliderReleased below.
                    if (open_ && !s->isSliderDown()) SendToProc(Msg(WM_CONTROL, id, SLN_RELEASE));
                });
                QObject::connect(s, &QSlider::sliderReleased, s, [this, id] {
                    if (open_) SendToProc(Msg(WM_CONTROL, id, SLN_RELEASE));
                });
                return s;
            }
            case ControlKind::Table: {
                auto* t = new TableWidget(parent);
                t->setEditTriggers(QAbstractItemView::NoEditTriggers);
                // Lets Ctrl and Shift build up several separate ranges, which TableWidget joins
                // into one rectangle when copying.
                t->setSelectionMode(QAbstractItemView::ExtendedSelection);
                t->verticalHeader()->setVisible(false);
                t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 4);
                t->setWordWrap(false);
                return t;
            }
        }
        // Reached for a kind outside the switch; a plain widget spares Build a null check.
        return new QWidget(parent);
    }

    // Controls placed in dialog units; those too small for their text and
    // frame grow about their centre.
    void Build(QWidget* parent) {
        // Works in two passes: create the controls and compute their rectangles, then move them
        // all by one common shift, which is known only once the last rectangle is.
        Qt::WindowFlags flags = Qt::Dialog;
        if (!t_.titleBar) flags |= Qt::FramelessWindowHint;
        auto* w = new DialogWidget(this, parent, flags);
        widget_ = w;
        w->framed = !t_.titleBar;
        w->setModal(!modeless_);
        w->setWindowTitle(FromUtf8(t_.title));
        const QFontMetrics fm(w->font());
        const DialogUnits u =
            DialogUnits::ForFont(fm.averageCharWidth(), fm.horizontalAdvance(QLatin1Char('0')), fm.height());
        // Kept for PlaceItem and ClientUnits, which convert with the same scale after the dialog
        // is built.
        units_ = u;
        const int width = u.px(t_.cx), height = u.py(t_.cy);

        std::vector<std::pair<QWidget*, QRect>> placed;
        QWidget* previousTabStop = nullptr;
        QWidget* firstTabStop = nullptr;
        for (const ControlTemplate& c : t_.controls) {
            QWidget* cw = MakeControl(c, w);
            // When ids repeat, the last control takes the entry; earlier ones still appear but can
            // no longer be reached by id.
            controls_[c.id] = Control{cw, c.text, &c};
            cw->setObjectName(QString::number(c.id));  // tests find a control by its id
            if (!c.tip.empty()) cw->setToolTip(FromUtf8(c.tip));
            const PixelRect p = u.Control(c, t_.cy);
            const QRect r = Fitted(c, cw, QRect(p.x, p.y, p.w, p.h));
            placed.emplace_back(cw, r);
            if (c.kind == ControlKind::Static || c.kind == ControlKind::StaticCentered ||
                c.kind == ControlKind::GroupBox || c.kind == ControlKind::Surface) {
                cw->setFocusPolicy(Qt::NoFocus);
            } else if (!c.tabStop) {
                // Reachable with the mouse but left out of the Tab order.
                cw->setFocusPolicy(Qt::ClickFocus);
            } else {
                cw->setFocusPolicy(Qt::StrongFocus);
                // Chains the tab stops in the order of the template.
                if (previousTabStop) QWidget::setTabOrder(previousTabStop, cw);
                else firstTabStop = cw;
                previousTabStop = cw;
            }
        }
        // Grown controls may reach past the dialog's edge: the dialog grows
        // so that everything stays inside, with the arrangement unchanged.
        QRect all(0, 0, width, height);
        for (const auto& [cw, r] : placed) all |= r;
        const int border = w->framed ? 2 : 0;
        // Brings the top left corner of the united rectangle to the border. In a framed dialog 200
        // wide with a control grown to x = -3, the shift is 2 + 3 = 5, the united width 203 and
        // the final width 203 + 4 = 207.
        const QPoint shift(border - all.x(), border - all.y());
        for (const auto& [cw, r] : placed) {
            cw->setGeometry(r.translated(shift));
            // Put beneath its siblings, so that it neither covers the controls inside it nor takes
            // their clicks.
            if (qobject_cast<QGroupBox*>(cw)) cw->lower();
        }
        if (Resizable()) {
            // The procedure places the controls as the size changes.
            w->setMinimumSize(t_.minWidth, t_.minHeight);
            // The template's own size, not the grown one. The minimum above is in pixels, whereas
            // cx and cy were converted from dialog units.
            w->resize(width, height);
        } else {
            w->setFixedSize(all.width() + 2 * border, all.height() + 2 * border);
        }
        // Takes effect when the dialog is shown. The procedure can still choose another control
        // with FocusItem during WM_INITDLG.
        if (firstTabStop) firstTabStop->setFocus();
    }

    // A reference: the template must outlive the dialog, as must its control list, into which
    // Control::source points.
    const DialogTemplate& t_;
    DialogProc proc_;
    DialogUnits units_{1, 1};
    // Becomes null by itself when Qt deletes the widget along with its parent, so the destructor
    // does not delete it twice and the other methods can tell.
    QPointer<DialogWidget> widget_;
    std::map<int, Control> controls_;
    // True from construction until the first Dismiss; it does not say whether the widget is
    // visible.
    bool open_ = true;
    int result_ = 0;
    bool modeless_ = false;
};

void DialogWidget::keyPressEvent(QKeyEvent* e) {
    // The keypad flag is masked out, so a key from the keypad counts as unmodified. Shift+F1 and
    // the like go on to QDialog.
    if (e->key() == Qt::Key_F1 && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        e->accept();
        if (owner && owner->IsOpen()) owner->SendToProc(Msg(WM_HELP));
        return;
    }
    // Handled here because QDialog would turn Escape into reject(), which does nothing in this
    // class. Which message is sent depends on the template and the ids present.
    if (e->key() == Qt::Key_Escape && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        e->accept();
        if (owner && owner->IsOpen())
            owner->SendToProc(scripts::EscapeMessage(owner->Template(), [this](int id) { return owner->HasControl(id); }));
        return;
    }
    QDialog::keyPressEvent(e);
}

void DialogWidget::resizeEvent(QResizeEvent* e) {
    // The base class goes first; the procedure then answers WM_SIZE, in whole dialog units, by
    // placing the controls for the new size.
    QDialog::resizeEvent(e);
    if (owner && owner->IsOpen() && owner->Resizable()) {
        const auto [cx, cy] = owner->ClientUnits();
        owner->SendToProc(Msg(WM_SIZE, cx, cy));
    }
}

// Delivers one queued entry per form event. Dialogs run by RunDialog have no queue and take the
// plain path.
bool DialogWidget::event(QEvent* e) {
    if (!formQueue) return QDialog::event(e);
    // As a window's: the posting thread made the event holding the queue's
    // lock, so the lock is taken before the event is read; the message
    // leaves the queue in the same hold.
    PostQueue<FormCall>::Entry posted;
    bool mine = false, taken = false;
    {
        // Released at the end of this block, before the message or call runs, so a long handler
        // does not hold up threads that post to the form.
        std::lock_guard lock(formQueue->mutex);
        mine = e->type() == kFormMessageEvent;
        if (mine) taken = formQueue->TakeLocked(posted);
    }
    if (!mine) return QDialog::event(e);
    // The event is used up without effect when its entry is no longer in the queue, or when the
    // form has closed since it was posted.
    if (!taken || !owner || !owner->IsOpen()) return true;
    if (const Message* m = std::get_if<Message>(&posted)) owner->SendToProc(*m);
    else std::get<FormCall>(posted)(*owner);
    return true;
}

void DialogWidget::closeEvent(QCloseEvent* e) {
    // The window's own close does nothing; the procedure decides (a form's
    // procedure is told).
    if (owner && owner->IsOpen()) {
        // Keeps the window open. A form's procedure gets WM_CLOSE and may call Dismiss; a modal
        // dialog's procedure is not told.
        e->ignore();
        if (owner->Modeless()) owner->SendToProc(Msg(WM_CLOSE));
    } else {
        e->accept();
    }
}

// A modeless DialogImpl together with the queue through which messages and calls reach it. Posted
// entries travel through the queue to DialogWidget::event, which hands them to the procedure on
// the widget's thread.
class FormImpl final : public Form {
public:
    FormImpl(Window* owner, const DialogTemplate& t, DialogProc proc)
        : template_(t), dialog_(std::make_unique<DialogImpl>(owner, template_, std::move(proc), true)),
          queue_(std::make_shared<PostQueue<FormCall>>(kFormMessageEvent)) {
        DialogWidget* w = dialog_->widget();
        if (!w) return;
        // The queue needs its target before the first post, and the widget needs the queue to
        // recognise the event.
        queue_->widget = w;
        w->formQueue = queue_;
        // The handler holds its own reference to the queue, so it works even if the form object
        // went first. A widget deleted by its parent thus stops further delivery.
        QObject::connect(w, &QObject::destroyed, [queue = queue_] { queue->Drop(); });
    }
    // Dropped before the members go, so nothing more is delivered to a dialog under destruction.
    ~FormImpl() override { queue_->Drop(); }
    Dialog& Controls() override { return *dialog_; }
    DialogTester& Tester() override { return *dialog_; }
    void Post(Message m) override { queue_->Post(std::move(m)); }
    void PostCall(FormCall call) override {
        // An empty call is ignored here, since DialogWidget::event invokes what it takes without a
        // test.
        if (call) queue_->Post(std::move(call));
    }
    // Discards the waiting entries, then hides the widget with result 0. The procedure gets no
    // WM_CLOSE from this path.
    void Close() override {
        queue_->Drop();
        dialog_->Dismiss(0);
    }
    bool IsOpen() const override { return dialog_->IsOpen(); }
    void AttachSurface(int id, PresentationSpace* ps) override {
        if (SurfaceWidget* w = dialog_->SurfaceControl(id)) {
            // The form keeps just the pointer. Passing null detaches the surface, and the repaint
            // requested next shows plain white.
            w->surface = ps;
            w->update();
        }
    }
    void RefreshSurface(int id) override {
        if (SurfaceWidget* w = dialog_->SurfaceControl(id)) w->update();
    }
    void SurfaceSize(int id, int& width, int& height) const override {
        // Set first, so an unknown id or a control of another kind reports 0 by 0.
        width = height = 0;
        if (SurfaceWidget* w = dialog_->SurfaceControl(id)) {
            width = w->width();
            height = w->height();
        }
    }
    DialogImpl& impl() { return *dialog_; }

private:
    // Declared before `dialog_`, hence built before it and destroyed after it. Being a copy, it
    // lets the caller's template go once the form is open.
    DialogTemplate template_;  // the dialog refers to it
    std::unique_ptr<DialogImpl> dialog_;
    std::shared_ptr<PostQueue<FormCall>> queue_;
};

}  // namespace

// Sends WM_INITDLG before showing, so the procedure can fill the controls unseen. If it dismisses
// the form at that point, a closed form is returned and no window appears.
std::unique_ptr<Form> Form::Open(Window* owner, const DialogTemplate& t, DialogProc proc) {
    auto form = std::make_unique<FormImpl>(owner, t, std::move(proc));
    form->impl().SendToProc(Msg(WM_INITDLG));
    if (QWidget* w = form->impl().widget(); form->IsOpen() && w) {
        QWidget* o = TopLevelWidget(owner);
        const QScreen* screen = o && o->screen() ? o->screen() : QGuiApplication::primaryScreen();
        const QRect free = screen ? screen->availableGeometry() : QRect();
        // A resizable form: its frame no larger than the screen it opens on,
        // no smaller than asked unless the screen is.
        const auto fit = [&](QSize frame) {
            if (!form->impl().Resizable() || free.isEmpty()) return;
            // Room left for the client area, at least 1 by 1. A free area of 1920 by 1040 with
            // decoration of 2 by 30 leaves 1918 by 1010.
            const QSize most = (free.size() - frame).expandedTo(QSize(1, 1));
            w->setMaximumSize(most);
            // The minimum yields to the screen: with that room, a template asking for 800 by 1200
            // gets 800 by 1010.
            w->setMinimumSize(QSize(t.minWidth, t.minHeight).boundedTo(most));
            w->resize(w->size().boundedTo(most));
        };
        // Beside the owner, kept on its screen.
        const auto place = [&](QSize frame) {
            if (!o) return;
            QPoint at = o->frameGeometry().topRight() + QPoint(8, 0);
            if (!free.isEmpty()) {
                // QRect::right() is the last pixel inside, hence the + 1. On a free area from 0 to
                // 1919 a form 400 wide wanted at 1708 moves to 1520. The left edge wins when the
                // form is wider than the area.
                at.setX(std::max(free.left(), std::min(at.x(), free.right() + 1 - frame.width())));
                at.setY(std::max(free.top(), std::min(at.y(), free.bottom() + 1 - frame.height())));
            }
            w->move(at);
        };
        // A first fit and placement without decoration, so the window already appears close to its
        // final position.
        fit(QSize(0, 0));
        place(w->size());
        w->show();
        // The frame's decoration is known once shown.
        if (const QSize frame = w->frameGeometry().size() - w->size(); form->impl().Resizable() && !frame.isNull()) {
            // Repeated with the real decoration, which takes room from the client area and may
            // push the frame past the screen's edge.
            fit(frame);
            // `place` does nothing without an owner, so a form that reaches off the screen is
            // brought to its corner here.
            if (!o && !free.isEmpty() && !free.contains(w->frameGeometry())) w->move(free.topLeft());
            place(w->frameGeometry().size());
        }
    }
    return form;
}

// Runs a modal dialog to its end. Building it on the stack is enough for the reference to `t`,
// which lives as long as this call.
int RunDialog(Window* owner, const DialogTemplate& t, DialogProc proc) {
    DialogImpl d(owner, t, std::move(proc));
    d.SendToProc(Msg(WM_INITDLG));
    if (!scripts::RunQueuedScript(d, [&d] {
            if (d.widget()) d.widget()->show();
        }) &&
        d.IsOpen() && d.widget()) {
        // Reached when no script handled the dialog and WM_INITDLG left it open. It returns after
        // Dismiss, but also when ProgramApplication::notify ends the loops after an exception; the
        // result is then 0 and Application::Run throws the exception on.
        d.widget()->exec();
    }
    // Left open by the script, or gone without the procedure's word.
    if (d.IsOpen()) d.Dismiss(0);
    // The value given to Dismiss, not what exec returned, so scripted and interactive runs answer
    // alike.
    return d.Result();
}

void ShowMessageBox(Window* owner, const std::string& text) {
    if (!RecordMessage(text)) RunMessageBox(ParentFor(owner), text);
}

void ShowHelp(Window* owner, const std::string& title, const std::string& html) {
    // A recorded request opens no window.
    if (scripts::RecordHelp(title)) return;
    // Without an owner the viewer stands over the dialog that asked for it.
    QWidget* parent = owner ? ParentFor(owner) : QApplication::activeModalWidget();
    QDialog viewer(parent ? parent : QApplication::activeWindow());
    viewer.setWindowTitle(FromUtf8(title));
    auto* layout = new QVBoxLayout(&viewer);
    // Owned by the viewer, as are the layout and the buttons, so they go when the viewer leaves
    // the stack.
    auto* page = new QTextBrowser(&viewer);
    // The pages ship with the program: nothing is fetched, no link leaves the page.
    page->setOpenLinks(false);
    page->setOpenExternalLinks(false);
    page->setHtml(FromUtf8(html));
    layout->addWidget(page);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &viewer);
    // The Close button has the reject role, so pressing it arrives as `rejected`.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &viewer, &QDialog::reject);
    layout->addWidget(buttons);
    const QFontMetrics fm(viewer.font());
    // Room for roughly 72 average characters by 30 lines, following the font in use.
    viewer.resize(fm.averageCharWidth() * 72, fm.height() * 30);
    viewer.exec();
}

// Returns an empty string when the user cancels. In scripted mode the script's answer is returned
// and no dialog opens.
std::string AskFile(Window* owner, const std::string& title, const std::string& pattern, bool saveAs) {
    if (ScriptedMode()) return scripts::AnswerFileDialog(FileDialogRequest{title, pattern, saveAs});
    QFileDialog dlg(ParentFor(owner), FromUtf8(title));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(saveAs ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving may name a file that does not exist yet; opening requires an existing one.
    dlg.setFileMode(saveAs ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QString p = FromUtf8(pattern);
    if (!p.isEmpty()) {
        // The filter repeats the pattern as its label, "*.HXL (*.HXL)"; hiding the details leaves
        // a single "*.HXL" in the list.
        dlg.setOption(QFileDialog::HideNameFilterDetails);
        // The file dialog's name filters ignore case: "*.HXL" lists "ZELB.hxl".
        dlg.setNameFilter(p + " (" + p + ")");
        dlg.selectFile(p);
    }
    if (dlg.exec() != QDialog::Accepted) return {};
    const QStringList files = dlg.selectedFiles();
    if (files.isEmpty()) return {};
    // Encoded the way Qt encodes file names for the system, so the bytes suit the C and C++ file
    // functions.
    const std::string name = QFile::encodeName(files.first()).toStdString();
    // Only a name for saving is passed on with the pattern; an existing file is returned exactly
    // as chosen.
    return saveAs ? WithPatternExtension(name, pattern) : name;
}

// The desktop window's own widgets are read by the screen reader as they are.
void Announce(const std::string&) {}

void SetClipboardText(const std::string& text) {
    if (QClipboard* c = QGuiApplication::clipboard()) c->setText(FromUtf8(text));
}

// Empty both when there is no clipboard and when it holds no text.
std::string ClipboardText() {
    QClipboard* c = QGuiApplication::clipboard();
    return c ? c->text().toStdString() : std::string();
}

}  // namespace hh::platform
