#include "tools/manual/manual_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <vector>

namespace k470 {
namespace {

// Resolution of the PDF's layout, page margins, and how large a screenshot
// appears: its pixels at this share of their size on a 96-dpi screen, at
// most the width of the text. A picture that does not fit the rest of its
// page moves to the next and leaves a gap; at this size two of the sheet's
// pictures and their text share a page.
constexpr int kDotsPerInch = 300;
constexpr qreal kMarginMm = 20;
constexpr qreal kBottomMarginMm = 25;
constexpr qreal kPageNumberFromBottomMm = 12;
constexpr qreal kScreenshotScale = 0.7;
constexpr qreal kTextWidthPx96 = (210.0 - 2 * kMarginMm) / 25.4 * 96.0;

// Screenshots get their printed size and are loaded once; a paragraph that
// holds nothing but a picture is centred. False when a picture is missing.
bool PlaceImages(QTextDocument& document, QString* error) {
  struct Image {
    int position;
    int length;
    QTextImageFormat format;
  };
  std::vector<Image> images;
  std::vector<int> pictureBlocks;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    bool onlyImages = true;
    bool anyImage = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (fragment.charFormat().isImageFormat()) {
        images.push_back({fragment.position(), fragment.length(), fragment.charFormat().toImageFormat()});
        anyImage = true;
      } else if (!fragment.text().trimmed().isEmpty()) {
        onlyImages = false;
      }
    }
    if (anyImage && onlyImages) pictureBlocks.push_back(block.position());
  }
  for (Image& image : images) {
    const QUrl url = document.baseUrl().resolved(QUrl(image.format.name()));
    const QImage picture(url.toLocalFile());
    if (picture.isNull()) {
      *error = QStringLiteral("picture not found: %1").arg(url.toLocalFile());
      return false;
    }
    document.addResource(QTextDocument::ImageResource, QUrl(image.format.name()), picture);
    const qreal width = std::min(picture.width() * kScreenshotScale, kTextWidthPx96);
    image.format.setWidth(width);
    image.format.setHeight(width * picture.height() / picture.width());
    QTextCursor cursor(&document);
    cursor.setPosition(image.position);
    cursor.setPosition(image.position + image.length, QTextCursor::KeepAnchor);
    cursor.setCharFormat(image.format);
  }
  for (int position : pictureBlocks) {
    QTextCursor cursor(&document);
    cursor.setPosition(position);
    QTextBlockFormat format = cursor.blockFormat();
    format.setAlignment(Qt::AlignHCenter);
    cursor.setBlockFormat(format);
  }
  return true;
}

// Tables with single rules and room in their cells, as wide as the text;
// headings with space above them.
void Tidy(QTextDocument& document) {
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    if (QTextTable* table = QTextCursor(block).currentTable(); table != nullptr && table->firstPosition() == block.position()) {
      QTextTableFormat format = table->format();
      format.setBorderCollapse(true);
      format.setBorder(1);
      format.setBorderBrush(QColor(112, 112, 112));
      format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
      format.setCellSpacing(0);
      format.setCellPadding(3);
      format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
      format.setHeaderRowCount(1);
      format.setTopMargin(4);
      format.setBottomMargin(6);
      table->setFormat(format);
      // Collapsed borders are drawn from the cells' own.
      for (int row = 0; row < table->rows(); ++row) {
        for (int column = 0; column < table->columns(); ++column) {
          QTextTableCell cell = table->cellAt(row, column);
          QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
          cellFormat.setBorder(1);
          cellFormat.setBorderBrush(QColor(112, 112, 112));
          cellFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
          if (row == 0) cellFormat.setBackground(QColor(232, 232, 232));
          cell.setFormat(cellFormat);
        }
      }
    }
    const int level = block.blockFormat().headingLevel();
    if (level > 0) {
      QTextCursor cursor(block);
      QTextBlockFormat format = block.blockFormat();
      format.setTopMargin(level == 1 ? 0 : 14);
      format.setBottomMargin(6);
      format.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
      cursor.setBlockFormat(format);
    }
  }
}

}  // namespace

