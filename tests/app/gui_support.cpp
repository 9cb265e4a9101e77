/*
 * Helpers shared by the GUI tests: choosing the test language, flushing deferred deletes, saving
 * screenshots under the build directory, inspecting and closing modal windows, and measuring
 * colour contrast. The template checks each build a dialog into a new window with BuildTemplate,
 * show it, and look up every control in the ControlMap by its id. ExpectIndicatorsDrawnWhole
 * renders check boxes and radio buttons and scans one pixel column through their indicators.
 * TextCutOff compares a control's text width with the room its kind leaves, and TextsCutOff
 * gathers its findings for a whole dialog.
 */
#include "tests/app/gui_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "configtool/res/dialogs.h"
#include "configtool/res/translation.h"
#include "configtool/widgets/template_builder.h"
#include "tests/settings/english_catalog.h"

namespace k470::test {

// Returns false only when K470_TEST_LANGUAGE is exactly "en" and the English catalog cannot be
// loaded; unset or any other value keeps the default language and succeeds.
bool UseTestLanguage() {
  const char* asked = std::getenv("K470_TEST_LANGUAGE");
  if (asked == nullptr || std::string_view(asked) != "en") return true;
  if (testing_support::UseEnglish()) return true;
  std::fprintf(stderr, "cannot read the English catalog %s\n", testing_support::EnglishCatalogPath().c_str());
  return false;
}

// Widgets released with deleteLater are destroyed now, for every receiver, instead of whenever the
// event loop next runs.
void ProcessDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

std::string ArtefactPath(const std::string& name) {
  const char* env = std::getenv("K470_BUILD_DIR");
  // An empty K470_BUILD_DIR counts as unset and falls back to the built-in default; mkpath also
  // succeeds when the directory already exists.
  QString dir = QString::fromUtf8(env != nullptr && *env != '\0' ? env : K470_DEFAULT_BUILD_DIR) + "/artefacts";
  QDir().mkpath(dir);
  return (dir + "/" + QString::fromStdString(name)).toStdString();
}

QImage SaveScreenshot(QWidget* widget, const std::string& name) {
  // The whole top-level window is grabbed, not just the widget, and the image is returned so the
  // caller can test what was saved.
  QImage image = widget->window()->grab().toImage();
  image.save(QString::fromStdString(ArtefactPath(name)), "PNG");
  return image;
}

void InspectAndCloseNextModal(std::function<void(QWidget* window)> inspect) {
  // A zero-delay timer fires only once an event loop runs, which is the modal's own loop, so this
  // must be called before the call that opens the modal. Every push button found is then clicked
  // to close it.
  QTimer::singleShot(0, [inspect = std::move(inspect)] {
    QWidget* window = QApplication::activeModalWidget();
    ASSERT_NE(window, nullptr) << "no modal window came up";
    inspect(window);
    for (QPushButton* button : window->findChildren<QPushButton*>()) button->click();
  });
}

QLabel* LabelOf(QWidget* window, uint32_t controlId) {
  for (QLabel* label : window->findChildren<QLabel*>()) {
    // A label without the property reads as 0, so it matches when controlId is 0; with several
    // matches the first in findChildren order wins.
    if (label->property("k470ControlId").toUInt() == controlId) return label;
  }
  return nullptr;
}

// Renders every check box and radio button checked, first without and then with focus, and returns
// how many renders showed indicator ink, at most two per button.
int ExpectIndicatorsDrawnWhole(const DialogTemplate& dialog) {
  QWidget window;
  ControlMap controls;
  window.resize(BuildTemplate(dialog, &window, controls));
  window.show();
  int looked = 0;
  for (const ControlTemplate& c : dialog.controls) {
    if (c.kind != ControlKind::CheckBox && c.kind != ControlKind::RadioButton) continue;
    auto* button = qobject_cast<QAbstractButton*>(controls.at(c.id));
    const bool radio = c.kind == ControlKind::RadioButton;
    QStyle* style = button->style();
    // The indicator as wide as the style makes it, shrunk with its height
    // to fit the control.
    int width = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth);
    const int height = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight);
    // Shrinks the width in proportion, e.g. a 13x13 indicator in a 10-pixel-high control: 13 * 10
    // / 13 = 10.
    if (height > button->height()) width = width * button->height() / height;
    // The column through the indicator's middle: width/2 from the left, or width/2 + 1 from the
    // right edge when CTL_LEFTTEXT puts the box on the right.
    const int x = (c.style & CTL_LEFTTEXT) != 0 ? button->width() - width / 2 - 1 : width / 2;
    for (bool focus : {false, true}) {
      button->setChecked(true);
      if (focus) button->setFocus(Qt::TabFocusReason);
      QImage image(button->size(), QImage::Format_ARGB32);
      // Starting from transparency leaves alpha 0 wherever the button painted nothing, so the scan
      // sees only its own ink.
      image.fill(Qt::transparent);
      button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
      int top = -1, bottom = -1;
      for (int y = 0; y < image.height(); ++y) {
        if (qAlpha(image.pixel(x, y)) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
      }
      // A column with no ink fails and is not counted.
      EXPECT_GE(top, 0) << dialog.id << "/" << c.id;
      if (top < 0) continue;
      // Room above and below shows it all; an indicator that fills the
      // control's height must close with the colour it began with.
      const bool room = top > 0 && bottom < image.height() - 1;
      EXPECT_TRUE(room || image.pixel(x, top) == image.pixel(x, bottom))
          << dialog.id << "/" << c.id << " top " << top << " bottom " << bottom;
      ++looked;
    }
  }
  return looked;
}

