// What every GUI test needs besides its own fixture: Qt's deferred deletes
// run on request, and screenshots written as test artefacts to
// ${K470_BUILD_DIR}/artefacts/ for a person to look at.
#pragma once

#include <QImage>
#include <string>

class QWidget;

namespace k470::test {

// Deletes what Qt was asked to delete later (windows that went away).
void ProcessDeferredDeletes();
// ${K470_BUILD_DIR}/artefacts/<name>, the directory made if needed.
std::string ArtefactPath(const std::string& name);
// Grabs the widget's window into a PNG artefact and returns the image.
QImage SaveScreenshot(QWidget* widget, const std::string& name);

}  // namespace k470::test