std::unique_ptr<QTextDocument> LoadManual(const QString& markdownPath, const QString& model, QString* error) {
  QFile file(markdownPath);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read %1: %2").arg(markdownPath, file.errorString());
    return nullptr;
  }
  QString markdown = QString::fromUtf8(file.readAll());
  markdown.replace(QStringLiteral("{{MODELL}}"), model);

  auto document = std::make_unique<QTextDocument>();
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(10);
  // Without ligatures, so that text copied or searched in the PDF reads
  // "fi" and not one sign for both.
  font.setStyleStrategy(QFont::PreferNoShaping);
  document->setDefaultFont(font);
  document->setBaseUrl(QUrl::fromLocalFile(QFileInfo(markdownPath).absolutePath() + QLatin1Char('/')));
  document->setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
  if (!PlaceImages(*document, error)) return nullptr;
  Tidy(*document);
  return document;
}

int WriteManualPdf(const ManualPdf& manual, QString* error) {
  std::unique_ptr<QTextDocument> document = LoadManual(manual.markdownPath, manual.model, error);
  if (!document) return 0;

  QPdfWriter writer(manual.pdfPath);
  writer.setResolution(kDotsPerInch);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  const bool english = manual.language == QLatin1String("en");
  writer.setTitle((english ? QStringLiteral("K470prop – Manual for the %1") : QStringLiteral("K470prop – Handbuch für das %1"))
                      .arg(manual.model));
  writer.setCreator(QStringLiteral("K470prop"));
  QPainter painter;
  if (!painter.begin(&writer)) {
    *error = QStringLiteral("cannot write %1").arg(manual.pdfPath);
    return 0;
  }

  // The document is paged as the PDF's pages (in the writer's dots), its
  // margins repeated on every page; the layout takes frame margins, like
  // all its lengths, in pixels of a 96-dpi screen.
  const qreal dotsPerMm = kDotsPerInch / 25.4;
  const qreal pixelsPerMm = 96 / 25.4;
  const QSizeF page(writer.width(), writer.height());
  document->documentLayout()->setPaintDevice(&writer);
  QTextFrameFormat frame = document->rootFrame()->frameFormat();
  frame.setLeftMargin(kMarginMm * pixelsPerMm);
  frame.setRightMargin(kMarginMm * pixelsPerMm);
  frame.setTopMargin(kMarginMm * pixelsPerMm);
  frame.setBottomMargin(kBottomMarginMm * pixelsPerMm);
  document->rootFrame()->setFrameFormat(frame);
  document->setPageSize(page);

  QFont numberFont(QStringLiteral("DejaVu Sans"));
  numberFont.setPointSizeF(8);
  const int pages = document->pageCount();
  for (int index = 0; index < pages; ++index) {
    if (index > 0) writer.newPage();
    painter.save();
    const QRectF view(0, index * page.height(), page.width(), page.height());
    painter.translate(0, -view.top());
    painter.setClipRect(view);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = view;
    context.palette.setColor(QPalette::Text, Qt::black);
    document->documentLayout()->draw(&painter, context);
    painter.restore();

    painter.setFont(numberFont);
    painter.setPen(Qt::black);
    const qreal baseline = page.height() - kPageNumberFromBottomMm * dotsPerMm;
    painter.drawText(QRectF(0, baseline - 10 * dotsPerMm, page.width(), 10 * dotsPerMm),
                     Qt::AlignHCenter | Qt::AlignBottom,
                     (english ? QStringLiteral("Page %1 of %2") : QStringLiteral("Seite %1 von %2"))
                         .arg(index + 1)
                         .arg(pages));
  }
  if (!painter.end()) {
    *error = QStringLiteral("cannot finish %1").arg(manual.pdfPath);
    return 0;
  }
  return pages;
}

}  // namespace k470
