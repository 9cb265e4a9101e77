// The user manual as PDF: a Markdown of docs/manual (the German handbuch.md
// or the English manual.md), laid out on A4 pages by Qt's own text engine
// and written by its PDF writer, with the screenshots it names embedded and
// a page number under every page, in the manual's language.
//
// One manual serves both adapter models; each model gets its own copy, in
// which "{{MODELL}}" stands for the model's name.
#pragma once

#include <QString>
#include <memory>

class QTextDocument;

namespace k470 {

struct ManualPdf {
  QString markdownPath;  // images are looked up relative to its directory
  QString model;         // replaces "{{MODELL}}"
  QString pdfPath;
  QString language = QStringLiteral("de");  // "de" or "en": the PDF's title and page numbers
};

// The document as it will be printed (fonts, image sizes), not yet paged.
// Null and error set when the Markdown or an image cannot be read.
std::unique_ptr<QTextDocument> LoadManual(const QString& markdownPath, const QString& model, QString* error);

// Writes the PDF; returns its page count, or 0 and error set.
int WriteManualPdf(const ManualPdf& manual, QString* error);

}  // namespace k470
