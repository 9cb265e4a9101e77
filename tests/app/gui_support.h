// What every GUI test needs besides its own fixture: Qt's deferred deletes
// run on request, and screenshots written as test artefacts to
// ${K470_BUILD_DIR}/artefacts/ for a person to look at.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPalette>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QWidget;

namespace k470 {
struct ControlTemplate;
struct DialogTemplate;
}

namespace k470::test {

// The language the tests run in: German, unless K470_TEST_LANGUAGE=en asks
// for English (the *_english runs in ctest, which take the English
// screenshots); then the build's English catalog is put in use. Called by a
// test program's main before the tests run; false when English was asked
// for and the catalog cannot be read.
bool UseTestLanguage();

// Deletes what Qt was asked to delete later (windows that went away).
void ProcessDeferredDeletes();
// ${K470_BUILD_DIR}/artefacts/<name>, the directory made if needed.
std::string ArtefactPath(const std::string& name);
// Grabs the widget's window into a PNG artefact and returns the image.
QImage SaveScreenshot(QWidget* widget, const std::string& name);

// For a modal window the next action opens and runs: once it is up, hands
// it to inspect, then presses its buttons, which closes it. A failure when
// no modal window came up.
void InspectAndCloseNextModal(std::function<void(QWidget* window)> inspect);
// The label built for a template's control id in window, or null.
QLabel* LabelOf(QWidget* window, uint32_t controlId);

// Builds the template and checks that each of its check boxes and radio
// buttons draws its indicator whole inside the control, with and without
// the focus: the column through the indicator's middle leaves a row free
// above and below, or begins and ends with the same frame colour. Returns
// how many drawings it looked at.
int ExpectIndicatorsDrawnWhole(const DialogTemplate& dialog);

// Builds the template in a window of its own, shows it, and returns a line
// for each control whose text the control cuts off: a label's single line
// wider than the label (or, wrapped at its width, taller), a button's
// caption wider than the room inside its frame, a check box's or radio
// button's text wider than what the indicator leaves, a group box's title
// wider than the box. Measured with the controls' fonts at the screen's
// device pixel ratio, as they are drawn; '&' marks no room.
std::vector<std::string> TextsCutOff(const DialogTemplate& dialog);
// The same measure for one control built from c showing text: empty when
// the text fits, else the control, the text and what it needs.
std::string TextCutOff(QWidget* control, const ControlTemplate& c, const std::string& text);

// A dark palette for the Fusion style, as dark desktop themes set it: light
// text on dark grey, a blue highlight.
QPalette DarkPalette();
// The contrast ratio of two colours by their relative luminance, from 1
// (the same) to 21 (black and white); 4.5 is easily read body text.
double ContrastRatio(QColor a, QColor b);
// The highest contrast of any pixel in rect (device pixels) against
// background: the ink of a text drawn there.
double InkContrast(const QImage& image, const QRect& rect, QColor background);

// Each size of the icon (16 to 64), at scale 1 and 2, comes at its own
// pixels; draw(size, ratio) makes a 2x pixmap that is a drawing of its
// own, not the small one enlarged.
void ExpectDrawnAtEachRatio(const QIcon& icon, const std::function<QPixmap(int size, qreal ratio)>& draw);

}  // namespace k470::test