namespace {

// The text as drawn: one '&' before a letter marks it and takes no room.
QString Drawn(const QString& text) {
  QString shown;
  for (int i = 0; i < text.size(); ++i) {
    // A '&' before another character is dropped and that character kept, so "&&" gives "&" and
    // "&File" gives "File"; a final '&' stays.
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

}  // namespace

// Returns an empty string when the text fits or the control kind is not checked; otherwise the id,
// the source and the widths needed and available.
std::string TextCutOff(QWidget* control, const ControlTemplate& c, const std::string& source) {
  const QString text = (c.style & CTL_NOPREFIX) != 0 ? QString::fromStdString(source)
                                                      : Drawn(QString::fromStdString(source));
  if (text.isEmpty()) return std::string();
  const std::string what = std::to_string(c.id) + " \"" + source + "\": ";
  const QFontMetrics metrics(control->font());
  // Where the ink ends: the advance may hold a blank after the last glyph.
  auto inkWidth = [&](const QString& line) { return metrics.boundingRect(line).right() + 1; };
  const int needed = inkWidth(text);
  int room = -1;
  if (auto* label = qobject_cast<QLabel*>(control)) {
    const QRect inside = label->contentsRect();
    if (label->wordWrap()) {
      // Every line as high as the label lets it be, and no word wider.
      const QRect wrapped = metrics.boundingRect(inside, Qt::TextWordWrap | int(label->alignment()), text);
      int widest = 0;
      for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        widest = std::max(widest, inkWidth(word));
      }
      if (wrapped.height() > inside.height() || widest > inside.width()) {
        return what + std::to_string(widest) + "x" + std::to_string(wrapped.height()) + " in " +
               std::to_string(inside.width()) + "x" + std::to_string(inside.height());
      }
      return std::string();
    }
    room = inside.width();
  } else if (auto* button = qobject_cast<QPushButton*>(control)) {
    // The frame takes its width on both sides of a push button.
    room = button->width() - 2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
  } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
    room = box->width();
  } else if (auto* indicator = qobject_cast<QAbstractButton*>(control)) {
    const bool radio = c.kind == ControlKind::RadioButton;
    QStyle* style = indicator->style();
    int width = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth);
    const int height = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight);
    if (height > indicator->height()) width = width * indicator->height() / height;
    const int spacing = (c.style & CTL_LEFTTEXT) != 0
                            ? 4  // the builder's gap before a box on the right
                            : style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing
                                                       : QStyle::PM_CheckBoxLabelSpacing);
    // What remains after the shrunk indicator and the gap before the text.
    room = indicator->width() - width - spacing;
  } else {
    return std::string();
  }
  return needed > room ? what + std::to_string(needed) + " in " + std::to_string(room) : std::string();
}

