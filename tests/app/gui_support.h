// What every GUI test needs besides its own fixture: Qt's deferred deletes
// run on request, and screenshots written as test artefacts to
// ${K470_BUILD_DIR}/artefacts/ for a person to look at.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QWidget;

namespace k470::test {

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

}  // namespace k470::test
