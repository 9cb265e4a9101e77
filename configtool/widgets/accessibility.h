// What a screen reader learns about the controls of the templates, beyond
// what Qt's own accessible interfaces tell it:
// - an edit, combo box, list or bar of a template is named by its label:
//   the static just before it in tab order, or else the group box around it
//   (NameByLabels, from the template builder);
// - a combo box announces that name (Qt's own interface would give its
//   current entry as its name on this platform) and its entry as its value;
// - a signal bar is a value in its range with the text "73 %", and
//   "Feldstärke 73 %" as its description;
// - a tab of the sheet's tab control is selected through the control's
//   rules, as a click on it is, when an assistive tool presses it.
// The interfaces are made only when an assistive tool asks for them; the
// program pays nothing for them otherwise.
#pragma once

#include <QString>

#include "configtool/res/dialogs.h"
#include "configtool/widgets/template_builder.h"

class QWidget;

namespace k470 {

// Installs the program's accessible interfaces, once; every template build
// calls it.
void InstallAccessibleInterfaces();

// A label's text as the name of the control it labels: without mnemonic
// marks ("&&" is a "&") and without the colon at its end.
QString AccessibleNameOfLabel(const QString& text);

// Names the template's edits, combo boxes, lists and bars by their labels.
void NameByLabels(const DialogTemplate& dialog, const ControlMap& controls);

// The label's text changed: the controls it names follow.
void LabelTextChanged(QWidget* label);

// The text of a bar's value, in the language in use ("73 %").
QString BarValueText(int value, int minimum, int maximum);

}  // namespace k470