std::vector<std::string> TextsCutOff(const DialogTemplate& dialog) {
  QWidget window;
  ControlMap controls;
  window.resize(BuildTemplate(dialog, &window, controls));
  window.show();
  std::vector<std::string> cut;
  for (const ControlTemplate& c : dialog.controls) {
    // Entries are prefixed with the dialog id and follow the template's control order.
    if (std::string why = TextCutOff(controls.at(c.id), c, c.text); !why.empty()) {
      cut.push_back(std::to_string(dialog.id) + "/" + why);
    }
  }
  return cut;
}

void ExpectDrawnAtEachRatio(const QIcon& icon, const std::function<QPixmap(int, qreal)>& draw) {
  // Each size must come out at size times ratio pixels and carry the ratio it was asked for.
  for (qreal ratio : {1.0, 2.0}) {
    for (int size : {16, 24, 32, 48, 64}) {
      const QPixmap pixmap = icon.pixmap(QSize(size, size), ratio);
      EXPECT_EQ(pixmap.size(), QSize(size, size) * ratio) << size << "@" << ratio;
      EXPECT_EQ(pixmap.devicePixelRatio(), ratio) << size << "@" << ratio;
    }
  }
  const QImage twice = draw(32, 2).toImage();
  ASSERT_EQ(twice.size(), QSize(64, 64));
  EXPECT_EQ(twice.devicePixelRatio(), 2);
  const QImage enlarged = draw(32, 1).toImage().scaled(64, 64);
  int differ = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) differ += twice.pixel(x, y) != enlarged.pixel(x, y);
  }
  // Over 5 percent of the 4096 pixels, that is more than 204, must differ, so drawing at ratio 2
  // is more than an enlargement of ratio 1.
  EXPECT_GT(differ, 64 * 64 / 20);
}

QPalette DarkPalette() {
  // The constructor derives every role from the button colour; the loop then overrides the active
  // and inactive groups.
  QPalette palette(QColor(0x35, 0x35, 0x35));  // the buttons; the rest derived
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Window, QColor(0x35, 0x35, 0x35));
    palette.setColor(group, QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    palette.setColor(group, QPalette::Base, QColor(0x23, 0x23, 0x23));
    palette.setColor(group, QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
    palette.setColor(group, QPalette::Text, QColor(0xee, 0xee, 0xee));
    palette.setColor(group, QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    palette.setColor(group, QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    palette.setColor(group, QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    palette.setColor(group, QPalette::ToolTipBase, QColor(0x23, 0x23, 0x23));
    palette.setColor(group, QPalette::ToolTipText, QColor(0xee, 0xee, 0xee));
  }
  // The disabled group gets its own grey text, and below its own window, base and highlight
  // colours.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, QColor(0x8a, 0x8a, 0x8a));
  }
  palette.setColor(QPalette::Disabled, QPalette::Window, QColor(0x35, 0x35, 0x35));
  palette.setColor(QPalette::Disabled, QPalette::Base, QColor(0x2c, 0x2c, 0x2c));
  palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
  return palette;
}

double ContrastRatio(QColor a, QColor b) {
  auto luminance = [](QColor c) {
    // Linearises each sRGB channel and weights them into relative luminance; the ratio runs from 1
    // for equal colours to 21 for black on white, (1 + 0.05) / (0 + 0.05).
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast of any pixel against the background, with the rectangle clipped to the
// image; a rectangle wholly outside gives 1.
double InkContrast(const QImage& image, const QRect& rect, QColor background) {
  double best = 1;
  const QRect inside = rect.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      best = std::max(best, ContrastRatio(image.pixelColor(x, y), background));
    }
  }
  return best;
}

}  // namespace k470::test
