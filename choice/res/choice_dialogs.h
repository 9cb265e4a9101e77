// The setup chooser's dialog templates, as data in dialog units.
#pragma once

#include <cstdint>

#include "configtool/res/dialogs.h"

namespace k470 {

constexpr uint32_t IDD_CHOICE_ABOUT = 100;
constexpr uint32_t IDD_CHOICE = 102;

// Main dialog (template 102).
constexpr uint32_t IDC_CHOICE_ENGLISH = 1000;  // the four language buttons, in language order
constexpr uint32_t IDC_CHOICE_GERMAN = 1001;
constexpr uint32_t IDC_CHOICE_FRENCH = 1002;
constexpr uint32_t IDC_CHOICE_ITALIAN = 1003;
constexpr uint32_t IDC_CHOICE_EXPLANATION = 1004;
constexpr uint32_t IDC_CHOICE_UPDATE = 1006;
constexpr uint32_t IDC_CHOICE_PARTNER_PICTURE = 1007;
constexpr uint32_t IDC_CHOICE_READER = 1008;
constexpr uint32_t IDC_CHOICE_OWN_PICTURE = 1009;
constexpr uint32_t IDC_CHOICE_LANGUAGE_GROUP = 1014;

// About box (template 100). The icon static has no id of its own in the
// template; it gets the one a static without an id has.
constexpr uint32_t IDC_CHOICE_ABOUT_ICON = 0xFFFF;
constexpr uint32_t IDC_CHOICE_ABOUT_COPYRIGHT = 1012;
constexpr uint32_t IDC_CHOICE_ABOUT_VERSION = 1013;

// Bitmaps of the two brands' pictures, and the program icon.
constexpr uint32_t IDB_CHOICE_OWN_BRAND = 140;
constexpr uint32_t IDB_CHOICE_PARTNER_BRAND = 142;
constexpr uint32_t IDR_CHOICE_ICON = 128;

const DialogTemplate& ChoiceDialogTemplate();
const DialogTemplate& ChoiceAboutTemplate();

}  // namespace k470
