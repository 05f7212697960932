// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Style.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace quellmar::ui {

QFont fontFor(TextRole role, QFont::Weight weight) {
  QFont font = QApplication::font();
  const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
  qreal size = base;
  switch (role) {
    case TextRole::body:
      break;
    case TextRole::callout:
      size = base * 0.95;
      break;
    case TextRole::caption:
      size = base * 0.85;
      break;
    case TextRole::headline:
      size = base * 1.05;
      if (weight == QFont::Normal) {
        weight = QFont::DemiBold;
      }
      break;
    case TextRole::title3:
      size = base * 1.3;
      break;
    case TextRole::title2:
      size = base * 1.55;
      break;
    case TextRole::largeHeading:
      size = base * 2.1;
      break;
  }
  font.setPointSizeF(size);
  font.setWeight(weight);
  return font;
}

namespace {

double relativeLuminance(const QColor& colour) {
  const auto linear = [](float channel) {
    return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  const QColor rgb = colour.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor mixed(const QColor& ink, const QColor& paper, float inkShare) {
  return QColor::fromRgbF(ink.redF() * inkShare + paper.redF() * (1 - inkShare),
                          ink.greenF() * inkShare + paper.greenF() * (1 - inkShare),
                          ink.blueF() * inkShare + paper.blueF() * (1 - inkShare));
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double first = relativeLuminance(a);
  const double second = relativeLuminance(b);
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor withContrast(const QColor& colour, std::initializer_list<QColor> surfaces, double ratio) {
  if (surfaces.size() == 0) {
    return colour;
  }
  double luminance = 0;
  for (const QColor& surface : surfaces) {
    luminance += relativeLuminance(surface);
  }
  // Away from the surfaces: toward white on dark ones, toward black on light ones.
  const bool lighten = luminance / static_cast<double>(surfaces.size()) < 0.18;
  const auto enough = [&](const QColor& candidate) {
    return std::all_of(surfaces.begin(), surfaces.end(), [&](const QColor& surface) {
      return contrastRatio(candidate, surface) >= ratio;
    });
  };
  float hue = 0;
  float saturation = 0;
  float lightness = 0;
  colour.toHsl().getHslF(&hue, &saturation, &lightness);
  QColor adjusted = QColor(colour.rgb());
  // In steps of one 8-bit level, so the result ends just past the ratio, not far beyond it.
  for (int step = 0; step < 256 && !enough(adjusted); ++step) {
    lightness = std::clamp(lightness + (lighten ? 1.0f : -1.0f) / 255.0f, 0.0f, 1.0f);
    adjusted = QColor(QColor::fromHslF(hue, saturation, lightness).rgb());
  }
  return adjusted;
}

QColor secondaryColour(const QPalette& palette) {
  const QColor text = palette.color(QPalette::WindowText);
  const QColor window = palette.color(QPalette::Window);
  // Mixed toward the background rather than drawn with alpha, so text stays crisp on any surface;
  // as far as still reads as text on the window and on a card.
  return withContrast(mixed(text, window, 0.58f), {window, palette.color(QPalette::Base)},
                      kTextContrast);
}

QColor destructiveColour(const QPalette& palette) {
  return withContrast(QColor(0xc0, 0x1c, 0x28),
                      {palette.color(QPalette::Window), palette.color(QPalette::Base)},
                      kTextContrast);
}

QColor controlBoundaryColour(const QPalette& palette) {
  const QColor text = palette.color(QPalette::WindowText);
  const QColor window = palette.color(QPalette::Window);
  return withContrast(mixed(text, window, 0.4f), {window, palette.color(QPalette::Base)},
                      kControlContrast);
}

QColor secondaryColour(const QWidget* widget) {
  return secondaryColour(widget ? widget->palette() : QApplication::palette());
}

QColor accentColour(const QWidget* widget) {
  const QPalette palette = widget ? widget->palette() : QApplication::palette();
  return palette.color(QPalette::Highlight);
}

QColor controlBackground(const QWidget* widget) {
  const QPalette palette = widget ? widget->palette() : QApplication::palette();
  return palette.color(QPalette::Base);
}

QColor destructiveColour(const QWidget* widget) {
  return destructiveColour(widget ? widget->palette() : QApplication::palette());
}

namespace {

// Restyles a widget once its own palette has changed: Qt resolves widget palettes a moment after
// the application palette changes, so a restyle then reads the new colours. Widgets with a style
// sheet keep the palette of their last polish, and so do their children: they are polished again,
// parents first, once the new palette has reached the others.
class PaletteFollowers final : public QObject {
 public:
  static PaletteFollowers& instance() {
    static auto* followers = new PaletteFollowers;
    return *followers;
  }

  void add(QWidget* widget, std::function<void()> restyle) {
    auto& list = followers_[widget];
    if (list.empty()) {
      widget->installEventFilter(this);
      connect(widget, &QObject::destroyed, this, [this](QObject* gone) {
        followers_.erase(gone);
        std::erase(pending_, gone);
      });
    }
    list.push_back(std::move(restyle));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange) {
      // Twice queued: behind the palette updates that Qt queues for the widgets.
      QMetaObject::invokeMethod(
          this,
          [this] {
            QMetaObject::invokeMethod(
                this, [] { repolishStyleSheets(); }, Qt::QueuedConnection);
          },
          Qt::QueuedConnection);
    }
    if (event->type() == QEvent::PaletteChange && followers_.count(watched) &&
        std::find(pending_.begin(), pending_.end(), watched) == pending_.end()) {
      pending_.push_back(watched);
      if (pending_.size() == 1) {
        QMetaObject::invokeMethod(
            this, [this] { restylePending(); }, Qt::QueuedConnection);
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  PaletteFollowers() {
    if (auto* app = QCoreApplication::instance()) {
      app->installEventFilter(this);
    }
  }

  static void repolishStyleSheets() {
    std::vector<std::pair<int, QPointer<QWidget>>> sheets;
    const auto widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
      if (!widget->styleSheet().isEmpty()) {
        int depth = 0;
        for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
          ++depth;
        }
        sheets.emplace_back(depth, widget);
      }
    }
    std::stable_sort(sheets.begin(), sheets.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [depth, widget] : sheets) {
      if (widget) {
        widget->setStyleSheet(widget->styleSheet());
      }
    }
  }

  void restylePending() {
    // A restyle may change palettes again (its own, its children's): those come in a new pass.
    const auto widgets = std::exchange(pending_, {});
    for (QObject* widget : widgets) {
      const auto found = followers_.find(widget);
      if (found == followers_.end()) {
        continue;
      }
      const QPointer<QObject> alive(widget);
      const auto restyles = found->second;
      for (const auto& restyle : restyles) {
        if (alive) {
          restyle();
        }
      }
    }
  }

  std::map<QObject*, std::vector<std::function<void()>>> followers_;
  std::vector<QObject*> pending_;
};

}  // namespace

void followPalette(QWidget* widget, std::function<void()> restyle) {
  PaletteFollowers::instance().add(widget, std::move(restyle));
}

void restyleSheet(QWidget* widget, const QString& styleSheet) {
  if (widget->styleSheet() != styleSheet) {
    widget->setStyleSheet(styleSheet);
  }
}

void setTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  widget->setPalette(palette);
}

void setSecondary(QLabel* label) {
  // From the surroundings' palette: the label's own text colour is the secondary one already.
  const auto apply = [label] {
    const QWidget* around = label->parentWidget();
    setTextColour(label, around ? secondaryColour(around) : secondaryColour());
  };
  apply();
  if (!label->property("quellmarSecondary").toBool()) {
    label->setProperty("quellmarSecondary", true);
    followPalette(label, apply);
  }
}

namespace {
// The accent washed halfway into the window colour.
QColor mutedAccent(const QPalette& palette) {
  const QColor accent = palette.color(QPalette::Highlight);
  const QColor window = palette.color(QPalette::Window);
  return QColor((accent.red() + window.red()) / 2, (accent.green() + window.green()) / 2,
                (accent.blue() + window.blue()) / 2);
}
}  // namespace

void stylePrimaryButton(QPushButton* button) {
  if (!button->property("quellmarPrimary").toBool()) {
    button->setProperty("quellmarPrimary", true);
    followPalette(button, [button] { stylePrimaryButton(button); });
  }
  button->setMinimumHeight(32);
  // The surroundings' colours: the button's own palette holds its style sheet's background.
  const QPalette around =
      button->parentWidget() ? button->parentWidget()->palette() : QApplication::palette();
  const QColor accent = around.color(QPalette::Highlight);
  restyleSheet(
      button,
      QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                     " padding: 6px 18px; font-weight: 600; }"
                     "QPushButton:hover { background: %2; }"
                     "QPushButton:focus { outline: none; border: 2px solid %3; }"
                     // Still a button while it waits: its own shape in a muted accent.
                     "QPushButton:disabled { background: %4; color: %5; }")
          .arg(accent.name(), accent.lighter(110).name(), accent.darker(130).name(),
               mutedAccent(around).name(), QColor(255, 255, 255, 200).name(QColor::HexArgb)));
}

QLabel* makeLabel(const QString& text, TextRole role, bool secondary, bool wrap,
                  QFont::Weight weight) {
  auto* label = new QLabel(text);
  label->setFont(fontFor(role, weight));
  label->setWordWrap(wrap);
  label->setTextFormat(Qt::PlainText);
  if (secondary) {
    setSecondary(label);
  }
  return label;
}

}  // namespace quellmar::ui
