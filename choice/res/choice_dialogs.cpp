/*
 * Holds the setup chooser's two dialog templates, the main dialog and the About box, each built
 * once as a function-local static on the first call and returned by reference from then on. Each
 * control row gives an id from choice_dialogs.h, a control kind, its text, four numbers in dialog
 * units and a style flag. Both dialogs share one font and point size.
 */
#include "choice/res/choice_dialogs.h"

namespace k470 {
namespace {

// Shared by both templates, so the two dialogs are always laid out in the same font.
constexpr const char* kDialogFont = "MS Sans Serif";
constexpr int kDialogPoints = 8;

using K = ControlKind;

}  // namespace

const DialogTemplate& ChoiceDialogTemplate() {
  // The partner and own brand pictures take nearly the same rectangle, the own one lying one unit
  // inside the partner one. The four language radio buttons sit inside the group box at steps of
  // 13 units. The two lower buttons of each column share their widths and rows, Install with
  // Firmware Update and Cancel with Acrobat Reader.
  static const DialogTemplate dialog{
      IDD_CHOICE,
      "Choice",
      286,
      188,
      DialogKind::PopupSysMenu,
      kDialogFont,
      kDialogPoints,
      {
          {IDC_OK, K::DefPushButton, "Install", 118, 136, 60, 14, 0},
          {IDC_CANCEL, K::PushButton, "&Cancel", 118, 157, 60, 14, 0},
          {IDC_CHOICE_LANGUAGE_GROUP, K::GroupBox, "Select Target Language", 97, 14, 87, 67, 0},
          {IDC_CHOICE_ENGLISH, K::RadioButton, "&English", 118, 26, 39, 10, 0},
          {IDC_CHOICE_GERMAN, K::RadioButton, "&Deutsch", 118, 39, 43, 10, 0},
          {IDC_CHOICE_FRENCH, K::RadioButton, "&Français", 118, 52, 43, 10, 0},
          {IDC_CHOICE_ITALIAN, K::RadioButton, "&Italiano", 118, 65, 39, 10, 0},
          {IDC_CHOICE_EXPLANATION, K::Static, "Explanation", 191, 22, 90, 105, CTL_NOPREFIX},
          {IDC_CHOICE_PARTNER_PICTURE, K::Bitmap, "", 7, 12, 83, 166, 0},
          {IDC_CHOICE_OWN_PICTURE, K::Bitmap, "", 8, 13, 78, 159, 0},
          {IDC_CHOICE_UPDATE, K::PushButton, "Firmware &Update", 191, 136, 77, 14, 0},
          {IDC_CHOICE_READER, K::PushButton, "Install &Acrobat Reader", 191, 157, 77, 14, 0},
      }};
  return dialog;
}

const DialogTemplate& ChoiceAboutTemplate() {
  // The icon and both texts are empty here, and only the OK button has a label.
  static const DialogTemplate dialog{IDD_CHOICE_ABOUT,
                                     "About",
                                     217,
                                     55,
                                     DialogKind::PopupSysMenu,
                                     kDialogFont,
                                     kDialogPoints,
                                     {
                                         {IDC_CHOICE_ABOUT_ICON, K::Icon, "", 11, 17, 20, 20, 0},
                                         {IDC_CHOICE_ABOUT_VERSION, K::Static, "", 40, 10, 119, 8, CTL_NOPREFIX},
                                         {IDC_CHOICE_ABOUT_COPYRIGHT, K::Static, "", 40, 25, 169, 25, CTL_NOPREFIX},
                                         {IDC_OK, K::DefPushButton, "OK", 178, 7, 32, 14, 0},
                                     }};
  return dialog;
}

}  // namespace k470
