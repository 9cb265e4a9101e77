#include "configtool/app/trace_view.h"

#include <locale.h>

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <array>

#include "configtool/platform/text.h"
#include "configtool/res/string_table.h"

namespace k470 {
namespace {

// 10 points at the 96 dots per inch the dialogs are pinned to.
constexpr int kTraceFontPixels = 13;

// The character each byte stands for.
const std::array<QChar, 256>& ByteCharacters() {
  static const std::array<QChar, 256> table = [] {
    std::array<QChar, 256> characters{};
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      const std::string utf8 = Cp1252ToUtf8(std::string_view(&byte, 1));
      characters[static_cast<size_t>(b)] = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).at(0);
    }
    return characters;
  }();
  return table;
}

}  // namespace

CTraceView::~CTraceView() = default;

CTraceView::CTraceView() = default;

QString TraceFontFamily() {
  static const QString family =
      QFontDatabase::families().contains(QStringLiteral("Courier New")) ? QStringLiteral("Courier New")
                                                                        : QStringLiteral("DejaVu Sans Mono");
  return family;
}

void CTraceView::Create(QWidget* parent, const QRect& rect) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setGeometry(rect);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Nothing to undo, and an undo history would keep every byte twice.
  edit->setUndoRedoEnabled(false);

  QPalette palette = edit->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Base, QColor(0, 0, 255));
    palette.setColor(group, QPalette::Text, QColor(255, 255, 255));
  }
  edit->setPalette(palette);

  QFont font(TraceFontFamily());
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(kTraceFontPixels);
  font.setBold(false);
  edit->setFont(font);
  edit->document()->setDefaultFont(font);
  // The text keeps 4 pixels from the left and right edges.
  edit->document()->setDocumentMargin(4);

  edit->setReadOnly(true);
  // A screen reader finds a read-only text by this name.
  edit->setAccessibleName(QString::fromStdString(LoadString(IDS_TRACE_VIEW_NAME)));
  // The user may select with the keyboard too, and copy with Ctrl+C.
  edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  edit->show();
  edit_ = edit;
}

int CTraceView::LineCount() const { return edit_ != nullptr ? edit_->document()->lineCount() : 0; }

int CTraceView::FirstVisibleLine() const { return edit_ != nullptr ? edit_->verticalScrollBar()->value() : 0; }

void CTraceView::AppendText(std::string_view bytes) {
  if (edit_ == nullptr || running_ == 0 || bytes.empty()) return;
  text_.reserve(text_.size() + bytes.size());
  const auto& characters = ByteCharacters();
  for (char c : bytes) {
    // A NUL byte is an empty text, not a character: shown or copied it
    // would end the trace for whoever reads it as a C string.
    if (c == '\0') continue;
    text_ += c;
    if (c == '\r' || (c == '\n' && !afterCr_)) {
      EndLine();
    } else if (c != '\n') {
      if (lineLength_ == kTraceLineLimit) EndLine();
      pending_ += characters[static_cast<unsigned char>(c)];
      ++lineLength_;
      ++paragraphLength_;
    }
    afterCr_ = c == '\r';
  }
  if (pending_.isEmpty() || flushQueued_) return;
  if (!flushContext_) flushContext_ = std::make_unique<QObject>();
  flushQueued_ = true;
  QMetaObject::invokeMethod(flushContext_.get(), [this] { Flush(); }, Qt::QueuedConnection);
}

void CTraceView::EndLine() {
  if (paragraphLines_ + 1 >= kTraceParagraphLines || paragraphLength_ >= kTraceParagraphLength) {
    pending_ += QChar(QChar::ParagraphSeparator);
    paragraphLines_ = 0;
    paragraphLength_ = 0;
  } else {
    pending_ += QChar(QChar::LineSeparator);
    ++paragraphLines_;
    ++paragraphLength_;
  }
  lineLength_ = 0;
}

void CTraceView::Flush() {
  flushQueued_ = false;
  if (edit_ == nullptr || pending_.isEmpty()) {
    pending_.clear();
    return;
  }
  const QTextCursor selection = edit_->textCursor();
  const int anchor = selection.anchor();
  const int position = selection.position();
  // Measured from the last place the view can scroll to, not from the last
  // line: the view shows 24 lines, so "within 25 lines of the last line"
  // would leave only the very bottom following, and a view one line short
  // of it (where Ctrl+End puts the caret's wrapped line) would stand still.
  QScrollBar* bar = edit_->verticalScrollBar();
  const int firstLine = bar->value();
  const int back = bar->maximum() - firstLine;
  const bool follow = back < kTraceFollowLines;

  QTextCursor end(edit_->document());
  end.movePosition(QTextCursor::End);
  const QTextBlock from = end.block();
  end.insertText(pending_);
  pending_.clear();

  // A caret at the end was carried along by the insertion; it goes back.
  const QTextCursor now = edit_->textCursor();
  if (now.anchor() != anchor || now.position() != position) {
    QTextCursor restored(edit_->document());
    restored.setPosition(anchor);
    restored.setPosition(position, QTextCursor::KeepAnchor);
    edit_->setTextCursor(restored);
  }
  // The document lays new paragraphs out only when they are painted, and
  // counts each as one line until then; laid out now, the scroll range
  // counts the wrapped lines of line noise too.
  QAbstractTextDocumentLayout* layout = edit_->document()->documentLayout();
  for (QTextBlock block = from; block.isValid(); block = block.next()) layout->blockBoundingRect(block);
  const int target = follow ? bar->maximum() - back : firstLine;
  if (bar->value() != target) bar->setValue(target);
}

void CTraceView::Clear() {
  text_.clear();
  pending_.clear();
  afterCr_ = false;
  lineLength_ = 0;
  paragraphLines_ = 0;
  paragraphLength_ = 0;
  if (edit_ != nullptr) edit_->clear();
}

std::string FormatTraceDate(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  char text[64] = {};
  // Qt has set the program's locale from the environment; the date line
  // stays in the POSIX one.
  locale_t posix = newlocale(LC_ALL_MASK, "POSIX", static_cast<locale_t>(0));
  if (posix != static_cast<locale_t>(0)) {
    strftime_l(text, sizeof text, LoadString(IDS_TRACE_DATE_FORMAT).c_str(), &local, posix);
    freelocale(posix);
  }
  return text;
}

std::string BuildTraceClipboardText(const TraceHeader& header, std::string_view trace) {
  const std::string crlf = "\r\n";
  const std::string rule = LoadString(IDS_TRACE_RULE) + crlf;
  std::string text;
  text.reserve(trace.size() + 1024);
  text += crlf + rule;
  text += LoadString(IDS_TRACE_TITLE) + crlf;
  text += rule;
  text += LoadString(IDS_TRACE_PRODUCT) + header.product + crlf;
  text += LoadString(IDS_TRACE_DATE) + header.date + crlf;
  text += LoadString(IDS_TRACE_PROGRAM) + header.version + crlf;
  text += LoadString(IDS_TRACE_FIRMWARE) + header.firmware + crlf;
  text += rule;
  text += rule + crlf;
  text += trace;
  text += crlf + rule;
  text += LoadString(IDS_TRACE_END) + crlf;
  text += rule;
  return text;
}

}  // namespace k470
