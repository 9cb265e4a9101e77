/*
 * Holds the layout of every page and dialog as a static table and hands templates out either as
 * written or with their texts translated into the language in use. Templates builds the table
 * once, on first use. FindSourceDialogTemplate and AllDialogTemplates read the table directly,
 * while FindDialogTemplate passes what it finds through InLanguageInUse. InLanguageInUse keeps one
 * translated copy per template and language generation in a map guarded by a mutex, so every
 * reference it returns stays valid for the rest of the process.
 */
#include "configtool/res/dialogs.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "configtool/res/translation.h"

namespace k470 {
namespace {

// Shared by every template below as its fontFace and fontPoints.
constexpr const char* kDialogFont = "MS Sans Serif";
constexpr int kDialogPoints = 8;
// The PIN edits: digits only, masked, scrolling sideways.
constexpr uint32_t kPinEdit = CTL_BORDER | CTL_NUMBER | CTL_PASSWORD;

using K = ControlKind;

// The table is a function-local static built on the first call, so its addresses never change; the
// translated copies are keyed on those addresses. Each entry gives an id, a caption, a width and a
// height in dialog units, a kind, a font, and then its controls in tab order as id, kind, text, x,
// y, w, h and style bits. Ids only need to be unique within one template, because Find searches a
// single template; for example, 1077 is both the connection page's no-detection box and the
// adapter page's reset button.
const std::vector<DialogTemplate>& Templates() {
  static const std::vector<DialogTemplate> templates = {
      {IDD_GENERAL_PAGE,
       N_("Verbindung"),
       247,
       226,
       DialogKind::Page,
       kDialogFont,
       kDialogPoints,
       {
           {IDC_GEN_PORT_GROUP, K::GroupBox, N_("Anschluß des %s an den PC"), 5, 10, 235, 70, 0},
           {IDC_GEN_PORT_LABEL, K::Static, N_("COM-&Anschluß:"), 20, 27, 50, 8, 0},
           {IDC_GEN_PORT_LIST, K::ComboBox, "", 110, 25, 120, 59, CTL_VSCROLL},
           {IDC_GEN_STATE_LABEL, K::Static, N_("Zustand:"), 20, 45, 29, 8, 0},
           {IDC_GEN_PORT_STATE, K::Static, N_("Station nicht angeschlossen"), 110, 45, 120, 8, 0},
           {IDC_GEN_NO_DETECTION, K::CheckBox, N_("&Keine automatische Erkennung beim Programmstart"), 18, 60, 207, 10,
            CTL_LEFTTEXT},
           {IDC_GEN_RADIO_GROUP, K::GroupBox, N_("Daten-/Funkverbindung"), 5, 85, 235, 135, 0},
           // One unit wider than it was drawn for: with the pinned font the
           // colon would lose its last column of pixels.
           {IDC_GEN_PARTNER_LABEL, K::Static, N_("&Verbindungspartner:"), 20, 102, 65, 8, 0},
           {IDC_GEN_PARTNER_LIST, K::ComboBox, "", 110, 100, 120, 75, CTL_VSCROLL},
           {IDC_GEN_FIELD_LABEL, K::Static, N_("Feldstärke:"), 20, 120, 36, 8, 0},
           {IDC_GEN_FIELD_BAR, K::ProgressBar, "", 110, 118, 120, 13, CTL_BORDER},
           {IDC_GEN_QUALITY_LABEL, K::Static, N_("Qualität:"), 20, 139, 27, 8, 0},
           {IDC_GEN_QUALITY_BAR, K::ProgressBar, "", 110, 137, 120, 13, CTL_BORDER},
           {IDC_GEN_RADIO_LABEL, K::Static, N_("Zustand Funkverbindung:"), 20, 156, 82, 8, 0},
           {IDC_GEN_RADIO_STATE, K::Static, N_("unbekannt"), 110, 156, 120, 8, 0},
           {IDC_GEN_DATA_LABEL, K::Static, N_("Zustand Datenverbindung:"), 20, 170, 86, 8, CTL_NOWRAP},
           {IDC_GEN_DATA_STATE, K::Static, N_("unbekannt"), 110, 170, 120, 16, 0},
           {IDC_GEN_DATA_BUTTON, K::PushButton, N_("Datenverbindung &freigeben"), 120, 195, 100, 15, CTL_DISABLED},
       }},
      {IDD_MODE_PAGE,
       N_("Betriebsart"),
       247,
       226,
       DialogKind::Page,
       kDialogFont,
       kDialogPoints,
       {
           {IDC_MODE_MODE_LABEL, K::Static, N_("Betriebs&art:"), 20, 17, 65, 8, 0},
           {IDC_MODE_MODE_LIST, K::ComboBox, "", 110, 15, 120, 60, CTL_VSCROLL},
           {IDC_MODE_EXPLANATION, K::Static, "", 20, 35, 210, 25, 0},
           {IDC_MODE_LINE_GROUP, K::GroupBox, N_("Verbindungseinstellungen"), 5, 65, 235, 155, 0},
           {IDC_MODE_BIT_RATE_LABEL, K::Static, N_("&Bits pro Sekunde:"), 20, 87, 57, 8, 0},
           {IDC_MODE_BIT_RATE_LIST, K::ComboBox, "", 110, 85, 120, 60, CTL_VSCROLL},
           {IDC_MODE_DATA_BITS_LABEL, K::Static, N_("&Datenbits:"), 20, 110, 33, 8, 0},
           {IDC_MODE_DATA_BITS_LIST, K::ComboBox, "", 110, 108, 120, 55, CTL_VSCROLL},
           {IDC_MODE_PARITY_LABEL, K::Static, N_("&Parität:"), 20, 133, 23, 8, 0},
           {IDC_MODE_PARITY_LIST, K::ComboBox, "", 110, 131, 120, 55, CTL_VSCROLL},
           {IDC_MODE_STOP_BITS_LABEL, K::Static, N_("&Stopbits:"), 20, 156, 28, 8, 0},
           {IDC_MODE_STOP_BITS_LIST, K::ComboBox, "", 110, 154, 120, 40, CTL_VSCROLL},
           {IDC_MODE_PROTOCOL_LABEL, K::Static, N_("Pr&otokoll:"), 20, 179, 30, 8, 0},
           {IDC_MODE_PROTOCOL_LIST, K::ComboBox, "", 110, 177, 120, 50, CTL_VSCROLL},
           {IDC_MODE_LOCAL_FLOW, K::CheckBox, N_("&Lokale Flußkontrolle:"), 19, 200, 99, 8, CTL_LEFTTEXT},
       }},
      {IDD_ADAPTER_PAGE,
       N_("Adapter"),
       247,
       226,
       DialogKind::Page,
       kDialogFont,
       kDialogPoints,
       {
           {IDC_ADP_IDENT_GROUP, K::GroupBox, N_("Identifikation"), 5, 10, 235, 95, 0},
           {IDC_ADP_NAME_LABEL, K::Static, N_("&Name:"), 20, 28, 22, 8, 0},
           {IDC_ADP_NAME, K::Edit, "", 110, 25, 120, 14, CTL_BORDER},
           {IDC_ADP_TYPE_LABEL, K::Static, N_("Stationstyp:"), 20, 42, 38, 8, 0},
           {IDC_ADP_TYPE, K::Static, "", 110, 42, 120, 8, 0},
           {IDC_ADP_HARDWARE_LABEL, K::Static, N_("Hardwareversion:"), 20, 53, 56, 8, 0},
           {IDC_ADP_HARDWARE, K::Static, "", 110, 53, 120, 8, 0},
           {IDC_ADP_FIRMWARE_LABEL, K::Static, N_("Firmwareversion:"), 20, 64, 54, 8, 0},
           {IDC_ADP_FIRMWARE, K::Static, "", 110, 64, 120, 8, 0},
           {IDC_ADP_CHANGE_PIN, K::PushButton, N_("&PIN ändern ..."), 20, 80, 65, 14, 0},
           {IDC_ADP_CHANGE_TYPE, K::PushButton, N_("Stations&typ ändern"), 92, 80, 65, 14, 0},
           {IDC_ADP_RESET, K::PushButton, N_("Zu&rücksetzen"), 164, 80, 65, 14, 0},
           {IDC_ADP_LIST_GROUP, K::GroupBox, N_("Angemeldete %s"), 5, 111, 235, 109, 0},
           {IDC_ADP_REGISTRATIONS, K::ListBox, "", 15, 125, 155, 56, CTL_NOTIFY | CTL_VSCROLL | CTL_BORDER},
           {IDC_ADP_PARTNER_LIST, K::ListView, "", 15, 125, 215, 90,
            CTL_SINGLESEL | CTL_NOSORTHDR | CTL_DISABLED | CTL_BORDER},
           {IDC_ADP_REGISTER, K::PushButton, N_("A&nmelden"), 180, 125, 50, 14, 0},
           {IDC_ADP_DEREGISTER, K::PushButton, N_("Ab&melden"), 180, 146, 50, 14, 0},
           {IDC_ADP_CONNECT, K::PushButton, N_("&Verbinden"), 180, 167, 50, 14, 0},
           {IDC_ADP_AUTO_RELEASE, K::CheckBox, N_("automatische Freigabe &erlauben:"), 14, 185, 140, 8,
            CTL_LEFTTEXT | CTL_DISABLED},
           {IDC_ADP_RELEASE_LABEL, K::Static, N_("&Freigabe nach:"), 15, 203, 48, 8, CTL_DISABLED},
           {IDC_ADP_RELEASE_TIME, K::Edit, "", 145, 200, 25, 14, CTL_BORDER | CTL_DISABLED},
           {IDC_ADP_MINUTES_LABEL, K::Static, N_("Minuten"), 175, 203, 26, 8, CTL_DISABLED},
       }},
      // The program's own About box: icon on the left, the version line and
      // what the program is for beside it, OK at the bottom right.
      {IDD_ABOUT,
       N_("Info"),
       235,
       70,
       DialogKind::PopupSysMenu,
       kDialogFont,
       kDialogPoints,
       {
           {IDC_ABOUT_ICON, K::Icon, "", 11, 12, 20, 20, 0},
           {IDC_ABOUT_VERSION, K::Static, "", 42, 12, 186, 8, CTL_NOPREFIX},
           {IDC_ABOUT_DESCRIPTION, K::Static, "", 42, 26, 186, 16, CTL_NOPREFIX},
           {IDC_OK, K::DefPushButton, N_("OK"), 178, 49, 50, 14, 0},
       }},
      // The PIN of the base the local handset registers at.
      {IDD_PIN,
       N_("Anmelden"),
       222,
       61,
       DialogKind::PopupSysMenu,
       kDialogFont,
       kDialogPoints,
       {
           {IDC_PIN_PROMPT, K::Static, N_("Geben Sie bitte die PIN ein."), 15, 10, 135, 17, 0},
           {IDC_PIN_LABEL, K::Static, N_("&PIN:"), 15, 37, 80, 8, 0},
           {IDC_PIN_EDIT, K::Edit, "", 110, 35, 40, 14, kPinEdit},
           {IDC_OK, K::DefPushButton, N_("OK"), 165, 10, 50, 14, 0},
           {IDC_CANCEL, K::PushButton, N_("Abbrechen"), 165, 30, 50, 14, 0},
       }},
      {IDD_CHANGE_PIN,
       N_("PIN ändern"),
       222,
       76,
       DialogKind::PopupSysMenu,
       kDialogFont,
       kDialogPoints,
       {
           {IDC_CHGPIN_OLD_LABEL, K::Static, N_("&Alte PIN:"), 10, 12, 100, 8, 0},
           {IDC_CHGPIN_OLD, K::Edit, "", 115, 10, 40, 14, kPinEdit},
           {IDC_CHGPIN_NEW_LABEL, K::Static, N_("&Neue PIN:"), 10, 32, 100, 8, 0},
           {IDC_CHGPIN_NEW, K::Edit, "", 115, 30, 40, 14, kPinEdit},
           {IDC_CHGPIN_CONFIRM_LABEL, K::Static, N_("&Bestätigung der neuen PIN:"), 10, 52, 100, 8, 0},
           {IDC_CHGPIN_CONFIRM, K::Edit, "", 115, 50, 40, 14, kPinEdit},
           {IDC_OK, K::DefPushButton, N_("OK"), 165, 10, 50, 14, 0},
           {IDC_CANCEL, K::PushButton, N_("Abbrechen"), 165, 30, 50, 14, 0},
       }},
      {IDD_WAIT,
       "",
       222,
       61,
       DialogKind::Popup,
       kDialogFont,
       kDialogPoints,
       {
           {IDC_CANCEL, K::PushButton, N_("Abbrechen"), 86, 40, 50, 14, 0},
           {IDC_WAIT_TEXT, K::Static, "", 40, 10, 170, 25, CTL_NOPREFIX},
           {IDC_WAIT_ICON, K::Icon, "", 10, 10, 20, 20, 0},
       }},
      // The PIN of the base when the local station first has to become a
      // handset; offers the PIN of a partner in its delivery state.
      {IDD_REGISTRATION,
       N_("Anmeldung"),
       297,
       146,
       DialogKind::PopupSysMenu,
       kDialogFont,
       kDialogPoints,
       {
           {IDC_PIN_PROMPT, K::Static, N_("Geben Sie bitte die &PIN ein:"), 15, 122, 135, 8, 0},
           {IDC_PIN_EDIT, K::Edit, "", 175, 120, 40, 14, kPinEdit},
           {IDC_OK, K::DefPushButton, N_("OK"), 240, 10, 50, 14, 0},
           {IDC_CANCEL, K::PushButton, N_("Abbrechen"), 240, 30, 50, 14, 0},
           {IDC_REG_INTRO, K::Static,
            N_("Die lokale Station soll bei einer Basis als Teilnehmer angemeldet werden. Dafür wird der Typ der "
               "lokalen Station in \"Teilnehmer\" umgewandelt."),
            15, 10, 210, 25, 0},
           {IDC_REG_HINT, K::Static,
            N_("Hinweis:   Falls Sie nicht sicher sind, ob die gewünschte Partnerstation den Stationstyp "
               "\"Basis\" hat, setzen Sie diese in den Lieferzustand zurück."),
            15, 65, 210, 25, 0},
           {IDC_REG_FACTORY_STATE, K::CheckBox, N_("Partneradapter befindet sich im &Lieferzustand"), 15, 105, 200, 10,
            CTL_LEFTTEXT},
           {IDC_STATIC, K::Static,
            N_("Stellen Sie die Anmeldebereitschaft der Partnerstation her, indem Sie deren Taster drücken, bis "
               "die LED blinkt."),
            15, 40, 210, 20, 0},
       }},
  };
  // Returned by reference; callers keep pointers into this vector, which is never changed after it
  // is built.
  return templates;
}

}  // namespace

// A linear search over the controls in tab order. The first control with the id wins, so
// IDC_STATIC, if it appeared more than once, would yield only its first control. An id the
// template lacks gives null.
const ControlTemplate* DialogTemplate::Find(uint32_t controlId) const {
  auto it = std::find_if(controls.begin(), controls.end(),
                         [controlId](const ControlTemplate& c) { return c.id == controlId; });
  return it != controls.end() ? &*it : nullptr;
}

// Compares ids in table order; the result points into the static table and holds the German texts
// as written.
const DialogTemplate* FindSourceDialogTemplate(uint32_t id) {
  for (const DialogTemplate& t : Templates()) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

// For an unknown id, null is passed through without touching the translation cache.
const DialogTemplate* FindDialogTemplate(uint32_t id) {
  const DialogTemplate* source = FindSourceDialogTemplate(id);
  // In German this is the same pointer FindSourceDialogTemplate gives; in any other language it is
  // a cached translated copy.
  return source != nullptr ? &InLanguageInUse(*source) : nullptr;
}

// The templates in table order, untranslated.
const std::vector<DialogTemplate>& AllDialogTemplates() { return Templates(); }

// Callers may keep the returned reference indefinitely: the German source is static, and each copy
// lives in a map that never drops an entry.
const DialogTemplate& InLanguageInUse(const DialogTemplate& source) {
  // The texts are written in German, so the source itself serves and no copy is made.
  if (CurrentLanguage() == Language::German) return source;
  using Key = std::pair<const DialogTemplate*, uint64_t>;
  // The mutex and the map are allocated with new and never deleted, so the copies survive the
  // destruction of static objects when the process ends.
  static auto* mutex = new std::mutex;
  static auto* made = new std::map<Key, std::unique_ptr<DialogTemplate>>;
  // Held across both the lookup and the building of a copy, so two threads asking for the same key
  // never both build it. The reference returned after unlocking stays valid because no entry is
  // ever removed.
  const std::lock_guard lock(*mutex);
  // The key pairs the source's address with the value LanguageGeneration returns, so a different
  // value leads to a new copy while older copies stay in the map. For a key seen for the first
  // time, operator[] inserts an empty pointer.
  std::unique_ptr<DialogTemplate>& copy = (*made)[Key{&source, LanguageGeneration()}];
  // Only the first request for a key builds the copy; later requests with the same key get that
  // copy unchanged.
  if (copy == nullptr) {
    // The copy takes over the id, sizes, kind, font and all controls of the source; only the texts
    // are replaced below.
    copy = std::make_unique<DialogTemplate>(source);
    copy->caption = Tr(source.caption);
    // Each control keeps its id, kind, position and style; only its text is passed through Tr.
    for (ControlTemplate& control : copy->controls) control.text = Tr(control.text);
  }
  // The reference points to the heap object owned by the unique_ptr, which stays put when the map
  // later grows.
  return *copy;
}

}  // namespace k470
