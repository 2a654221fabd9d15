// The Conventions dialog (how potentials and currents are shown and typed,
// and the true current stimulus) and the choice kept per user.
#include <cstdint>
#include <string>

#include "engine/convention.hpp"
#include "engine/format.hpp"
#include "engine/schema.hpp"
#include "platform/platform.hpp"
#include "resources/ids.hpp"
#include "resources/resources.hpp"
#include "settings/settings.hpp"

namespace hh::settings {
namespace {

using platform::Dialog;
using platform::Message;

// Lets the user pick the sign convention, the resting potential and the true-current flag in a
// dialog, and keeps that choice as three text settings. The dialog procedure fills the controls
// from a choice and writes back to it on an accepted OK. Running the dialog does not touch the
// settings: the caller passes the result to WriteUserConventions to keep it. One range check
// serves both the typed and the kept resting potential.
constexpr const char* kConventionKey = "convention";
constexpr const char* kRestingPotentialKey = "restingPotential";
constexpr const char* kTrueCurrentKey = "trueCurrent";

// OK tests the text first as a number, then against the range; a refusal returns without Dismiss,
// so the dialog stays open with choice unchanged.
std::intptr_t ConventionsProc(Dialog& d, const Message& m, ConventionChoice& choice) {
    if (AnswerHelp(m, resources::HelpTopic::Conventions)) return 0;
    switch (m.id) {
        case platform::WM_INITDLG:
            d.SetChecked(resources::kConvention1952Radio, !choice.convention.IsModern());
            d.SetChecked(resources::kConventionModernRadio, choice.convention.IsModern());
            // OK reads this text back, so a kept -65.004 shows as -65.00 and becomes -65 even when
            // the user edits nothing.
            d.SetItemText(resources::kRestingPotentialEntry, FormatFixed(choice.convention.restingPotential, 4, 2));
            d.SetChecked(resources::kTrueCurrentCheck, choice.trueCurrent);
            return 0;
        case platform::WM_COMMAND:
            if (m.p1 == resources::DID_OK) {
                const std::string text = d.ItemText(resources::kRestingPotentialEntry);
                long double er = 0;
                // Leading spaces are skipped but nothing may follow the number: " -65" is read,
                // "-65 " is refused.
                if (!ReadEntryNumber(text, er)) {
                    d.ShowMessage("The resting potential: " + QuotedText(text) + " is not a number.");
                    d.FocusItem(resources::kRestingPotentialEntry);
                    return 0;
                }
                if (!RestingPotentialAccepted(er)) {
                    d.ShowMessage("The resting potential must be " + RestingPotentialRange() + "; " + QuotedText(text) +
                                  " is out of range.");
                    d.FocusItem(resources::kRestingPotentialEntry);
                    return 0;
                }
                // Nothing can refuse from here on, so the three values change together. With the
                // modern button unchecked the choice is 1952.
                choice.convention.sign = d.IsChecked(resources::kConventionModernRadio) ? SignConvention::Modern
                                                                                        : SignConvention::Hh1952;
                choice.convention.restingPotential = er;
                choice.trueCurrent = d.IsChecked(resources::kTrueCurrentCheck);
                d.Dismiss(1);
            } else if (m.p1 == resources::DID_CANCEL) {
                d.Dismiss(0);
            }
            return 0;
        default:
            return platform::DefDialogProc(d, m);
    }
}

}  // namespace

bool RestingPotentialAccepted(long double v) {
    return schema::Accepts(schema::RowOf(schema::Id::RestingPotential), v);
}

std::string RestingPotentialRange() { return schema::RangeText(schema::RowOf(schema::Id::RestingPotential), {}, true); }

int RunConventionsDialog(Window* owner, ConventionChoice& choice) {
    // The procedure holds this copy by reference, so it must outlive RunDialog; Cancel ends with 0
    // and leaves the caller's choice alone.
    ConventionChoice edited = choice;
    const int result = platform::RunDialog(owner, resources::DialogTemplateFor(resources::HelpTopic::Conventions),
                                           [&edited](Dialog& d, const Message& m) { return ConventionsProc(d, m, edited); });
    if (result != 0) choice = edited;
    return result;
}

// A value missing or not understood keeps its default.
ConventionChoice ReadUserConventions() {
    ConventionChoice c;
    SignConvention sign;
    // sign starts without a value and is read only after the parse succeeds.
    if (ParseConventionName(platform::UserSetting(kConventionKey), sign)) c.convention.sign = sign;
    long double er = 0;
    if (ParseNumber(platform::UserSetting(kRestingPotentialKey), er) && RestingPotentialAccepted(er))
        c.convention.restingPotential = er;
    // Only the exact text "1" turns the flag on; "true" would read as off.
    c.trueCurrent = platform::UserSetting(kTrueCurrentKey) == "1";
    return c;
}

// The writes stop at the first failure, so false can leave earlier keys already updated.
bool WriteUserConventions(const ConventionChoice& c) {
    return platform::SetUserSetting(kConventionKey, ConventionName(c.convention.sign)) &&
           platform::SetUserSetting(kRestingPotentialKey, FormatRoundTrip(c.convention.restingPotential)) &&
           platform::SetUserSetting(kTrueCurrentKey, c.trueCurrent ? "1" : "0");
}

}  // namespace hh::settings
